#include "platform/handover.h"

#include <windows.h>

#include <array>
#include <thread>
#include <utility>

#include "core/format.h"
#include "platform/desktop.h"
#include "platform/handle.h"
#include "platform/windows/command_line.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

using windows::Handle;

core::Error SystemFailure(std::string_view what) {
  return core::Errorf("%s: %s", what, windows::SystemMessage(::GetLastError()));
}

class HandleEnd final : public PipeEnd {
 public:
  explicit HandleEnd(Handle handle) : handle_(std::move(handle)) {}
  void Close() override { handle_ = Handle(); }
  HANDLE get() const { return handle_.get(); }

 private:
  Handle handle_;
};

class Child final : public DetachedChild {
 public:
  // The process handle pins the child: a kill can never reach another process with its number.
  explicit Child(Handle process) : process_(std::move(process)) {}

  core::Status Wait() override {
    if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
      return std::unexpected(SystemFailure("wait"));
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) {
      return std::unexpected(SystemFailure("wait"));
    }
    if (code == 0) return core::Ok();
    return std::unexpected(core::Errorf("exit status %d", code));
  }

  bool Ended() override { return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

  // Ends with exit status 1; an ended child refuses, which is harmless.
  void Kill() override { ::TerminateProcess(process_.get(), 1); }

 private:
  Handle process_;
};

// A handle of the null device that the child can inherit.
Handle OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
}

// An inheritable copy of `handle`, for the one child it is listed for.
Handle InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return Handle();
  }
  return Handle(copy);
}

// The attribute that limits what the child inherits to the listed handles, even when another
// thread has made a handle of its own inheritable.
class InheritOnly {
 public:
  explicit InheritOnly(std::array<HANDLE, 2> handles) : handles_(handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof handles_, nullptr, nullptr)) {
      Release();
    }
  }
  ~InheritOnly() { Release(); }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  void Release() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
    list_ = nullptr;
  }

  std::array<HANDLE, 2> handles_;
  std::string buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Whether the job this process may run in (a terminal's, an installer's) lets a child leave it,
// so that the child outlives the job's end; a start that asks where it is forbidden fails.
bool MayBreakAway() {
  BOOL inJob = FALSE;
  if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &inJob) || !inJob) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
    return false;
  }
  return (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

class WindowsHandover final : public Handover {
 public:
  core::Result<std::filesystem::path> Executable() override { return ExecutablePath(); }

  core::Result<HandoverPipe> MakePipe() override {
    // Neither end is inheritable: only a child that is handed the read end gets it.
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) {
      return std::unexpected(SystemFailure("create pipe"));
    }
    return HandoverPipe{std::make_unique<HandleEnd>(Handle(read)),
                        std::make_unique<HandleEnd>(Handle(write))};
  }

  core::Result<std::unique_ptr<DetachedChild>> Start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     PipeEnd* input) override {
    const std::string what = "start " + windows::PathText(program);
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) {
      if (arg.find('\0') != std::string::npos) {
        return std::unexpected(core::Error(what + ": an argument holds a NUL character"));
      }
      wide.push_back(windows::Wide(arg));
    }
    const std::wstring application = windows::SystemPath(program);
    const std::wstring line = windows::NativeCommandLine(application, wide);

    const auto* pipe = dynamic_cast<const HandleEnd*>(input);
    const Handle in = pipe ? InheritableCopy(pipe->get()) : OpenNul(GENERIC_READ);
    const Handle out = OpenNul(GENERIC_WRITE);
    if (!in || !out) return std::unexpected(SystemFailure(what));
    const InheritOnly inherit({in.get(), out.get()});
    if (!inherit.get()) return std::unexpected(SystemFailure(what));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.get();
    startup.StartupInfo.hStdOutput = out.get();
    startup.StartupInfo.hStdError = out.get();
    startup.lpAttributeList = inherit.get();
    // No console, and no console group of ours whose Ctrl+C or closing could reach the child.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    PROCESS_INFORMATION started{};
    const auto create = [&](DWORD withFlags) {
      std::wstring writable = line;  // the call may write into it
      return ::CreateProcessW(application.c_str(), writable.data(), nullptr, nullptr, TRUE,
                              withFlags, nullptr, nullptr, &startup.StartupInfo, &started);
    };
    // A job further out may still forbid leaving; the child then stays in the job.
    bool created = MayBreakAway() && create(flags | CREATE_BREAKAWAY_FROM_JOB);
    if (!created) created = create(flags);
    if (!created) return std::unexpected(SystemFailure(what));
    ::CloseHandle(started.hThread);
    return std::make_unique<Child>(Handle(started.hProcess));
  }

  void DrainInput(std::function<void(core::Status)> done) override {
    // The reader touches nothing of this object, so it may outlive any caller.
    std::thread([done = std::move(done)] { done(ReadInputToEnd()); }).detach();
  }

 private:
  static core::Status ReadInputToEnd() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
      return std::unexpected(core::Error("read standard input: no standard input"));
    }
    std::array<char, 4096> buf;
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(input, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
        // The writer closing its end is how a pipe ends.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return core::Ok();
        return std::unexpected(SystemFailure("read standard input"));
      }
      if (n == 0) return core::Ok();
    }
  }
};

}  // namespace

BuildTarget ThisBuild() { return {.os = "windows", .arch = QUORVEX_UPDATE_ARCH}; }

Handover& SystemHandover() {
  static WindowsHandover handover;
  return handover;
}

}  // namespace quorvex::platform
