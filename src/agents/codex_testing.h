// The Codex adapter on the manager's test bed, for the tests that take it end to end: an import
// target with a realistic Codex model list, and what the official restore leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "agents/codex.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "platform/fake/packages.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents::testing {

inline constexpr std::string_view kCodexKey = "sk-relay-e2e-0123456789abcdef";
inline constexpr std::string_view kCodexModel = "gpt-5-codex";

// The gateway's Codex list as received: every member Codex requires of a model.
inline std::string CodexList() {
  return testsupport::ReadFileOrDie(std::filesystem::path(QUORVEX_AGENTS_TESTDATA) /
                                    "codex/codex-list.json");
}

// Whether a preview shows `text` on any line.
inline bool PreviewShows(const Preview& preview, std::string_view text) {
  return std::ranges::any_of(preview.Files, [&](const FilePreview& file) {
    return file.Lines && std::ranges::any_of(*file.Lines, [&](const plan::Line& line) {
             return line.Text.find(text) != std::string::npos;
           });
  });
}

class CodexBed {
 public:
  // The adapter writes `relayOrigin`, or the built-in origin when it is empty.
  explicit CodexBed(std::string relayOrigin = "") {
    if (!relayOrigin.empty()) bed.machine.relayOrigin = std::move(relayOrigin);
    agent = std::make_shared<Codex>(bed.Deps(), noPackages, std::filesystem::path());
  }

  std::filesystem::path Config() const { return plan::Clean(bed.Home() / ".codex/config.toml"); }
  std::filesystem::path Catalog() const {
    return plan::Clean(bed.Home() / ".codex/quorvex-models.json");
  }

  ImportTarget Target(std::string key = std::string(kCodexKey)) const {
    return {.Agent = agent,
            .Import = {.Key = std::move(key),
                       .Model = std::string(kCodexModel),
                       .Catalog = std::make_shared<const catalog::Catalog>(catalog::Catalog{
                           .models = {{.id = std::string(kCodexModel)}}, .codex = CodexList()})},
            .Snapshot = ImportSnapshot{.KeyID = 7, .Group = "default", .HasCodex = true}};
  }

  void ImportAndApply(std::string key = std::string(kCodexKey)) {
    auto batch = bed.manager.PlanImports({Target(std::move(key))});
    ASSERT_TRUE(batch) << batch.error().Text();
    ASSERT_TRUE(bed.manager.Apply(batch->ID));
  }
  void RestoreOfficial() {
    auto official = bed.manager.PlanOfficial(agent);
    ASSERT_TRUE(official) << official.error().Text();
    EXPECT_FALSE(PreviewShows(*official, kCodexKey));
    ASSERT_TRUE(bed.manager.Apply(official->ID));
  }
  // What the official restore leaves of the provider table: everything but the key.
  std::string LeftTable() const {
    return "\n[model_providers.quorvex]\nname = \"Quorvex\"\nbase_url = \"" +
           bed.machine.relayOrigin +
           "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = false\n"
           "http_headers = { \"x-openai-actor-authorization\" = \"quorvex\" }\n";
  }

  TestBed bed;
  platform::fake::FakePackages noPackages;
  std::shared_ptr<Codex> agent;
};

}  // namespace quorvex::agents::testing
