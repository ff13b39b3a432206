// The kit every client adapter is built from: what an adapter reaches the machine through
// (handed to its constructor, so that a test can point it at a temporary home, a fake
// environment, tools on a test PATH and a relay on 127.0.0.1), and the base that holds it with
// the `Home` every adapter has. The helpers adapters share are in "agents/util.h",
// "agents/json_ownership.h" and "agents/provider_json.h".
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "agents/agent.h"
#include "agents/version_memory.h"
#include "core/clock.h"
#include "core/error.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "proc/proc.h"

namespace quorvex::agents {

struct Deps {
  const platform::Environment& env;
  const platform::Folders& folders;
  // Finds a client's command-line tool and runs it.
  proc::Tools& tools;
  core::Clock& clock;
  // For what an adapter asks of files beyond reading and editing them (which the editing engine
  // does through the process's file system).
  platform::FileSystem& fs;
  // The relay API origin written into client files; its host makes a client "ours".
  std::string relayOrigin;
  // Where the tools' version runs are remembered; none: every detection runs them.
  std::shared_ptr<VersionMemory> versions;

  // The real machine and the built-in relay origin.
  static Deps System();
};

class Adapter : public Agent {
 public:
  explicit Adapter(Deps deps) : deps_(std::move(deps)) {}

  // Stands in for the user's home folder when set (a test root); the adapter then ignores the
  // client's environment variables that would move its files.
  std::string Home;

 protected:
  const Deps& deps() const { return deps_; }
  // `Home` when set, else the user's home folder; "找不到用户主目录" when neither is known.
  core::Result<std::filesystem::path> home() const;
  // home(), also refused ("找不到用户主目录") when relative: files under it would land in this
  // program's working folder.
  core::Result<std::filesystem::path> absoluteHome() const;
  // The program's data directory, which holds the ownership files.
  core::Result<std::filesystem::path> dataDir() const;

 private:
  Deps deps_;
};

}  // namespace quorvex::agents
