#include "platform/single_instance.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <chrono>
#include <optional>
#include <thread>

#include "core/format.h"
#include "platform/handle.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace windows {
namespace {

// A message's first bytes name its form, so that a stray writer's bytes are never taken for
// arguments; each argument follows, ended by a NUL (which no command line holds).
constexpr std::string_view kTag("quorvex-hand-over\0", 18);
// The running instance's answer once it has taken the arguments.
constexpr char kAccepted = '1';
// How long one side waits for the other: a later start for the running instance to listen (it may
// be starting itself) and to answer; the running instance for a sender's message.
constexpr auto kListenLimit = std::chrono::seconds(10);
constexpr DWORD kAnswerLimitMs = 10'000;

core::Error Failed(std::string_view op, DWORD code) {
  return core::Errorf("%s: %s", op, SystemMessage(code));
}

// This process's user and session, which the other end of the pipe must share.
struct Self {
  std::vector<std::byte> user;  // a TOKEN_USER
  std::wstring sid;
  DWORD session = 0;

  PSID Sid() const { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
};

core::Result<std::vector<std::byte>> UserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) {
    return std::unexpected(Failed("open process token", ::GetLastError()));
  }
  const Handle token(raw);
  DWORD size = 0;
  (void)::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);  // asks for the size
  std::vector<std::byte> user(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return std::unexpected(Failed("read token user", ::GetLastError()));
  }
  return user;
}

core::Result<Self> Me() {
  Self self;
  auto user = UserOf(::GetCurrentProcess());
  if (!user) return std::unexpected(user.error());
  self.user = std::move(*user);
  LPWSTR sid = nullptr;
  if (!::ConvertSidToStringSidW(self.Sid(), &sid)) {
    return std::unexpected(Failed("name token user", ::GetLastError()));
  }
  self.sid = sid;
  ::LocalFree(sid);
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &self.session)) {
    return std::unexpected(Failed("read session", ::GetLastError()));
  }
  return self;
}

// Whether the process at the other end of the pipe runs as this user in this session.
bool IsOurs(ULONG pid, const Self& self) {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(pid, &session) || session != self.session) return false;
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto user = UserOf(process.get());
  return user &&
         ::EqualSid(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid, self.Sid());
}

std::wstring PipeName(std::string_view id, const Self& self) {
  return L"\\\\.\\pipe\\" + Wide(id) + L"." + self.sid + L"." + std::to_wstring(self.session);
}

core::Result<std::string> EncodeArgs(std::span<const std::string> args) {
  std::string message(kTag);
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      return std::unexpected(core::Error("hand over: an argument holds a NUL"));
    }
    message += arg;
    message += '\0';
  }
  if (message.size() > kMaxHandOverBytes) {
    return std::unexpected(core::Errorf("hand over: %d bytes of arguments, at most %d",
                                        message.size(), kMaxHandOverBytes));
  }
  return message;
}

std::optional<std::vector<std::string>> DecodeArgs(std::string_view message) {
  if (!message.starts_with(kTag)) return std::nullopt;
  message.remove_prefix(kTag.size());
  std::vector<std::string> args;
  while (!message.empty()) {
    const std::size_t end = message.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    args.emplace_back(message.substr(0, end));
    message.remove_prefix(end + 1);
  }
  return args;
}

// One overlapped operation on a pipe, waited for up to a limit or until `stop` is set; an
// operation that does not finish is cancelled, and has ended when this returns.
enum class Outcome { kDone, kFailed, kTimedOut, kStopped };
struct Io {
  Outcome outcome = Outcome::kDone;
  DWORD bytes = 0;
  DWORD error = 0;
};

