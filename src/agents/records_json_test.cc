/*
 * Tests that encode agent records and compare the compact text exactly. They cover member order,
 * members left out, escaping, and secrets kept out. They also check that an import snapshot
 * decodes back to what was written, and that members of the wrong kind are refused.
 */
#include "agents/records_json.h"

#include <gtest/gtest.h>

#include "json/decode.h"

namespace quorvex::agents {
namespace {

// A failed encode is reported with its error text. It returns "", so the comparison that follows
// fails as well.
std::string Encoded(const Members& members) {
  auto text = EncodeRecord(members);
  EXPECT_TRUE(text.has_value()) << text.error().Text();
  return text.value_or("");
}

TEST(RecordsJSONTest, WritesMembersInDeclarationOrderAndKeepsSecretsOut) {
  const Detection d{.Installed = true,
                    .Version = "0.46.0",
                    .Path = "/home/u/.local/bin/codex",
                    .Method = "native",
                    .Desktop = "?",
                    .DesktopPath = "/apps/Codex.exe",
                    .Config = "/home/u/.codex/config.toml"};
  // DesktopPath is set on the record but does not appear in the expected text.
  EXPECT_EQ(Encoded(DetectionMembers(d)),
            R"({"installed":true,"version":"0.46.0","path":"/home/u/.local/bin/codex",)"
            R"("method":"native","desktop":"?","config":"/home/u/.codex/config.toml"})");

  const Status s{.State = "ours",
                 .BaseURL = "https://api.quorvex.example/v1",
                 .Model = "gpt-5",
                 .Key = "sk-secret",
                 .KeyUnavailable = true};
  // Key and KeyUnavailable do not appear.
  EXPECT_EQ(Encoded(StatusMembers(s)),
            R"({"state":"ours","baseURL":"https://api.quorvex.example/v1","model":"gpt-5"})");

  EXPECT_EQ(Encoded(ModelConflictMembers({.Model = "m", .Revision = "ab"})),
            R"({"model":"m","revision":"ab"})");
  EXPECT_EQ(Encoded(ModelConflictMembers({.Model = "m", .Revision = "ab", .Replaced = true})),
            R"({"model":"m","revision":"ab","replaced":true})");
}

TEST(RecordsJSONTest, RecordsNestInsideOtherValuesWithTheirOrder) {
  auto inner = OrderedObject(StatusMembers({.State = "none"}));
  ASSERT_TRUE(inner.has_value());
  auto outer = EncodeRecord({{"z", 1}, {"status", *inner}, {"a", "<&>"}});
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(*outer, R"({"z":1,"status":{"state":"none","baseURL":"","model":""},)"
                    R"("a":"\u003c\u0026\u003e"})");
}

const ImportSnapshot kSnapshot{
    .KeyID = 9007199254740993,
    .GroupID = 7,
    .Group = "默认",
    .Only = "codex",
    .SingleModel = "",
    .HasCodex = true,
    .ModelsHash = "abc",
    .Models =
        std::vector<catalog::Model>{
            {.id = "gpt-5", .name = "GPT-5", .contextWindow = 400000, .image = true}},
    .Plain = std::vector<catalog::Model>{},
};

TEST(ImportSnapshotJSONTest, WritesNullForNoGroupAndNoListAndLeavesOutNoSingleModel) {
  EXPECT_EQ(Encoded(ImportSnapshotMembers(kSnapshot)),
            R"({"keyId":9007199254740993,"groupId":7,"group":"默认","only":"codex",)"
            R"("hasCodex":true,"modelsHash":"abc","models":[{"id":"gpt-5","name":"GPT-5",)"
            R"("contextWindow":400000,"image":true}],"plain":[]})");
  ImportSnapshot bare;
  bare.SingleModel = "glm-4.6";
  EXPECT_EQ(Encoded(ImportSnapshotMembers(bare)),
            R"({"keyId":0,"groupId":null,"group":"","only":"","singleModel":"glm-4.6",)"
            R"("hasCodex":false,"modelsHash":"","models":null,"plain":null})");
}

TEST(ImportSnapshotJSONTest, ReadsBackWhatItWrote) {
  // The second snapshot has no group and no lists, so its null members must decode back to absent
  // values.
  for (ImportSnapshot want : {kSnapshot, ImportSnapshot{.SingleModel = "m"}}) {
    auto value = json::Decode(Encoded(ImportSnapshotMembers(want)));
    ASSERT_TRUE(value.has_value());
    auto got = DecodeImportSnapshot(*value);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, want);
  }
}

TEST(ImportSnapshotJSONTest, RefusesMembersOfTheWrongKind) {
  // Each text is valid JSON with one wrong kind: a top-level list, a string or fractional key, a
  // boolean group, a numeric "only", a string flag, an object for a list, and a number or null as
  // a list item.
  const std::vector<std::string> bad = {
      R"([])",
      R"({"keyId":"7"})",
      R"({"keyId":1.5})",
      R"({"groupId":true})",
      R"({"only":3})",
      R"({"hasCodex":"yes"})",
      R"({"models":{}})",
      R"({"plain":[1]})",
      R"({"plain":[null]})",
      R"({"models":[{"id":2}]})",
  };
  for (const std::string& text : bad) {
    auto value = json::Decode(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_FALSE(DecodeImportSnapshot(*value).has_value()) << text;
  }
}

}  // namespace
}  // namespace quorvex::agents
