/*
 * Starts a detached copy of a program to take over from this one and drains this process's
 * standard input. MakePipe makes a close-on-exec pipe of two FdEnd objects. Start passes one end
 * as the child's standard input through posix_spawn, sends its output to /dev/null, closes its
 * other descriptors, resets signals and puts it in a new session. A pidfd is then opened so that
 * Child can wait for the process, check on it and kill it. SystemHandover returns one static
 * instance.
 */
#include "platform/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/format.h"
#include "platform/desktop.h"
#include "platform/linux/spawn.h"

extern char** environ;

namespace quorvex::platform {
namespace {

// Turns an errno value into its standard message.
std::string SystemMessage(int err) { return std::generic_category().message(err); }

class FdEnd final : public PipeEnd {
 public:
  explicit FdEnd(int fd) : fd_(fd) {}
  ~FdEnd() override { Close(); }
  // Calling it again does nothing, and the destructor relies on this.
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class Child final : public DetachedChild {
 public:
  // The pidfd pins the child: a kill can never reach another process that got its number.
  Child(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  // Only the pidfd is closed; the child is neither waited for nor killed here.
  ~Child() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  core::Status Wait() override {
    int status = 0;
    pid_t got;
    do {
      // This blocks until the child exits, and interrupted waits are retried. Only one wait can
      // reap the child, so a second Wait gets ECHILD and returns an error.
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return std::unexpected(core::Error("wait: " + SystemMessage(errno)));
    // A clean exit is Ok. Example: exit code 3 gives "exit status 3", and a death by signal gives
    // "signal: " followed by the signal name with its first letter lowered.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return core::Ok();
    if (WIFEXITED(status)) {
      return std::unexpected(core::Errorf("exit status %d", WEXITSTATUS(status)));
    }
    std::string name = ::strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(name[0]));
    return std::unexpected(core::Error("signal: " + name));
  }

  bool Ended() override {
    if (pidfd_ >= 0) {
      pollfd fd{pidfd_, POLLIN, 0};
      // The pidfd turns readable once the process has ended; a timeout of 0 never blocks, and a
      // poll error reads as not ended.
      return ::poll(&fd, 1, 0) > 0;
    }
    // Without a pidfd: look without reaping; a child already reaped by Wait has ended too.
    siginfo_t info{};
    // WNOWAIT leaves the child for Wait to reap; ECHILD means there is no such child any more, for
    // example after Wait.
    if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    // With WNOHANG and no exit yet, si_pid stays 0 in the zeroed info.
    return info.si_pid == pid_;
  }

  void Kill() override {
    if (pidfd_ >= 0) {
      (void)::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    } else if (!Ended()) {
      ::kill(pid_, SIGKILL);
    }
  }

 private:
  pid_t pid_;
  int pidfd_;
};

using posix::SpawnSetup;

// The file actions run in the child in order: standard input from the pipe or /dev/null, standard
// output to /dev/null, standard error copied from standard output, and every descriptor from 3 up
// closed.
void Describe(SpawnSetup& setup, const FdEnd* input) {
  auto* actions = setup.actions();
  if (input) {
    ::posix_spawn_file_actions_adddup2(actions, input->fd(), STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(setup.attr(), &none);
  ::posix_spawnattr_setsigdefault(setup.attr(), &all);
  ::posix_spawnattr_setflags(setup.attr(),
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

class LinuxHandover final : public Handover {
 public:
  core::Result<std::filesystem::path> Executable() override { return ExecutablePath(); }

  core::Result<HandoverPipe> MakePipe() override {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return std::unexpected(core::Error("create pipe: " + SystemMessage(errno)));
    }
    return HandoverPipe{std::make_unique<FdEnd>(fds[0]), std::make_unique<FdEnd>(fds[1])};
  }

  core::Result<std::unique_ptr<DetachedChild>> Start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     PipeEnd* input) override {
    SpawnSetup setup;
    // A PipeEnd that is not an FdEnd casts to null, so the child then reads /dev/null.
    Describe(setup, dynamic_cast<FdEnd*>(input));
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // texts outlives the spawn call, so the pointers in argv stay valid; argv[0] is the program
    // path.
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Passing environ gives the child this process's current environment.
    if (int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(),
                               environ);
        rc != 0) {
      return std::unexpected(core::Errorf("start %s: %s", program, SystemMessage(rc)));
    }
    // The child has not been waited for yet, so its number is still its own here.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // If pidfd_open failed, pidfd is -1 and Child falls back to calls by process number.
    return std::make_unique<Child>(pid, pidfd);
  }

  void DrainInput(std::function<void(core::Status)> done) override {
    // The reader touches nothing of this object, so it may outlive any caller.
    std::thread([done = std::move(done)] { done(ReadInputToEnd()); }).detach();
  }

 private:
  static core::Status ReadInputToEnd() {
    std::array<char, 4096> buf;
    for (;;) {
      // The input is read and thrown away until end of file; any error other than EINTR ends the
      // loop.
      const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
      if (n == 0) return core::Ok();
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        return std::unexpected(core::Error("read standard input: " + SystemMessage(errno)));
    }
  }
};

}  // namespace

// The architecture comes from the QUORVEX_UPDATE_ARCH build macro.
BuildTarget ThisBuild() { return {.os = "linux", .arch = QUORVEX_UPDATE_ARCH}; }

Handover& SystemHandover() {
  static LinuxHandover handover;
  return handover;
}

}  // namespace quorvex::platform