class Operation {
 public:
  Operation() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) { op_.hEvent = event_.get(); }
  OVERLAPPED* get() { return &op_; }

  // `started` is what the call that began the operation returned.
  Io Await(HANDLE file, BOOL started, HANDLE stop, DWORD limitMs) {
    if (!started) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_IO_PENDING) return {Outcome::kFailed, 0, err};
      const HANDLE events[] = {op_.hEvent, stop};
      const DWORD woke = ::WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, limitMs);
      if (woke != WAIT_OBJECT_0) {
        ::CancelIoEx(file, &op_);
        DWORD ignored = 0;
        (void)::GetOverlappedResult(file, &op_, &ignored, TRUE);  // cancelled: only its end
        return {woke == WAIT_OBJECT_0 + 1 ? Outcome::kStopped : Outcome::kTimedOut};
      }
    }
    DWORD bytes = 0;
    if (!::GetOverlappedResult(file, &op_, &bytes, FALSE)) {
      return {Outcome::kFailed, bytes, ::GetLastError()};
    }
    return {Outcome::kDone, bytes};
  }

 private:
  Handle event_;
  OVERLAPPED op_{};
};

Io Read(HANDLE pipe, std::span<char> into, HANDLE stop) {
  Operation op;
  const BOOL started =
      ::ReadFile(pipe, into.data(), static_cast<DWORD>(into.size()), nullptr, op.get());
  return op.Await(pipe, started, stop, kAnswerLimitMs);
}

Io Write(HANDLE pipe, std::string_view bytes, HANDLE stop) {
  Operation op;
  const BOOL started =
      ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, op.get());
  return op.Await(pipe, started, stop, kAnswerLimitMs);
}

Io Connect(HANDLE pipe, HANDLE stop) {
  Operation op;
  const BOOL started = ::ConnectNamedPipe(pipe, op.get());
  if (!started && ::GetLastError() == ERROR_PIPE_CONNECTED) return {};
  return op.Await(pipe, started, stop, INFINITE);
}

// The first instance: holds the mutex, and serves later starts one at a time on its own thread.
class PipeLock final : public InstanceLock {
 public:
  PipeLock(Handle mutex, Handle pipe, Self self, HandOverFn onHandOver)
      : mutex_(std::move(mutex)),
        pipe_(std::move(pipe)),
        self_(std::move(self)),
        onHandOver_(std::move(onHandOver)),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        listener_([this] { Listen(); }) {}
  ~PipeLock() override {
    ::SetEvent(stop_.get());
    listener_.join();
  }

 private:
  void Listen() {
    for (;;) {
      const Io connected = Connect(pipe_.get(), stop_.get());
      if (connected.outcome == Outcome::kStopped) return;
      if (connected.outcome == Outcome::kDone) Serve();
      ::DisconnectNamedPipe(pipe_.get());
      // A sender that left before it was served; a short pause keeps a broken pipe from spinning.
      if (connected.outcome != Outcome::kDone &&
          ::WaitForSingleObject(stop_.get(), 50) == WAIT_OBJECT_0) {
        return;
      }
    }
  }

  // Nothing a sender sends is read before its process is known to be ours, and nothing of a
  // message that is too long or malformed is acted on.
  void Serve() {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipe_.get(), &pid) || !IsOurs(pid, self_)) return;
    std::string message(kMaxHandOverBytes + 1, '\0');
    const Io read = Read(pipe_.get(), message, stop_.get());
    if (read.outcome != Outcome::kDone || read.bytes > kMaxHandOverBytes) return;
    message.resize(read.bytes);
    auto args = DecodeArgs(message);
    if (!args) return;
    if (Write(pipe_.get(), std::string_view(&kAccepted, 1), stop_.get()).outcome !=
        Outcome::kDone) {
      return;
    }
    if (onHandOver_) onHandOver_(std::move(*args));
    // The sender closes once it has read the answer; disconnecting before would discard it.
    char rest = 0;
    (void)Read(pipe_.get(), std::span<char>(&rest, 1), stop_.get());
  }

  Handle mutex_;
  Handle pipe_;
  Self self_;
  HandOverFn onHandOver_;
  Handle stop_;
  std::thread listener_;
};

