// The child is this test program started again: an environment variable names the file to lock,
// and a static initializer takes the lock before any test runs, reports on its standard output
// and holds the lock until its standard input ends. Codex's own primitive is a LockFileEx of the
// first byte, taken here directly rather than through the code under test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testsupport/lock_holder.h"

namespace quorvex::testsupport {

namespace {

constexpr wchar_t kHolderVariable[] = L"QUORVEX_TEST_LOCK_HOLDER";

bool TakeLock(const wchar_t* path) {
  const HANDLE file = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// Runs before main in every program that links the holder; does nothing unless started as one.
const bool kIsHolder = [] {
  wchar_t path[32768];
  if (::GetEnvironmentVariableW(kHolderVariable, path, 32768) == 0) return false;
  const char ok = TakeLock(path) ? '1' : '0';
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &n, nullptr);
  char byte;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n > 0) {
  }
  ::ExitProcess(0);
}();

}  // namespace

struct LockHolder::Child {
  HANDLE process = nullptr;
  HANDLE release = nullptr;  // closing it tells the child to let go
  ~Child() {
    if (release) ::CloseHandle(release);
    if (process) {
      ::WaitForSingleObject(process, INFINITE);
      ::CloseHandle(process);
    }
  }
};

LockHolder::LockHolder(const std::filesystem::path& path) : child_(std::make_unique<Child>()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE childIn = nullptr, childOut = nullptr, ready = nullptr;
  if (!::CreatePipe(&childIn, &child_->release, &inherit, 0) ||
      !::CreatePipe(&ready, &childOut, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return;
  }
  ::SetHandleInformation(child_->release, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(ready, HANDLE_FLAG_INHERIT, 0);
  wchar_t self[32768];
  ::GetModuleFileNameW(nullptr, self, 32768);
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetEnvironmentVariableW(kHolderVariable, path.c_str());
  PROCESS_INFORMATION info{};
  const bool started = ::CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
  ::SetEnvironmentVariableW(kHolderVariable, nullptr);
  ::CloseHandle(childIn);
  ::CloseHandle(childOut);
  bool held = false;
  if (started) {
    ::CloseHandle(info.hThread);
    child_->process = info.hProcess;
    char ok = '0';
    DWORD n = 0;
    (void)::ReadFile(ready, &ok, 1, &n, nullptr);
    held = n == 1 && ok == '1';
  }
  ::CloseHandle(ready);
  EXPECT_TRUE(held) << "the child could not lock " << path;
}

LockHolder::~LockHolder() = default;

}  // namespace quorvex::testsupport
