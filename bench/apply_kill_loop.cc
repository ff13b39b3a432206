// A kill -9 loop through imports: a child process imports one key after the other into Codex,
// Claude Code, Hermes (its root and three profiles) and OpenCode as one batch, for ever; the
// parent kills it at a random moment, then starts as the program does (the manager's recovery,
// the backup store's sweep) and looks at every client's files. No client may show two imports:
// each file of a client names the same key, or the client is as before its first import.
// Prints the kills, how many cut an apply short, the clients undone, and any client left with
// two imports (which makes it end with status 1).
//
//   apply_kill_loop [kills, default 200] [--without-recovery]
//
// Without the recovery (the start as it was before the apply kept a journal) the same loop
// shows how often a kill leaves a client half switched.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "agents/claude_code.h"
#include "agents/codex.h"
#include "agents/hermes.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/opencode.h"
#include "crypto/random.h"
#include "platform/fake/packages.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;
using quorvex::testsupport::WriteFileOrDie;

constexpr int kKeys = 8;

std::string KeyNumber(int n) { return "sk-kill-loop-key-" + std::to_string(n); }

// Each round's model is its own too, so that files which hold no key (a configuration that
// names the model and the provider) tell their import apart as well.
std::string ModelNumber(int n) { return "loop-model-" + std::to_string(n); }

agents::Import ImportOf(int n) {
  const std::string model = ModelNumber(n);
  return {.Key = KeyNumber(n),
          .Model = model,
          .Catalog = std::make_shared<const quorvex::catalog::Catalog>(quorvex::catalog::Catalog{
              .models = {{.id = model}}, .codex = R"({"models":[{"slug":")" + model + R"("}]})"})};
}

struct Clients {
  explicit Clients(agents::testing::TestBed& bed)
      : codex(std::make_shared<agents::Codex>(bed.Deps(), none, std::filesystem::path())),
        claude(std::make_shared<agents::ClaudeCode>(bed.Deps())),
        hermes(std::make_shared<agents::Hermes>(bed.Deps())),
        opencode(std::make_shared<agents::OpenCode>(bed.Deps())) {
    const fs::path h = bed.Home() / ".hermes";
    WriteFileOrDie(bed.Home() / ".codex/config.toml", "model = \"mine\"\n");
    WriteFileOrDie(bed.Home() / ".claude/settings.json", "{\"theme\": \"dark\"}\n");
    WriteFileOrDie(h / "config.yaml", "model:\n  default: mine\n");
    for (std::string p : {"work", "lab", "home"}) {
      WriteFileOrDie(h / "profiles" / p / "config.yaml", "model:\n  default: mine\n");
    }
    files = {{"codex", {bed.Home() / ".codex/config.toml", bed.Home() / ".codex/auth.json"}},
             {"claude-code", {bed.Home() / ".claude/settings.json"}},
             {"hermes",
              {h / "config.yaml", h / "profiles/work/config.yaml", h / "profiles/lab/config.yaml",
               h / "profiles/home/config.yaml", h / ".env", h / "profiles/work/.env",
               h / "profiles/lab/.env", h / "profiles/home/.env"}},
             {"opencode",
              {bed.Home() / ".config/opencode/opencode.json",
               bed.Home() / ".local/share/opencode/auth.json"}}};
  }

  std::vector<agents::ImportTarget> Targets(int n) const {
    std::vector<agents::ImportTarget> targets;
    for (const agents::AgentPtr& agent :
         std::vector<agents::AgentPtr>{codex, claude, hermes, opencode}) {
      targets.push_back({.Agent = agent, .Import = ImportOf(n)});
    }
    return targets;
  }

  // The keys of the loop that each client's files name.
  std::map<std::string, std::set<int>> KeysFound() const {
    std::map<std::string, std::set<int>> found;
    for (const auto& [client, paths] : files) {
      for (const fs::path& path : paths) {
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        const std::string text = quorvex::testsupport::ReadFileOrDie(path);
        for (int n = 0; n < kKeys; ++n) {
          if (text.find(KeyNumber(n)) != std::string::npos ||
              text.find("\"" + ModelNumber(n) + "\"") != std::string::npos ||
              text.find(" " + ModelNumber(n) + "\n") != std::string::npos) {
            found[client].insert(n);
          }
        }
      }
    }
    return found;
  }

  quorvex::platform::fake::FakePackages none;
  std::shared_ptr<agents::Codex> codex;
  std::shared_ptr<agents::ClaudeCode> claude;
  std::shared_ptr<agents::Hermes> hermes;
  std::shared_ptr<agents::OpenCode> opencode;
  std::map<std::string, std::vector<fs::path>> files;
};

[[noreturn]] void ImportForEver(agents::testing::TestBed& bed, const Clients& clients) {
  for (int n = 0;; n = (n + 1) % kKeys) {
    auto batch = bed.manager.PlanImports(clients.Targets(n));
    if (!batch) {
      std::fprintf(stderr, "plan: %s\n", batch.error().Text().c_str());
      _exit(2);
    }
    if (auto applied = bed.manager.Apply(batch->ID); !applied) {
      std::fprintf(stderr, "apply: %s\n", applied.error().Text().c_str());
      _exit(2);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 200;
  const bool recover = !(argc > 2 && std::string(argv[2]) == "--without-recovery");
  agents::testing::TestBed bed;
  bed.keys.key = quorvex::crypto::RandomBytes(32);  // the child's key is the parent's
  Clients clients(bed);
  // One import in the open first: a setup fault shows here, not as a child that never imports.
  if (auto batch = bed.manager.PlanImports(clients.Targets(0)); !batch) {
    std::fprintf(stderr, "plan: %s\n", batch.error().Text().c_str());
    return 2;
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> wait(2'000, 400'000);  // microseconds
  int cut = 0, undone = 0, twoImports = 0, failed = 0;
  for (int k = 0; k < kills; ++k) {
    const pid_t child = fork();
    if (child == 0) ImportForEver(bed, clients);
    usleep(wait(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) ++failed;

    // The next start, as a new process would make it.
    auto store = std::make_shared<quorvex::backup::Store>(bed.DataDir() / "backups", bed.keys, 0,
                                                          bed.clock, bed.random);
    agents::Manager next(store, bed.random, bed.clock, bed.env, bed.folders);
    const fs::path journal = bed.DataDir() / "unfinished-apply.json";
    if (fs::exists(journal)) ++cut;
    if (recover) {
      auto recovered = next.Recover();
      if (!recovered) {
        std::fprintf(stderr, "recover: %s\n", recovered.error().Text().c_str());
        ++failed;
      } else if (*recovered) {
        undone += static_cast<int>((*recovered)->Undone.size());
      }
    } else {
      fs::remove(journal);
    }
    store->Sweep();
    for (const auto& [client, keys] : clients.KeysFound()) {
      if (keys.size() > 1) {
        ++twoImports;
        std::fprintf(stderr, "kill %d: %s shows %zu imports\n", k, client.c_str(), keys.size());
      }
    }
  }
  std::printf("clients importing:");
  for (const auto& [client, keys] : clients.KeysFound()) std::printf(" %s", client.c_str());
  std::printf(
      "\nkills %d, applies cut short %d, clients undone %d, clients with two imports %d, "
      "children that failed %d\n",
      kills, cut, undone, twoImports, failed);
  return twoImports == 0 && failed == 0 ? 0 : 1;
}
