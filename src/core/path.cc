#include "core/path.h"

#include <type_traits>

#include "core/utf8.h"

namespace quorvex::core {

namespace fs = std::filesystem;

namespace {

// The standard library's own UTF-8 conversions throw on invalid text; the program's text comes
// from users' files, so it converts without them.
template <class Native>
Native NativeFromUtf8(std::string_view utf8) {
  if constexpr (std::is_same_v<Native, std::wstring>) {
    return WideFromUtf8(utf8);
  } else {
    return Native(utf8);
  }
}

template <class Native>
std::string Utf8FromNative(const Native& native) {
  if constexpr (std::is_same_v<Native, std::wstring>) {
    return Utf8FromWide(native);
  } else {
    return native;
  }
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
  return fs::path(NativeFromUtf8<fs::path::string_type>(utf8));
}

std::string Utf8(const fs::path& path) { return Utf8FromNative(path.native()); }

}  // namespace quorvex::core
