// The default Hermes home with what its clean-up looks at, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/path.h"
#include "crypto/sha256.h"
#include "uninstall/testbed.h"

namespace quorvex::uninstall::testing {

// Free space as the test says it is.
class ScriptedSpace final : public platform::Directories {
 public:
  std::vector<std::optional<std::uint64_t>> answers;
  core::Result<std::unique_ptr<platform::Directory>> Open(const fs::path& path) override {
    return platform::SystemDirectories().Open(path);
  }
  std::optional<std::uint64_t> FreeBytes(const fs::path&) override {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// The default Hermes home of this system with one installation, its caches and the command.
class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Make(Command(), "hermes");
    fs::create_directories(home_ / "hermes-agent");
    Make(home_ / "installs" / core::PathFromUtf8(Key()) / "facts.json", "{}", false);
    Make(home_ / "tools/uv/uv", std::string(1000, 'u'));
    Make(home_ / "tools/uv/lib/x", std::string(24, 'x'));
    Make(home_ / "cache/pip/wheel", std::string(500, 'w'));
  }
  fs::path Command() const { return home_ / "bin" / core::PathFromUtf8("hermes" + Exe()); }
  // This installation's folder under "installs".
  std::string Key() const { return crypto::Sha256Hex(Text(home_ / "hermes-agent")); }
  Removal Plan() { return bed.U().Plan("hermes", Text(Command()), Text(home_ / "config.yaml")); }
  static std::vector<std::string> Paths(const HermesCleanup& c) {
    std::vector<std::string> out;
    for (const CleanupDirectory& d : c.Directories) out.push_back(d.Path);
    return out;
  }

  ScriptedSpace space_;
  Bed bed{install::SystemHost(), space_};
  fs::path home_ = core::PathFromUtf8(bed.U().DefaultHermesCleanupHome()).make_preferred();
  core::Context ctx_ = core::Context::Background();
};

}  // namespace quorvex::uninstall::testing
