// For the tests of the Windows facilities: a helper program of the test's own, built beside the
// test program, started as another process. A child that still runs when the test is done is
// ended.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/windows/command_line.h"

namespace quorvex::platform::windows {

// The helper program `name` (`name` with ".exe") in this test program's folder.
inline std::wstring ChildProgram(std::wstring_view name) {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path.erase(path.find_last_of(L'\\') + 1);
  return path + std::wstring(name) + L".exe";
}

// A command line written as it stands, for a test of how a child reads one.
struct RawCommandLine {
  std::wstring text;
};

class TestChild {
 public:
  // Starts `program` with `args`, written so that the C runtime reads them back as they are.
  TestChild(const std::wstring& program, std::span<const std::wstring> args)
      : TestChild(program, RawCommandLine{NativeCommandLine(program, args)}) {}
  TestChild(const std::wstring& program, RawCommandLine line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(program.c_str(), line.text.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &info_);
    if (!started_) error_ = ::GetLastError();
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;
  ~TestChild() {
    if (!started_) return;
    ::TerminateProcess(info_.hProcess, 1);
    Close();
  }

  bool started() const { return started_; }
  // The system's error code when the child did not start.
  DWORD error() const { return error_; }
  std::uint32_t pid() const { return info_.dwProcessId; }
  // The child's exit code, once it has ended (the wait is wide: the machine may be slow);
  // STILL_ACTIVE when it has not.
  DWORD Wait() {
    ::WaitForSingleObject(info_.hProcess, 180000);
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  // Lets go of the handles that keep the child's process object, and so its id, alive; it is
  // then left to run.
  void Close() {
    if (!started_) return;
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
    started_ = false;
  }

 private:
  bool started_ = false;
  DWORD error_ = 0;
  PROCESS_INFORMATION info_{};
};

}  // namespace quorvex::platform::windows
