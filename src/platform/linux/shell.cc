/*
 * Starts programs and hands targets to the desktop on Linux. An absolute path goes to
 * StartDetached, which double-forks and learns of a failed exec through a close-on-exec pipe. Any
 * other target is given to gio open or xdg-open, which is run through SystemProcesses and waited
 * for. SoftwareCentrePage starts the first software centre on PATH in the same detached way; when
 * there is none, it names an installed package manager in its error.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/format.h"
#include "platform/apps_page.h"
#include "platform/process.h"

extern char** environ;

namespace quorvex::platform {

namespace {

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

// `name` in the first absolute folder of PATH that holds it as an executable; empty when none.
std::filesystem::path FindInPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  const std::string list = path ? path : "";
  std::size_t start = 0;
  // The <= also visits the empty entry after a trailing colon. Example: PATH relative:/opt/bin:
  // tries only /opt/bin, and an unset PATH finds nothing.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::filesystem::path dir = list.substr(start, end - start);
    start = end + 1;
    if (!dir.is_absolute()) continue;
    const auto candidate = dir / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The first of the desktop's openers: GIO's, which hands the URI to the registered handler and
// returns, else the freedesktop script.
std::filesystem::path FindOpener(std::vector<std::string>& args) {
  if (auto gio = FindInPath("gio"); !gio.empty()) {
    // gio needs the open subcommand before the target; xdg-open takes the target alone.
    args.insert(args.begin(), "open");
    return gio;
  }
  return FindInPath("xdg-open");
}

// Starts `program` with `args` in a session of its own, its standard streams on /dev/null, as a
// grandchild that the init process reaps: the shell starts an application and forgets it. The
// exec error comes back through a pipe that closes on a successful exec.
core::Status StartDetached(const std::string& program, const std::vector<std::string>& args = {}) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    return std::unexpected(
        core::Errorf("start %s: %s", program, std::generic_category().message(errno)));
  }
  // Built before fork, so the child allocates nothing before exec.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ::setsid();
    // The intermediate child exits at once, so the parent's wait is short and nothing is left
    // waiting on the grandchild; a failed second fork is reported through the pipe.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int err = errno;
        (void)!::write(pipe[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execve(program.c_str(), argv.data(), environ);
    const int err = errno;
    (void)!::write(pipe[1], &err, sizeof err);
    ::_exit(127);
  }
  const int forkError = child < 0 ? errno : 0;
  ::close(pipe[1]);
  int execError = forkError;
  if (child > 0) {
    // The read then blocks until every write end closes: ours already, the intermediate child's at
    // its exit, and the grandchild's on a successful exec or after it writes its errno.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ssize_t got;
    while ((got = ::read(pipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    // End of file with nothing read means exec succeeded.
    if (got != static_cast<ssize_t>(sizeof execError)) execError = 0;
  }
  ::close(pipe[0]);
  if (execError != 0) {
    return std::unexpected(
        core::Errorf("start %s: %s", program, std::generic_category().message(execError)));
  }
  return core::Ok();
}

class DesktopShell final : public Shell {
 public:
  core::Status Execute(const core::Context& ctx, std::string_view target) override {
    if (auto checked = detail::CheckTarget(ctx, target); !checked) return checked;
    // An absolute path runs as a program with no arguments; anything else, such as a URI, goes to
    // the opener.
    if (std::filesystem::path(target).is_absolute()) return StartDetached(std::string(target));
    return OpenWithHandler(ctx, std::string(target));
  }
  bool TargetsVisibleToOtherUsers() const override { return true; }

 private:
  static core::Status OpenWithHandler(const core::Context& ctx, const std::string& target) {
    // The target is one argument of its own, so it reaches the opener with no shell parsing; the
    // opener gets this process's whole environment.
    ProcessSpec spec{.args = {target}, .env = OwnEnvironment()};
    spec.program = FindOpener(spec.args);
    if (spec.program.empty()) {
      return std::unexpected(core::Errorf("open %s: no desktop opener (gio, xdg-open)", target));
    }
    auto exit = SystemProcesses().Run(ctx, spec);
    if (!exit) return std::unexpected(exit.error());
    if (exit->killedBy) return std::unexpected(*exit->killedBy);
    // A nonzero exit code or death by a signal counts as the opener failing.
    if (exit->signal != 0 || exit->code != 0) {
      return std::unexpected(core::Errorf("open %s: %s failed (exit code %d)", target,
                                          spec.program.filename().string(), exit->code));
    }
    return core::Ok();
  }
};

// The software centres that list what is installed, each opened on that list.
struct SoftwareCentre {
  std::string_view program;
  std::vector<std::string> args;
};

class SoftwareCentrePage final : public AppsPage {
 public:
  core::Status Open(const core::Context& ctx) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    // The first centre present on PATH wins; later ones are not tried.
    const SoftwareCentre centres[] = {{"gnome-software", {"--mode=installed"}},
                                      {"plasma-discover", {"--mode", "Installed"}}};
    for (const SoftwareCentre& centre : centres) {
      const auto program = FindInPath(centre.program);
      // Success means the centre started, not that its page appeared.
      if (!program.empty()) return StartDetached(program.string(), centre.args);
    }
    return std::unexpected(core::Error(NoCentreText()));
  }

 private:
  static std::string NoCentreText() {
    for (std::string_view manager : {"apt", "dnf", "zypper", "pacman"}) {
      if (!FindInPath(manager).empty()) {
        return core::Sprintf(
            "没有找到软件中心（GNOME 软件或 KDE Discover），请用软件包管理器 %s 卸载该应用",
            manager);
      }
    }
    return "没有找到软件中心（GNOME 软件或 KDE Discover），请用系统的软件包管理器卸载该应用";
  }
};

}  // namespace

AppsPage& SystemAppsPage() {
  // Allocated once and never deleted, so the reference stays valid until the process ends.
  static auto* page = new SoftwareCentrePage();
  return *page;
}

Shell& SystemShell() {
  static auto* shell = new DesktopShell();
  return *shell;
}

}  // namespace quorvex::platform