core::Result<std::unique_ptr<InstanceLock>> Listen(Handle mutex, const std::wstring& name,
                                                   Self self, HandOverFn onHandOver) {
  const std::wstring access = L"D:P(A;;GA;;;" + self.sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return std::unexpected(Failed("make the hand-over pipe's access list", ::GetLastError()));
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // The first instance of its name: a pipe someone made before us is never the one we listen on.
  Handle pipe(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64,
      kMaxHandOverBytes, 0, &attributes));
  const DWORD err = ::GetLastError();
  ::LocalFree(descriptor);
  if (!pipe) return std::unexpected(Failed("make the hand-over pipe", err));
  return std::make_unique<PipeLock>(std::move(mutex), std::move(pipe), std::move(self),
                                    std::move(onHandOver));
}

// Hands `message` to the instance listening on `name`: false when none listens (yet).
core::Result<bool> HandOver(const std::wstring& name, std::string_view message, const Self& self) {
  // Identification only: the running instance may learn who we are, never act as us.
  Handle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                            nullptr));
  if (!pipe) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return false;
    // Another start is being served: wait for the pipe's turn.
    if (err == ERROR_PIPE_BUSY) {
      (void)::WaitNamedPipeW(name.c_str(), 100);
      return false;
    }
    return std::unexpected(Failed("open the running instance's pipe", err));
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
    return std::unexpected(Failed("open the running instance's pipe", ::GetLastError()));
  }
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &pid) || !IsOurs(pid, self)) {
    return std::unexpected(core::Error("the hand-over pipe is not the running instance's"));
  }
  // The running instance may bring its window forward on our behalf.
  (void)::AllowSetForegroundWindow(pid);
  if (const Io wrote = Write(pipe.get(), message, nullptr); wrote.outcome != Outcome::kDone) {
    return std::unexpected(Failed("hand over to the running instance", wrote.error));
  }
  char answer = 0;
  const Io read = Read(pipe.get(), std::span<char>(&answer, 1), nullptr);
  if (read.outcome != Outcome::kDone || read.bytes != 1 || answer != kAccepted) {
    return std::unexpected(core::Error("the running instance did not take the hand-over"));
  }
  return true;
}

class MutexAndPipe final : public SingleInstance {
 public:
  core::Result<std::unique_ptr<InstanceLock>> Claim(std::string_view id,
                                                    std::span<const std::string> args,
                                                    HandOverFn onHandOver) override {
    auto self = Me();
    if (!self) return std::unexpected(self.error());
    const std::wstring pipe = PipeName(id, *self);
    const auto deadline = std::chrono::steady_clock::now() + kListenLimit;
    for (;;) {
      Handle mutex(::CreateMutexW(nullptr, FALSE, InstanceMutexName(id).c_str()));
      const DWORD err = ::GetLastError();
      if (!mutex) return std::unexpected(Failed("take the single-instance lock", err));
      if (err != ERROR_ALREADY_EXISTS) {
        return Listen(std::move(mutex), pipe, std::move(*self), std::move(onHandOver));
      }
      mutex = Handle();
      auto message = EncodeArgs(args);
      if (!message) return std::unexpected(message.error());
      auto sent = HandOver(pipe, *message, *self);
      if (!sent) return std::unexpected(sent.error());
      if (*sent) return nullptr;
      // The running instance is starting or ending: it listens soon, or its lock goes.
      if (std::chrono::steady_clock::now() > deadline) {
        return std::unexpected(core::Error("the running instance does not answer"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

}  // namespace

std::wstring InstanceMutexName(std::string_view id) { return L"Local\\" + Wide(id); }

core::Result<std::wstring> HandOverPipeName(std::string_view id) {
  auto self = Me();
  if (!self) return std::unexpected(self.error());
  return PipeName(id, *self);
}

}  // namespace windows

SingleInstance& SystemSingleInstance() {
  static auto* instance = new windows::MutexAndPipe();
  return *instance;
}

}  // namespace quorvex::platform
