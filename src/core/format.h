// Message patterns as the program writes them: %d a decimal number, %s a text unchanged, %q a
// text in double quotes with backslash escapes, %v a value in its default form, %w the text of
// a wrapped error (which `Errorf` keeps as a cause), %x lowercase hexadecimal, %% a percent sign.
// Between "%" and the verb may stand flags and a width, as in C: "%5d" pads to 5 characters
// with spaces in front, "%-5s" behind, "%05d" and "%02x" with zeros after a number's sign, and
// "%+d" gives positive numbers a sign.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/error.h"
#include "core/path.h"

namespace quorvex::core {

// One argument of a pattern.
class FormatArg {
 public:
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
      FormatArg(T v) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      value_ = static_cast<std::int64_t>(v);
    } else {
      value_ = static_cast<std::uint64_t>(v);
    }
  }
  FormatArg(bool v) : value_(v) {}                                  // NOLINT
  FormatArg(double v) : value_(v) {}                                // NOLINT
  FormatArg(std::string_view v) : value_(v) {}                      // NOLINT
  FormatArg(const char* v) : value_(std::string_view(v)) {}         // NOLINT
  FormatArg(const std::string& v) : value_(std::string_view(v)) {}  // NOLINT
  FormatArg(const std::filesystem::path& v) : value_(Utf8(v)) {}    // NOLINT
  FormatArg(const Error& v) : value_(v) {}                          // NOLINT

  using Value =
      std::variant<std::int64_t, std::uint64_t, bool, double, std::string_view, std::string, Error>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string FormatArgs(std::string_view pattern, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Sprintf(std::string_view pattern, const Args&... args) {
  return FormatArgs(pattern, {FormatArg(args)...});
}

Error ErrorfArgs(std::string_view pattern, std::initializer_list<FormatArg> args);

// A new error from a pattern; every %w argument stays a cause of the result.
template <class... Args>
Error Errorf(std::string_view pattern, const Args&... args) {
  return ErrorfArgs(pattern, {FormatArg(args)...});
}

// A text in double quotes with Go-style escapes: printable characters as they are, \a \b \f
// \n \r \t \v \\ \", other control characters and invalid UTF-8 as \x, \u or \U escapes.
std::string Quote(std::string_view text);

}  // namespace quorvex::core
