#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

#include "core/format.h"
#include "core/strings.h"
#include "platform/linux/spawn.h"

namespace quorvex::platform {

const core::Error ErrExecutableNotFound("executable file not found in $PATH");

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a child is looked at when the kernel cannot tell us of its exit (no pidfd), so that
// a child that has exited is noticed even when something it left behind still holds the pipes.
constexpr auto kExitTick = std::chrono::milliseconds(10);
// How long the pipes are read after the child exited or was killed; a grandchild that keeps
// them open beyond that is not waited for.
constexpr auto kDrainTime = std::chrono::milliseconds(250);

std::string SystemMessage(int err) { return std::generic_category().message(err); }

// Through syscall(): this C library's header declares pidfd_open without C linkage.
int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::string SignalName(int signal) {
  std::string name = ::strsignal(signal);
  if (!name.empty()) name[0] = core::AsciiLower(name[0]);
  return name;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

core::Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(core::Error("create pipe: " + SystemMessage(errno)));
  }
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// An eventfd that the context's end writes to; shared with the callback, which may still run
// after Run has returned.
struct Wake {
  Fd fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd.get(), &one, sizeof one);
  }
};

// Each variable once, at the place it first appeared, with the value it was given last.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  std::map<std::string, std::size_t, std::less<>> index;
  for (const std::string& entry : env) {
    const std::string name = entry.substr(0, entry.find('='));
    auto [it, added] = index.emplace(name, out.size());
    if (added) {
      out.push_back(entry);
    } else {
      out[it->second] = entry;
    }
  }
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> ptrs;
  ptrs.reserve(texts.size() + 1);
  for (std::string& t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

using posix::SpawnSetup;

// Standard input, output and error of one child, from our side.
struct ChildPipes {
  Fd input;
  Fd out;
  Fd err;
};

// Blocks SIGPIPE on this thread while it writes to a child that may have gone, and swallows the
// signal such writes raised, so that a child closing its input cannot end this program.
class PipeSignalGuard {
 public:
  PipeSignalGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalGuard() {
    if (!wasPending_) {
      const timespec zero{};
      while (::sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

 private:
  sigset_t set_;
  sigset_t old_;
  bool wasPending_ = false;
};

class Child {
 public:
  Child(pid_t pid, ChildPipes pipes, const ProcessSpec& spec, std::shared_ptr<Wake> wake)
      : pid_(pid),
        exited_(PidFd(pid)),
        pipes_(std::move(pipes)),
        spec_(spec),
        wake_(std::move(wake)) {}

  ProcessExit Wait(const core::Context& ctx) {
    PipeSignalGuard pipeSignal;
    for (;;) {
      Reap(WNOHANG);
      if (reaped_) pipes_.input.Close();
      if (reaped_ && !drainUntil_) drainUntil_ = SteadyClock::now() + kDrainTime;
      const bool reading = pipes_.out.open() || pipes_.err.open();
      if (!reading && reaped_) break;
      if (drainUntil_ && SteadyClock::now() >= *drainUntil_) break;
      if (!reading && result_.killedBy) break;
      PollOnce(ctx);
    }
    if (!reaped_) Reap(0);
    return std::move(result_);
  }

 private:
  void Reap(int flags) {
    if (reaped_) return;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, flags);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return;
    reaped_ = true;
    exited_.Close();
    if (WIFEXITED(status)) result_.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      result_.signal = WTERMSIG(status);
      result_.signalName = SignalName(result_.signal);
    }
  }

  // The whole group, so that what the child started goes too; and the child itself, in case it
  // moved to a group of its own.
  void Kill(const core::Context& ctx) {
    if (result_.killedBy) return;
    result_.killedBy = ctx.Err().value_or(core::ErrCanceled);
    ::kill(-pid_, SIGKILL);
    if (!reaped_) ::kill(pid_, SIGKILL);
    pipes_.input.Close();
    drainUntil_ = SteadyClock::now() + kDrainTime;
  }

  int TimeoutMillis() const {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kExitTick);
    if (drainUntil_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*drainUntil_ - SteadyClock::now());
      wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    return static_cast<int>(wait.count());
  }

  void PollOnce(const core::Context& ctx) {
    std::array<pollfd, 5> fds{};
    fds[0] = {result_.killedBy || reaped_ ? -1 : wake_->fd.get(), POLLIN, 0};
    fds[1] = {pipes_.out.get(), POLLIN, 0};
    fds[2] = {pipes_.err.get(), POLLIN, 0};
    const bool writing = pipes_.input.open() && written_ < spec_.input.size();
    fds[3] = {writing ? pipes_.input.get() : -1, POLLOUT, 0};
    // Readable once the child has exited; Wait reaps it on its next round.
    fds[4] = {exited_.get(), POLLIN, 0};
    if (::poll(fds.data(), fds.size(), TimeoutMillis()) <= 0) return;
    // A child that ended on its own before the cancel arrived was not killed: its answer stands,
    // even while its pipes are still being read.
    if (fds[0].revents != 0) {
      Reap(WNOHANG);
      if (!reaped_) Kill(ctx);
    }
    if (fds[1].revents != 0) ReadFrom(pipes_.out, /*isErr=*/false);
    if (fds[2].revents != 0) ReadFrom(pipes_.err, /*isErr=*/true);
    if (fds[3].revents != 0) WriteInput();
  }

  void ReadFrom(Fd& fd, bool isErr) {
    std::array<char, 65536> buf;
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      fd.Close();
      return;
    }
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    if (isErr) {
      result_.err.append(chunk);
    } else if (spec_.onOutput) {
      spec_.onOutput(chunk);
    } else {
      result_.out.append(chunk);
    }
  }

  void WriteInput() {
    const std::string_view rest = std::string_view(spec_.input).substr(written_);
    const ssize_t n = ::write(pipes_.input.get(), rest.data(), rest.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n < 0) {
      pipes_.input.Close();
      return;
    }
    written_ += static_cast<std::size_t>(n);
    if (written_ == spec_.input.size()) pipes_.input.Close();
  }

  pid_t pid_;
  // The child's pidfd; closed when the kernel has none to give.
  Fd exited_;
  ChildPipes pipes_;
  const ProcessSpec& spec_;
  std::shared_ptr<Wake> wake_;
  ProcessExit result_;
  bool reaped_ = false;
  std::size_t written_ = 0;
  std::optional<SteadyClock::time_point> drainUntil_;
};

