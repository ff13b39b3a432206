// For the tests of the Windows facilities: this test program started again as another process,
// running only the case `filter` names, with one environment variable set for it and `extra` at
// the end of its command line. A child that still runs when the test is done is ended.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace quorvex::platform::windows {

class TestChild {
 public:
  // `program` is this test program, or a copy of it under another name ("" for this one).
  TestChild(const std::wstring& filter, const wchar_t* variable, const std::wstring& value,
            std::wstring program = L"", const std::wstring& extra = L"") {
    if (program.empty()) {
      wchar_t self[MAX_PATH];
      ::GetModuleFileNameW(nullptr, self, MAX_PATH);
      program = self;
    }
    std::wstring command = L"\"" + program + L"\" --gtest_filter=" + filter + extra;
    ::SetEnvironmentVariableW(variable, value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &info_);
    ::SetEnvironmentVariableW(variable, nullptr);
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;
  ~TestChild() {
    if (!started_) return;
    ::TerminateProcess(info_.hProcess, 1);
    Close();
  }

  bool started() const { return started_; }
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
  PROCESS_INFORMATION info_{};
};

}  // namespace quorvex::platform::windows
