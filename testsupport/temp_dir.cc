#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/path.h"
#include "core/random.h"

namespace quorvex::testsupport {

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() /
          core::PathFromUtf8("quorvex-test-" + core::SystemRandom().Hex(8));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path Absolute(std::string_view posix) {
  std::filesystem::path path = core::PathFromUtf8(posix);
  if (path.is_absolute()) return path;
  return core::PathFromUtf8("C:" + std::string(posix)).make_preferred();
}

void WriteFileOrDie(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (true) {
    if (std::ifstream in(path, std::ios::binary); in) {
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::uint32_t ModeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const auto perms = std::filesystem::status(path, ec).permissions();
  if (ec) ADD_FAILURE() << "cannot stat " << path << ": " << ec.message();
  return static_cast<std::uint32_t>(perms) & 0777;
}

}  // namespace quorvex::testsupport
