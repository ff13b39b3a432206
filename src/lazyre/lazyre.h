// Regular expressions declared when the program starts and compiled at their first use, once,
// whichever thread asks first. The syntax is RE2's (the same as Go's regexp).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace quorvex::lazyre {

class RE {
 public:
  explicit RE(std::string src);
  ~RE();
  RE(const RE&) = delete;
  RE& operator=(const RE&) = delete;

  const std::string& Src() const { return src_; }
  // The compiled expression. Every pattern is a fixed literal: one that does not compile is a
  // programming error and stops the program.
  const re2::RE2& Regexp() const;
  // The expression matches somewhere in `text`.
  bool MatchString(std::string_view text) const;
  // The leftmost match and its groups (a group that took no part is empty); nothing when there
  // is no match.
  std::vector<std::string> FindStringSubmatch(std::string_view text) const;

 private:
  std::string src_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<re2::RE2> re_;
};

// Records `pattern` without compiling it: `static const lazyre::RE kX = lazyre::New("...");`.
inline RE New(std::string pattern) { return RE(std::move(pattern)); }

}  // namespace quorvex::lazyre