core::Status SetUpSpawn(SpawnSetup& setup, const ProcessSpec& spec, const Pipe* input,
                        const Pipe& out, const Pipe* err) {
  auto* actions = setup.actions();
  if (input) {
    ::posix_spawn_file_actions_adddup2(actions, input->read.get(), STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(actions, out.write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions, err ? err->write.get() : out.write.get(),
                                     STDERR_FILENO);
  // Nothing else of ours leaks into the child, whatever its close-on-exec flag says.
  ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  if (!spec.dir.empty()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions, spec.dir.c_str()); rc != 0) {
      return std::unexpected(core::Error("chdir " + spec.dir.string() + ": " + SystemMessage(rc)));
    }
  }
  auto* attr = setup.attr();
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attr, &none);
  ::posix_spawnattr_setsigdefault(attr, &all);
  // A group of its own, so that the child and everything it starts can be killed together.
  ::posix_spawnattr_setpgroup(attr, 0);
  ::posix_spawnattr_setflags(
      attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return core::Ok();
}

class PosixProcesses final : public Processes {
 public:
  core::Result<ProcessExit> Run(const core::Context& ctx, const ProcessSpec& spec) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    std::optional<Pipe> input;
    if (!spec.input.empty()) {
      auto p = MakePipe();
      if (!p) return std::unexpected(p.error());
      input = std::move(*p);
    }
    auto out = MakePipe();
    if (!out) return std::unexpected(out.error());
    std::optional<Pipe> err;
    if (!spec.mergeOutput) {
      auto p = MakePipe();
      if (!p) return std::unexpected(p.error());
      err = std::move(*p);
    }

    auto wake = std::make_shared<Wake>();
    if (!wake->fd.open()) {
      return std::unexpected(core::Error("create eventfd: " + SystemMessage(errno)));
    }
    SpawnSetup setup;
    if (auto st = SetUpSpawn(setup, spec, input ? &*input : nullptr, *out, err ? &*err : nullptr);
        !st) {
      return std::unexpected(st.error());
    }
    std::vector<std::string> argvTexts{spec.program.string()};
    argvTexts.insert(argvTexts.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> envTexts = ChildEnvironment(spec.env);
    auto argv = Pointers(argvTexts);
    auto envp = Pointers(envTexts);

    pid_t pid = 0;
    if (int rc = ::posix_spawn(&pid, spec.program.c_str(), setup.actions(), setup.attr(),
                               argv.data(), envp.data());
        rc != 0) {
      return std::unexpected(
          core::Error(core::Sprintf("start %s: %s", spec.program, SystemMessage(rc))));
    }

    ChildPipes pipes;
    if (input) {
      input->read.Close();
      SetNonBlocking(input->write.get());
      pipes.input = std::move(input->write);
    }
    out->write.Close();
    pipes.out = std::move(out->read);
    if (err) {
      err->write.Close();
      pipes.err = std::move(err->read);
    }
    const core::DoneCallback onDone = ctx.OnDone([wake] { wake->Signal(); });
    Child child(pid, std::move(pipes), spec, wake);
    return child.Wait(ctx);
  }
};

}  // namespace

const ProgramConvention& SystemProgramConvention() {
  static const ProgramConvention convention;
  return convention;
}

Processes& SystemProcesses() {
  static auto* processes = new PosixProcesses();
  return *processes;
}

}  // namespace quorvex::platform
