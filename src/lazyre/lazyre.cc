/*
 * Compiles each pattern at most once, on the first Regexp call from any thread, and both matching
 * helpers go through that compiled object. A pattern that fails to compile prints RE2's error and
 * aborts the process.
 */
#include "lazyre/lazyre.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace quorvex::lazyre {

RE::RE(std::string src) : src_(std::move(src)) {}

RE::~RE() = default;

const re2::RE2& RE::Regexp() const {
  // call_once makes concurrent first callers wait until one of them has built re_, so later reads
  // of re_ need no lock.
  std::call_once(once_, [this] {
    re2::RE2::Options options;
    options.set_log_errors(false);
    re_ = std::make_unique<re2::RE2>(src_, options);
    if (!re_->ok()) {
      std::fprintf(stderr, "lazyre: pattern %s does not compile: %s\n", src_.c_str(),
                   re_->error().c_str());
      std::abort();
    }
  });
  return *re_;
}

bool RE::MatchString(std::string_view text) const { return re2::RE2::PartialMatch(text, Regexp()); }

std::vector<std::string> RE::FindStringSubmatch(std::string_view text) const {
  const re2::RE2& re = Regexp();
  // Slot 0 holds the whole match and one slot follows per capturing group; "(a)|(b)" gets three
  // slots.
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  if (!re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(),
                static_cast<int>(groups.size()))) {
    return {};
  }
  std::vector<std::string> match;
  match.reserve(groups.size());
  for (const re2::StringPiece& g : groups)
    match.emplace_back(g.empty() ? std::string() : std::string(g.data(), g.size()));
  return match;
}

}  // namespace quorvex::lazyre
