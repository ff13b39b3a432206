/*
 * Opens a terminal window on Linux: Open walks the candidate terminal names in order, takes the
 * first one FindOnPath finds, and starts it with the arguments built for that name. Start spawns
 * it in a new session with its standard streams on /dev/null and leaves a detached thread to reap
 * it.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/format.h"

extern char** environ;

namespace quorvex::platform {

namespace {

// The first executable of that name in the process's own PATH (absolute entries only).
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Relative and empty entries are skipped; a candidate must be a regular executable file, so a
    // directory with the execute bit does not match.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    // The last entry has no colon after it, so the search ends once that entry has been tried.
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

class SpawnGuard {
 public:
  SpawnGuard() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnGuard() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

class LinuxTerminals final : public Terminals {
 public:
  core::Status Open(const TerminalLaunch& launch) override {
    for (const std::string& name : linux_terminal::Candidates()) {
      const std::string program = FindOnPath(name);
      if (program.empty()) continue;
      return Start(program, linux_terminal::Args(name, launch), launch);
    }
    return std::unexpected(core::Error("找不到可以打开的终端程序"));
  }

 private:
  // The terminal runs in a session of its own with no standard streams of ours, and is
  // waited for by its own pid so that it never lingers as a zombie.
  static core::Status Start(const std::string& program, const std::vector<std::string>& args,
                            const TerminalLaunch& launch) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // With launch.env set, the terminal gets exactly those variables, which may be none; without
    // it, this process's environment is inherited.
    std::vector<std::string> env = launch.env.value_or(std::vector<std::string>{});
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    SpawnGuard spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error duplicates the /dev/null opened as standard output.
    posix_spawn_file_actions_adddup2(&spawn.actions, 1, 2);
    if (!launch.dir.empty()) {
      // The chdir action runs in the child before exec, so this process's own folder is untouched.
      posix_spawn_file_actions_addchdir_np(&spawn.actions, launch.dir.c_str());
    }
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, cargv.data(),
                                launch.env ? cenv.data() : environ);
    // posix_spawn returns its error number rather than setting errno.
    if (err != 0) return std::unexpected(core::Errorf("%s: %s", program, std::strerror(err)));
    // The thread waits only for this pid, retrying when a signal interrupts the wait.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return core::Ok();
  }
};

}  // namespace

Terminals& SystemTerminals() {
  static auto* terminals = new LinuxTerminals();
  return *terminals;
}

}  // namespace quorvex::platform
