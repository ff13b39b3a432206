// A fresh folder under the system temporary directory, removed with everything in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/path.h"

namespace quorvex::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` (UTF-8, "/" between its parts) below the folder, with the system's own separators, as
  // the program makes its paths.
  std::filesystem::path operator/(std::string_view name) const {
    return (path_ / core::PathFromUtf8(name)).make_preferred();
  }

 private:
  std::filesystem::path path_;
};

// The absolute path a test writes as "/srv/x" (UTF-8): that path on Linux; on Windows, where a
// path without a drive is not absolute, the same folders on drive C: (C:\srv\x).
std::filesystem::path Absolute(std::string_view posix);

// Writes `content` to `path`, creating its folders; fails the test on error.
void WriteFileOrDie(const std::filesystem::path& path, std::string_view content);
// The whole content of `path`; fails the test on error.
std::string ReadFileOrDie(const std::filesystem::path& path);
// The content of `path` once another process has made it, waited for with a wide margin for a
// slow machine; none when it never appears. Under Wine a file just renamed into place can refuse
// a reader for a moment, so the wait is for the file to open, not only for its name.
std::optional<std::string> WaitForFile(const std::filesystem::path& path);
// The permission bits (0777) of `path`, links followed; fails the test on error.
std::uint32_t ModeOf(const std::filesystem::path& path);

}  // namespace quorvex::testsupport
