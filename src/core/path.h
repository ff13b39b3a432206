// Paths from the program's UTF-8 text and back. A path keeps its name in the system's own form:
// UTF-8 bytes on Linux, UTF-16 units on Windows. There the standard library reads a std::string
// in the C locale, one byte a character, so a user folder such as "C:\Users\张三" or a name read
// from a client's file would reach the system as other characters. Every path made from text,
// and every path shown or stored as text, goes through these two; on Linux both are plain copies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::core {

// The path named by UTF-8 text; an invalid sequence becomes U+FFFD where the system's names are
// UTF-16, and stays as it is where they are bytes.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// The UTF-8 text of a path (a name the system gave that is not valid UTF-16 shows U+FFFD).
std::string Utf8(const std::filesystem::path& path);

}  // namespace quorvex::core
