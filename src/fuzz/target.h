// The fuzz targets: each takes any bytes and returns what broke (none when the code under test
// kept its promises). libFuzzer runs one target per program (scripts/fuzz); the regression test
// runs every target over the inputs the fuzzers found, under any compiler.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::fuzz {

using Target = std::optional<std::string> (*)(std::string_view input);

// Every target linked into the program, by name.
std::map<std::string, Target, std::less<>>& Targets();

struct Registration {
  Registration(const char* name, Target target) { Targets().emplace(name, target); }
};

// An input taken apart: a few leading bytes pick what to do, a line names a key, the rest is
// the text.
class Input {
 public:
  explicit Input(std::string_view data) : rest_(data) {}
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Up to the next line feed (dropped), at most `max` bytes.
  std::string_view Line(std::size_t max = 64) {
    std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos || end > max) end = std::min(max, rest_.size());
    std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    return line;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace quorvex::fuzz

#define QUORVEX_FUZZ_TARGET(name)                                                               \
  static std::optional<std::string> FuzzTarget_##name(std::string_view input);                  \
  static const ::quorvex::fuzz::Registration fuzzRegistration_##name(#name, FuzzTarget_##name); \
  static std::optional<std::string> FuzzTarget_##name(std::string_view input)
