#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/path.h"
#include "json/encode.h"
#include "plan/plan.h"
#include "services/connect_testing.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testing::ConnectBed;
using testsupport::WriteFileOrDie;

// A start that only lists still removes what a crash left: a backup entry begun and never
// finished, and a launcher an uninstall had staged and not yet deleted.
TEST(AgentsStartTest, TheStartRemovesWhatACrashLeft) {
  ConnectBed bed;
  const fs::path begun = bed.bed.DataDir() / "backups/codex/.20240501-100000.000000-abcdef.new";
  const fs::path staged = bed.dir / "home/.local/bin/.quorvex-uninstall-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  WriteFileOrDie(begun / "0.bin", "sealed");
  WriteFileOrDie(staged, "codex");
  WriteFileOrDie(bed.dir / "home/.local/bin/codex", "codex");

  bed.agents->Start();
  EXPECT_FALSE(fs::exists(begun));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::exists(bed.dir / "home/.local/bin/codex"));
}

// An import cut short by a crash (its first file written, its second not yet) is undone by the
// next start, which tells the page once.
TEST(AgentsStartTest, TheStartUndoesAnApplyCutShortAndSaysSoOnce) {
  ConnectBed bed;
  const fs::path config = bed.dir / "home/.codex/config.toml";
  const fs::path auth = bed.dir / "home/.codex/auth.json";
  WriteFileOrDie(config, "new");
  WriteFileOrDie(auth, "old auth");
  const backup::Entry entry =
      bed.backups
          ->Save("codex", "import",
                 {{.Path = core::Utf8(config), .Existed = true, .Data = "old"},
                  {.Path = core::Utf8(auth), .Existed = true, .Data = "old auth"}})
          .value();
  const fs::path data = bed.bed.DataDir();
  const auto file = [](const fs::path& path, std::string_view before, std::string_view after) {
    return json::Object{
        {"path", core::Utf8(path)}, {"old", plan::Hash(before)}, {"new", plan::Hash(after)}};
  };
  const json::Object journal{
      {"clients",
       json::Array{json::Object{{"agent", "codex"},
                                {"backup", entry.ID},
                                {"files", json::Array{file(config, "old", "new"),
                                                      file(auth, "old auth", "new auth")}}}}}};
  WriteFileOrDie(data / "unfinished-apply.json", json::Encode(journal).value());

  bed.agents->Start();
  EXPECT_EQ(testsupport::ReadFileOrDie(config), "old");
  EXPECT_FALSE(fs::exists(data / "unfinished-apply.json"));
  const std::string told = bed.Text("RecoveredImports");
  EXPECT_THAT(told, ::testing::StartsWith(R"({"agents":[")"));
  EXPECT_THAT(told, ::testing::EndsWith(R"("],"kept":[]})"));
  EXPECT_EQ(bed.Text("RecoveredImports"), "{}");
}

}  // namespace
}  // namespace quorvex::services
