// For the tests of the Windows facilities that start programs: the probe program (built beside
// the test programs) placed under a name of the test's choosing, and what it wrote down.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/strings.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform::windows {

// The probe copied to `path`, e.g. as "wt.exe" into a folder on PATH.
inline void PlaceProbe(const std::filesystem::path& path) {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::filesystem::path probe =
      std::filesystem::path(self).parent_path() / L"platform_probe_program.exe";
  ASSERT_TRUE(::CopyFileW(probe.c_str(), SystemPath(path).c_str(), TRUE))
      << PathText(path) << ": " << SystemMessage(::GetLastError());
}

struct ProbeReport {
  std::string commandLine;
  std::string folder;
  std::vector<std::string> env;
};

// What the probe at `path` wrote once it ran; nothing when it did not within a wide limit.
inline std::optional<ProbeReport> AwaitProbe(const std::filesystem::path& path) {
  std::filesystem::path report = path;
  report += L".txt";
  const std::optional<std::string> text = testsupport::WaitForFile(report);
  if (!text) return std::nullopt;
  std::vector<std::string_view> lines = core::Split(*text, '\n');
  if (lines.size() < 2) return std::nullopt;
  ProbeReport out{std::string(lines[0]), std::string(lines[1]), {}};
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!lines[i].empty()) out.env.emplace_back(lines[i]);
  }
  return out;
}

// The arguments of a command line as a program's runtime reads them.
inline std::vector<std::string> CommandLineArgs(const std::string& commandLine) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(Wide(commandLine).c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(Utf8(args[i]));
  ::LocalFree(args);
  return out;
}

}  // namespace quorvex::platform::windows
