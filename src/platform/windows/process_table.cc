#include "platform/process_table.h"

// The Toolhelp header needs windows.h before it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <memory>
#include <string>

#include "core/format.h"
#include "platform/handle.h"
#include "platform/windows/command_line.h"
#include "platform/windows/kernel32.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

using windows::Handle;

core::Error SystemFailure(std::string_view op, std::uint32_t pid, DWORD code) {
  return core::Errorf("%s process %d: %s", op, pid, windows::SystemMessage(code));
}

DWORD RightsFor(ProcessAccess access) {
  switch (access) {
    case ProcessAccess::kQuery:
      return PROCESS_QUERY_LIMITED_INFORMATION;
    case ProcessAccess::kWait:
      return SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
    case ProcessAccess::kTerminate:
      return PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
  }
  return PROCESS_QUERY_LIMITED_INFORMATION;
}

// GetApplicationUserModelId and GetPackageFamilyName (Windows 8 and later).
using PackageStringFunction = LONG(WINAPI*)(HANDLE, UINT32*, PWSTR);

std::string PackageString(HANDLE process, PackageStringFunction function) {
  if (!function) return "";
  wchar_t buffer[256];
  UINT32 length = std::size(buffer);
  if (function(process, &length, buffer) != ERROR_SUCCESS || length == 0) return "";
  // The length counts the terminating null.
  return windows::Utf8(std::wstring_view(buffer, length - 1));
}

// taskkill without /F asks a process to close the way its user would: it posts WM_CLOSE to
// the process's top-level windows. It runs hidden, without standard handles, until it has sent
// that request or the context ends.
core::Status RunCloseCommand(const core::Context& ctx, std::uint32_t pid) {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::unexpected(ErrCloseCommandMissing);
  const std::wstring program = std::wstring(system, length) + L"\\taskkill.exe";
  const DWORD attributes = ::GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(ErrCloseCommandMissing);
  }
  const std::wstring args[] = {L"/PID", std::to_wstring(pid)};
  std::wstring command = windows::NativeCommandLine(program, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &info)) {
    return std::unexpected(SystemFailure("close", pid, ::GetLastError()));
  }
  Handle child(info.hProcess);
  Handle thread(info.hThread);
  // Shared with the context's callback, which may still run after this returns (a context lets
  // go of its callbacks before it runs them): it never signals a handle closed by then.
  const auto ended = std::make_shared<Handle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!*ended) {
    ::TerminateProcess(child.get(), 1);
    return std::unexpected(SystemFailure("close", pid, ::GetLastError()));
  }
  auto done = ctx.OnDone([ended] { ::SetEvent(ended->get()); });
  const HANDLE waits[] = {child.get(), ended->get()};
  if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.get(), 1);
    ::WaitForSingleObject(child.get(), INFINITE);
    if (auto err = ctx.Err()) return std::unexpected(*err);
  }
  return core::Ok();
}

class Toolhelp final : public ProcessSnapshot {
 public:
  explicit Toolhelp(Handle snapshot) : snapshot_(std::move(snapshot)) {}

  core::Result<ProcessEntry> Next() override {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const BOOL found = started_ ? ::Process32NextW(snapshot_.get(), &entry)
                                : ::Process32FirstW(snapshot_.get(), &entry);
    started_ = true;
    if (!found) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NO_MORE_FILES) return std::unexpected(ErrNoMoreProcesses);
      return std::unexpected(core::Errorf("process snapshot: %s", windows::SystemMessage(code)));
    }
    return ProcessEntry{.pid = entry.th32ProcessID,
                        .parent = entry.th32ParentProcessID,
                        .exeName = windows::Utf8(entry.szExeFile)};
  }

 private:
  Handle snapshot_;
  bool started_ = false;
};

// A process held through a handle of its own: while the handle is open the system keeps the
// process object, so its id is not given to another process and everything read concerns it.
class HandleProcess final : public OpenProcess {
 public:
  HandleProcess(std::uint32_t pid, Handle handle) : pid_(pid), handle_(std::move(handle)) {}

  std::string ImagePath() override {
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!::QueryFullProcessImageNameW(handle_.get(), 0, buffer.data(), &size)) return "";
    buffer.resize(size);
    return windows::Utf8(buffer);
  }

  std::string AppUserModelId() override {
    static const auto function =
        windows::Kernel32Function<PackageStringFunction>("GetApplicationUserModelId");
    return PackageString(handle_.get(), function);
  }

  std::string PackageFamilyName() override {
    static const auto function =
        windows::Kernel32Function<PackageStringFunction>("GetPackageFamilyName");
    return PackageString(handle_.get(), function);
  }

  core::Result<std::uint64_t> CreationTime() override {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(handle_.get(), &created, &exited, &kernel, &user)) {
      return std::unexpected(SystemFailure("creation time of", pid_, ::GetLastError()));
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }

  core::Result<ProcessStart> StartIdentity() override {
    return std::unexpected(
        core::Errorf("start of process %d: Windows records creation times instead", pid_));
  }

  // A handle without the right to wait is asked for the exit code instead.
  bool Running() override {
    switch (::WaitForSingleObject(handle_.get(), 0)) {
      case WAIT_TIMEOUT:
        return true;
      case WAIT_OBJECT_0:
        return false;
      default: {
        DWORD code = 0;
        return ::GetExitCodeProcess(handle_.get(), &code) && code == STILL_ACTIVE;
      }
    }
  }

  core::Status Terminate(std::uint32_t exitCode) override {
    if (!::TerminateProcess(handle_.get(), exitCode)) {
      return std::unexpected(SystemFailure("terminate", pid_, ::GetLastError()));
    }
    return core::Ok();
  }

  // The close command finds the process by its id, which the handle keeps from being reused;
  // one that has ended already is not asked.
  core::Status AskToClose(const core::Context& ctx) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (!Running()) return std::unexpected(ErrProcessGone);
    return RunCloseCommand(ctx, pid_);
  }

 private:
  std::uint32_t pid_;
  Handle handle_;
};

class SystemTable final : public ProcessTable {
 public:
  core::Result<std::uint32_t> CurrentSessionId() override {
    return SessionId(::GetCurrentProcessId());
  }

  core::Result<std::uint32_t> SessionId(std::uint32_t pid) override {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(pid, &session)) {
      return std::unexpected(SystemFailure("session of", pid, ::GetLastError()));
    }
    return session;
  }

  core::Result<std::unique_ptr<ProcessSnapshot>> Snapshot() override {
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
      return std::unexpected(
          core::Errorf("process snapshot: %s", windows::SystemMessage(::GetLastError())));
    }
    return std::make_unique<Toolhelp>(std::move(snapshot));
  }

  // The system answers an id that names no process with "invalid parameter".
  core::Result<std::unique_ptr<OpenProcess>> Open(std::uint32_t pid,
                                                  ProcessAccess access) override {
    if (pid == 0) return std::unexpected(ErrProcessGone);
    Handle handle(::OpenProcess(RightsFor(access), FALSE, pid));
    if (!handle) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_INVALID_PARAMETER) return std::unexpected(ErrProcessGone);
      return std::unexpected(SystemFailure("open", pid, code));
    }
    return std::make_unique<HandleProcess>(pid, std::move(handle));
  }
};

}  // namespace

ProcessTable& SystemProcessTable() {
  static auto* table = new SystemTable();
  return *table;
}

}  // namespace quorvex::platform
