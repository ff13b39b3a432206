/*
 * Helpers for tests that touch real files. TempDir makes a uniquely named folder under the system
 * temporary directory and removes it with its contents when destroyed. The free functions write,
 * read, wait for and stat files, and report I/O trouble with ADD_FAILURE, so the test carries on
 * and is marked failed at its end.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/path.h"
#include "core/random.h"
#include "testsupport/eventually.h"

namespace quorvex::testsupport {

TempDir::TempDir() {
  // The random part of the name keeps tests running at the same time from sharing a folder.
  path_ = std::filesystem::temp_directory_path() /
          core::PathFromUtf8("quorvex-test-" + core::SystemRandom().Hex(8));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path Absolute(std::string_view posix) {
  std::filesystem::path path = core::PathFromUtf8(posix);
  if (path.is_absolute()) return path;
  // On Windows "/srv/x" becomes "C:/srv/x", and make_preferred turns its slashes into backslashes.
  return core::PathFromUtf8("C:" + std::string(posix)).make_preferred();
}

void WriteFileOrDie(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // close flushes the buffer, so a failed write shows in the stream state tested next.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFileOrDie(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::string> WaitForFile(const std::filesystem::path& path) {
  std::optional<std::string> content;
  // The lambda returns false until the file opens; `content` is set only on a successful open, so
  // it stays empty otherwise.
  Eventually([&] {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
  });
  return content;
}

std::uint32_t ModeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const auto perms = std::filesystem::status(path, ec).permissions();
  if (ec) ADD_FAILURE() << "cannot stat " << path << ": " << ec.message();
  // The 0777 mask drops the setuid, setgid and sticky bits, leaving the owner, group and other
  // bits.
  return static_cast<std::uint32_t>(perms) & 0777;
}

}  // namespace quorvex::testsupport
