#include "platform/process_table.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <system_error>

#include "core/format.h"
#include "platform/fs.h"

namespace quorvex::platform {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, in file-time units.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;

std::string SystemMessage(int err) { return std::generic_category().message(err); }

std::string ProcPath(std::uint32_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::string ReadLink(const std::string& path) {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n <= 0) return "";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string ReadText(const std::string& path) { return Fs().ReadFile(path).value_or(""); }

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces and
// parentheses: field 3 (state) is the first.
std::vector<std::string> StatFields(std::uint32_t pid) {
  const std::string stat = ReadText(ProcPath(pid, "stat"));
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The executable's file name, or the kernel's command name when the link cannot be read (the
// process of another user).
std::string ExeName(std::uint32_t pid) {
  const std::string exe = ReadLink(ProcPath(pid, "exe"));
  if (!exe.empty()) return exe.substr(exe.rfind('/') + 1);
  std::string comm = ReadText(ProcPath(pid, "comm"));
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

std::optional<std::uint64_t> BootTimeSeconds() {
  std::istringstream stat(ReadText("/proc/stat"));
  for (std::string line; std::getline(stat, line);) {
    if (line.starts_with("btime ")) return ParseUnsigned(line.substr(6));
  }
  return std::nullopt;
}

// The boot id without its line end; "" when it cannot be read.
std::string BootId() {
  std::string id = ReadText("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

class ProcSnapshot final : public ProcessSnapshot {
 public:
  explicit ProcSnapshot(DIR* dir) : dir_(dir) {}
  ~ProcSnapshot() override { ::closedir(dir_); }

  core::Result<ProcessEntry> Next() override {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (!entry) {
        if (errno != 0) {
          return std::unexpected(core::Errorf("read /proc: %s", SystemMessage(errno)));
        }
        return std::unexpected(ErrNoMoreProcesses);
      }
      const auto pid = ParseUnsigned(entry->d_name);
      if (!pid || *pid == 0 || *pid > UINT32_MAX) continue;
      const auto fields = StatFields(static_cast<std::uint32_t>(*pid));
      // A process that ended since the folder was listed is no entry.
      if (fields.size() < 2) continue;
      const auto parent = ParseUnsigned(fields[1]);
      return ProcessEntry{.pid = static_cast<std::uint32_t>(*pid),
                          .parent = static_cast<std::uint32_t>(parent.value_or(0)),
                          .exeName = ExeName(static_cast<std::uint32_t>(*pid))};
    }
  }

 private:
  DIR* dir_;
};

// A process held through a pidfd. Facts are read from /proc by id and then checked against the
// pidfd: while the process the pidfd names still exists, its id cannot have been reused, so what
// was read is its own.
class PidfdProcess final : public OpenProcess {
 public:
  PidfdProcess(std::uint32_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~PidfdProcess() override { ::close(fd_); }

  std::string ImagePath() override {
    std::string image = ReadLink(ProcPath(pid_, "exe"));
    return Exists() ? image : "";
  }
  std::string AppUserModelId() override { return ""; }
  std::string PackageFamilyName() override { return ""; }

  core::Result<std::uint64_t> CreationTime() override {
    const auto ticks = StartTicks();
    const auto boot = BootTimeSeconds();
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || perSecond <= 0 || !Exists()) {
      return std::unexpected(core::Errorf("creation time of process %d: not readable", pid_));
    }
    return kUnixEpochFileTime + *boot * 10'000'000ULL +
           *ticks * 10'000'000ULL / static_cast<std::uint64_t>(perSecond);
  }

  core::Result<ProcessStart> StartIdentity() override {
    const auto ticks = StartTicks();
    std::string boot = BootId();
    if (!ticks || boot.empty() || !Exists()) {
      return std::unexpected(core::Errorf("start of process %d: not readable", pid_));
    }
    return ProcessStart{.bootId = std::move(boot), .startTicks = *ticks};
  }

  bool Running() override {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 0) == 0;
  }

  // Linux has no exit code to impose on another process; it is killed outright.
  core::Status Terminate(std::uint32_t) override { return Signal(SIGKILL, "terminate"); }

  // A polite close is the termination request every toolkit's main loop handles.
  core::Status AskToClose(const core::Context& ctx) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    return Signal(SIGTERM, "close");
  }

 private:
  // starttime is field 22 of the stat line: clock ticks after boot.
  std::optional<std::uint64_t> StartTicks() const {
    const auto fields = StatFields(pid_);
    return fields.size() > 19 ? ParseUnsigned(fields[19]) : std::nullopt;
  }
  bool Exists() const { return ::syscall(SYS_pidfd_send_signal, fd_, 0, nullptr, 0) == 0; }
  core::Status Signal(int signal, const char* op) {
    if (::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) != 0) {
      return std::unexpected(core::Errorf("%s process %d: %s", op, pid_, SystemMessage(errno)));
    }
    return core::Ok();
  }

  std::uint32_t pid_;
  int fd_;
};

// The session of a process is its user: a desktop application started from the menu runs in
// another Unix session than ours, but it belongs to the same signed-in user.
class ProcTable final : public ProcessTable {
 public:
  core::Result<std::uint32_t> CurrentSessionId() override { return ::getuid(); }

  core::Result<std::uint32_t> SessionId(std::uint32_t pid) override {
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) {
      return std::unexpected(core::Errorf("session of process %d: %s", pid, SystemMessage(errno)));
    }
    return info.st_uid;
  }

  core::Result<std::unique_ptr<ProcessSnapshot>> Snapshot() override {
    DIR* dir = ::opendir("/proc");
    if (!dir) return std::unexpected(core::Errorf("open /proc: %s", SystemMessage(errno)));
    return std::make_unique<ProcSnapshot>(dir);
  }

  core::Result<std::unique_ptr<OpenProcess>> Open(std::uint32_t pid, ProcessAccess) override {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
      return std::unexpected(ErrProcessGone);
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
      if (errno == ESRCH) return std::unexpected(ErrProcessGone);
      return std::unexpected(core::Errorf("open process %d: %s", pid, SystemMessage(errno)));
    }
    return std::make_unique<PidfdProcess>(pid, fd);
  }
};

}  // namespace

ProcessTable& SystemProcessTable() {
  static auto* table = new ProcTable();
  return *table;
}

}  // namespace quorvex::platform
