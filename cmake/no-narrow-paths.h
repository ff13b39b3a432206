// Force-included into the Windows build of every file outside src/platform/: a path made from
// narrow text (std::string, std::string_view, const char*) does not compile there. Windows'
// standard library reads such text in the C locale, one byte a character, so the UTF-8 of a user
// folder such as "C:\Users\张三" would name other characters; portable code makes its paths
// through core::PathFromUtf8 instead. The deleted specialisations below are the standard
// library's own member templates for exactly those source types, so the standard library itself,
// wide text, char8_t text and string literals (the program's own ASCII names) are untouched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#define QUORVEX_NARROW_SOURCE(Source)                                                 \
  template <>                                                                         \
  std::filesystem::path::path(Source const&, std::filesystem::path::format) = delete; \
  template <>                                                                         \
  std::filesystem::path& std::filesystem::path::operator=(Source const&) = delete;    \
  template <>                                                                         \
  std::filesystem::path& std::filesystem::path::assign(Source const&) = delete;       \
  template <>                                                                         \
  std::filesystem::path& std::filesystem::path::operator/=(Source const&) = delete;   \
  template <>                                                                         \
  std::filesystem::path& std::filesystem::path::append(Source const&) = delete;       \
  template <>                                                                         \
  std::filesystem::path& std::filesystem::path::operator+=(Source const&) = delete;   \
  template <>                                                                         \
  std::filesystem::path& std::filesystem::path::concat(Source const&) = delete;

#define QUORVEX_NARROW_ITERATOR(Iterator)                                                  \
  template <>                                                                              \
  std::filesystem::path::path(Iterator, Iterator, std::filesystem::path::format) = delete; \
  template <>                                                                              \
  std::filesystem::path& std::filesystem::path::assign(Iterator, Iterator) = delete;       \
  template <>                                                                              \
  std::filesystem::path& std::filesystem::path::append(Iterator, Iterator) = delete;       \
  template <>                                                                              \
  std::filesystem::path& std::filesystem::path::concat(Iterator, Iterator) = delete;

QUORVEX_NARROW_SOURCE(std::string)
QUORVEX_NARROW_SOURCE(std::string_view)
QUORVEX_NARROW_SOURCE(const char*)
QUORVEX_NARROW_SOURCE(char*)
QUORVEX_NARROW_ITERATOR(const char*)
QUORVEX_NARROW_ITERATOR(char*)
QUORVEX_NARROW_ITERATOR(std::string::const_iterator)
QUORVEX_NARROW_ITERATOR(std::string::iterator)

#undef QUORVEX_NARROW_SOURCE
#undef QUORVEX_NARROW_ITERATOR
