// For the tests of the Windows facilities: this test program started again as another process,
// running only the case `filter` names, with one environment variable set for it.
#pragma once

#include <windows.h>

#include <string>

namespace quorvex::platform::windows {

class TestChild {
 public:
  TestChild(const std::wstring& filter, const wchar_t* variable, const std::wstring& value) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter;
    ::SetEnvironmentVariableW(variable, value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &info_);
    ::SetEnvironmentVariableW(variable, nullptr);
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;
  ~TestChild() {
    if (!started_) return;
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }

  bool started() const { return started_; }
  // The child's exit code, once it has ended (the wait is wide: the machine may be slow).
  DWORD Wait() {
    ::WaitForSingleObject(info_.hProcess, 180000);
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

}  // namespace quorvex::platform::windows
