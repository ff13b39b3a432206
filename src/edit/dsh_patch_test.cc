/*
 * Tests reading, looking up, editing and saving patch files. Each test parses or reads a text,
 * finds entries with Entry, edits their config with DSHSet and marks items in `changed`, then
 * calls Save and compares the saved bytes exactly, often also as parsed data. MustParse and
 * MustEntry turn errors into test failures. SetConfig edits and marks in one call, SaveEdited
 * makes a round trip through a temporary file, and Lines cuts out line ranges that a rewrite must
 * have left alone.
 */
#include "edit/dsh_patch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testsupport/temp_dir.h"
#include "testsupport/yaml_data.h"

namespace quorvex::edit {
namespace {

using testsupport::CanonicalJSON;
using testsupport::LibyamlFirstJSON;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// Reads in binary mode, so CR LF ends and byte-order marks arrive unchanged; a file that cannot be
// opened yields an empty text.
std::string Testdata(std::string_view name) {
  std::ifstream in(std::string(QUORVEX_DSH_TESTDATA) + "/" + std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

DSHPatch MustParse(std::string_view text) {
  auto patch = ParseDSHPatch(text);
  EXPECT_TRUE(patch.has_value()) << core::ErrorText(patch);
  // After a recorded failure a default DSHPatch is returned so the test can go on; its root is
  // null.
  return patch ? std::move(*patch) : DSHPatch{};
}

// The item of `id`, failing the test when it is missing.
DSHEntry MustEntry(DSHPatch& patch, std::string_view id, bool create = false) {
  auto e = patch.Entry(id, create);
  EXPECT_TRUE(e.has_value()) << core::ErrorText(e);
  EXPECT_TRUE(e && e->item) << "no entry " << id;
  // When Entry failed, value_or gives two null nodes.
  return e.value_or(DSHEntry{});
}

// Sets config.<key> of the entry and marks it for rewriting.
void SetConfig(DSHPatch& patch, std::string_view id, std::string_view key, json::Value value) {
  DSHEntry e = MustEntry(patch, id);
  // A fatal assertion here returns only from this helper, not from the calling test.
  ASSERT_TRUE(e.config);
  ASSERT_TRUE(DSHSet(*e.config, key, value).has_value());
  // False asks for a rewrite, not a removal; an unmarked item keeps its old lines even though its
  // nodes were edited.
  patch.changed[e.item] = false;
}

// Writes `text`, edits it with `edit` and returns what was saved.
template <class Edit>
std::string SaveEdited(std::string_view text, Edit edit) {
  TempDir dir;
  auto path = dir / "cordis.patch.yml";
  WriteFileOrDie(path, text);
  // Goes through ReadDSHPatch, the file layer, rather than parsing the text directly.
  auto patch = ReadDSHPatch(path);
  EXPECT_TRUE(patch.has_value()) << core::ErrorText(patch);
  if (!patch) return {};
  edit(*patch);
  auto saved = patch->Save(path);
  EXPECT_TRUE(saved.has_value()) << core::ErrorText(saved);
  // The file's bytes after Save, so a save that wrote nothing reads back as the original text.
  return ReadFileOrDie(path);
}

// The lines of `text` in [from, to) by number from 0.
std::string Lines(std::string_view text, std::size_t from, std::size_t to) {
  std::string out;
  std::size_t line = 0;
  // The loop stops once `to` lines are taken, and a last line without '\n' still counts: "a\nb"
  // from 1 to 2 gives "b".
  for (std::size_t i = 0; i < text.size() && line < to;) {
    std::size_t end = text.find('\n', i);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (line >= from) out.append(text.substr(i, end - i));
    i = end;
    ++line;
  }
  return out;
}

TEST(DSHPatchTest, ParsingTellsListsFromEverythingElse) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    std::size_t items;
  } cases[] = {
      {"empty file", "", true, 0},
      {"comments only", "# nothing yet\n\n", true, 0},
      {"byte-order mark and empty list", "\xEF\xBB\xBF[]\n", true, 0},
      {"two items", "- id: a\n- id: b\n", true, 2},
      {"mapping root", "id: a\nconfig: {}\n", false, 0},
      {"scalar root", "just text\n", false, 0},
      {"two documents", "- id: a\n---\n- id: b\n", false, 0},
      {"later syntax error", "- id: a\n---\n[unclosed\n", false, 0},
      {"syntax error", "- id: [a\n", false, 0},
      {"document marker only", "---\n", false, 0},
  };
  // Every refusal is the same ErrDSHNotList error with the same text, whatever the cause. Accepted
  // texts keep `raw` byte for byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patch = ParseDSHPatch(c.text);
    ASSERT_EQ(patch.has_value(), c.ok) << core::ErrorText(patch);
    // "---" alone is refused while a comments-only text is accepted: the first holds a document
    // whose root is not a list, the second holds no document.
    if (!c.ok) {
      EXPECT_TRUE(patch.error().Is(ErrDSHNotList));
      EXPECT_EQ(patch.error().Text(), "DeepSeek Harness 补丁必须是有效的单文档 YAML 列表");
      continue;
    }
    EXPECT_EQ(patch->raw, c.text);
    EXPECT_EQ(patch->root->content.size(), c.items);
  }
}

TEST(DSHPatchTest, EntriesAreFoundByExactStringID) {
  DSHPatch patch = MustParse(
      "- id: agent-default-model\n  config: {model: first}\n"
      "- id: 42\n  config: {}\n"
      "- id: Tools\n  config: {}\n"
      "- just a scalar\n"
      "- id: plain\n"
      "- id: agent-default-model\n  config: {model: second}\n"
      "- id: twice\n- id: twice\n"
      "- id: flat\n  config: [a]\n");
  // Two items carry this id; the later one, with model "second", is the one returned.
  DSHEntry last = MustEntry(patch, "agent-default-model");
  EXPECT_EQ(DSHValue(DSHGet(last.config, "model")), "second");

  // 42 is an integer scalar, so DSHValue gives it no text and it never matches the string "42".
  auto number = patch.Entry("42", false);
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(number->item, nullptr) << "a number id is not the text 42";
  // Matching is case-sensitive: "tools" does not find "Tools".
  auto caseOnly = patch.Entry("tools", false);
  ASSERT_TRUE(caseOnly.has_value());
  EXPECT_EQ(caseOnly->item, nullptr);

  // An item without "config" is still found; only its config is null.
  DSHEntry noConfig = MustEntry(patch, "plain");
  EXPECT_EQ(noConfig.config, nullptr);

  // Any id other than agent-default-model that appears twice is refused, and the error text names
  // the id.
  auto twice = patch.Entry("twice", false);
  ASSERT_FALSE(twice.has_value());
  EXPECT_TRUE(twice.error().Is(ErrDSHDuplicate));
  EXPECT_EQ(twice.error().Text(), "DeepSeek Harness 补丁有重复的 twice 条目");

  // A config that is a list is refused even without `create`.
  auto flat = patch.Entry("flat", false);
  ASSERT_FALSE(flat.has_value());
  EXPECT_EQ(flat.error().Text(), "DeepSeek Harness 的 flat 配置必须是 YAML 映射");
}

TEST(DSHPatchTest, HelpersReadAndSetMappings) {
  // The item mapping holds eight nodes, key and value alternating: id, a, n, 5, q, quoted, t, 7.
  DSHPatch patch = MustParse("- id: a\n  n: 5\n  q: 'quoted'\n  t: !!str 7\n");
  yaml::Node* item = patch.root->content[0].get();
  EXPECT_EQ(DSHValue(DSHGet(item, "id")), "a");
  // A plain 5 resolves to an integer, not a "!!str" scalar, so it has no text; the explicit tag on
  // t makes 7 text.
  EXPECT_EQ(DSHValue(DSHGet(item, "n")), "") << "a number is not text";
  EXPECT_EQ(DSHValue(DSHGet(item, "q")), "quoted");
  EXPECT_EQ(DSHValue(DSHGet(item, "t")), "7");
  EXPECT_EQ(DSHGet(item, "missing"), nullptr);
  EXPECT_EQ(DSHGet(nullptr, "id"), nullptr);
  EXPECT_EQ(DSHGet(DSHGet(item, "id"), "x"), nullptr) << "a scalar has no keys";
  EXPECT_EQ(DSHValue(nullptr), "");

  // Traced: n's value is replaced in place (index 3 becomes "6"), removing q leaves six nodes,
  // removing the missing key changes nothing, and "new" is appended at index 6, making eight.
  ASSERT_TRUE(DSHSet(*item, "n", json::Value(6)).has_value());
  ASSERT_TRUE(DSHSet(*item, "q", std::nullopt).has_value());
  ASSERT_TRUE(DSHSet(*item, "missing", std::nullopt).has_value());
  ASSERT_TRUE(DSHSet(*item, "new", json::Value("v")).has_value());
  ASSERT_EQ(item->content.size(), 8u);
  EXPECT_EQ(item->content[2]->value, "n");
  EXPECT_EQ(item->content[3]->value, "6");
  EXPECT_EQ(item->content[4]->value, "t");
  EXPECT_EQ(item->content[6]->value, "new");
  // A JSON string becomes a string scalar tagged "!!str".
  EXPECT_EQ(item->content[6]->tag, yaml::kStrTag);
}

// Nothing is marked or added, so Save writes nothing, not even a new file at an unused path.
// Looking up an entry is not a change.
TEST(DSHPatchTest, SavingWithoutChangesWritesNothing) {
  TempDir dir;
  auto path = dir / "absent.yml";
  // Unusual formatting that a rewrite would not reproduce.
  DSHPatch patch = MustParse("-   id:    a\r\n-  id: b   \n");
  ASSERT_TRUE(MustEntry(patch, "a").item);
  ASSERT_TRUE(patch.Save(path).has_value());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// model is set and reasoningEffort removed on one entry; the other entries must read back as the
// same data.
TEST(DSHPatchTest, EditingOneItemLeavesEveryOtherByte) {
  const std::string original = Testdata("patch.yml");
  std::string saved = SaveEdited(original, [](DSHPatch& p) {
    SetConfig(p, "agent-default-model", "model", "gpt-5");
    DSHEntry e = MustEntry(p, "agent-default-model");
    ASSERT_TRUE(DSHSet(*e.config, "reasoningEffort", std::nullopt).has_value());
  });
  // Lines 0-11 (header and the first entry with the comment line above the edited one) and
  // 18-end (the blank line after it and the lone-dash entry) are untouched.
  EXPECT_EQ(Lines(saved, 0, 12), Lines(original, 0, 12));
  EXPECT_EQ(Lines(saved, 16, 100), Lines(original, 17, 100));
  // The remaining keys keep their file order, and the comment after model's old value stays after
  // its new one.
  EXPECT_EQ(Lines(saved, 12, 16),
            "- id: agent-default-model\n"
            "  config:\n"
            "    provider: local\n"
            "    model: gpt-5     # fast enough\n");
  EXPECT_EQ(LibyamlFirstJSON(saved), CanonicalJSON(R"([
      {"id": "llm-pi-ai", "config": {"providers": {"local": {"api": "openai-completions",
        "baseURL": "http://127.0.0.1:8080/v1", "models": [{"id": "llama-3", "name": "Llama 3"}]}}}},
      {"id": "agent-default-model", "config": {"provider": "local", "model": "gpt-5"}},
      {"id": "ui-theme", "disabled": true, "config": {"dark": "yes", "font": "Fira Code"}}])"));
}

// The new nested map is written in block style under a block config, each level two spaces deeper;
// the list item "- m" sits two spaces under "models".
TEST(DSHPatchTest, NewKeysOfAnEditedItemAreIndentedByTwo) {
  std::string saved = SaveEdited("# mine\n- id: a\n  config:\n    x: 1\n", [](DSHPatch& p) {
    SetConfig(p, "a", "providers",
              json::Value(json::Object{{"quorvex", json::Object{{"api", "openai-responses"},
                                                                {"models", json::Array{"m"}}}}}));
  });
  EXPECT_EQ(saved,
            "# mine\n- id: a\n  config:\n    x: 1\n    providers:\n      quorvex:\n"
            "        api: openai-responses\n        models:\n          - m\n");
}

// Comment and blank lines between two rewritten items appear once, not once per item; each config
// stays a flow mapping after its value changes.
TEST(DSHPatchTest, CommentsAroundAnEditedItemAreWrittenOnce) {
  const std::string original =
      "- id: a\n  config: {v: 1}\n# about a\n\n# about b\n- id: b\n  config: {v: 1}\n# last\n";
  std::string saved = SaveEdited(original, [](DSHPatch& p) {
    SetConfig(p, "a", "v", 2);
    SetConfig(p, "b", "v", 2);
  });
  EXPECT_EQ(saved,
            "- id: a\n  config: {v: 2}\n# about a\n\n# about b\n- id: b\n  config: {v: 2}\n"
            "# last\n");
}

// CR LF ends and the mark are kept. A text without a final line end gains one, because the
// rewritten item ends with a line end.
TEST(DSHPatchTest, LineEndsAndByteOrderMarkAreKept) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"CR LF with a mark", "\xEF\xBB\xBF# top\r\n- id: a\r\n  config: {v: 1}\r\n",
       "\xEF\xBB\xBF# top\r\n- id: a\r\n  config: {v: 2}\r\n"},
      {"LF", "# top\n- id: a\n  config: {v: 1}\n", "# top\n- id: a\n  config: {v: 2}\n"},
      {"LF without a final one", "- id: a\n  config: {v: 1}", "- id: a\n  config: {v: 2}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SaveEdited(c.text, [](DSHPatch& p) { SetConfig(p, "a", "v", 2); }), c.want);
    // A patch parsed from bytes keeps the mark itself.
    DSHPatch patch = MustParse(c.text);
    SetConfig(patch, "a", "v", 2);
    TempDir dir;
    ASSERT_TRUE(patch.Save(dir / "p.yml").has_value());
    EXPECT_EQ(ReadFileOrDie(dir / "p.yml"), c.want);
  }
}

// Removing the only item leaves "[]" where the items were, before "...", so the file still reads
// as an empty list. Neighbouring comments and blank lines stay.
TEST(DSHPatchTest, DeletingLeavesTheLinesAroundAndAnEmptyList) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
    std::string data;
  } cases[] = {
      {"the only item", "# header\n- id: a\n  config: {}\n# after\n...\n# tail\n",
       "# header\n# after\n[]\n...\n# tail\n", "[]"},
      {"one of two", "- id: a\n  config: {}\n\n- id: b\n", "\n- id: b\n", R"([{"id":"b"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string saved =
        SaveEdited(c.text, [](DSHPatch& p) { p.changed[MustEntry(p, "a").item] = true; });
    EXPECT_EQ(saved, c.want);
    EXPECT_EQ(LibyamlFirstJSON(saved), CanonicalJSON(c.data));
  }
}

TEST(DSHPatchTest, TemplateWithTwoAddedItemsMatchesTheGoldenFile) {
  std::string saved = SaveEdited(Testdata("template.yml"), [](DSHPatch& p) {
    // With `create` both entries are made on the template; providers is first set to an empty map,
    // then its quorvex key is set through DSHGet.
    DSHEntry routes = MustEntry(p, "llm-pi-ai", true);
    ASSERT_TRUE(routes.config);
    ASSERT_TRUE(DSHSet(*routes.config, "providers", json::Value(json::Object{})).has_value());
    ASSERT_TRUE(DSHSet(*DSHGet(routes.config, "providers"), "quorvex",
                       json::Value(json::Object{{"displayName", "Quorvex · Responses"},
                                                {"streamIdleTimeoutMs", 600000}}))
                    .has_value());
    DSHEntry def = MustEntry(p, "agent-default-model", true);
    ASSERT_TRUE(DSHSet(*def.config, "provider", json::Value("quorvex")).has_value());
    ASSERT_TRUE(DSHSet(*def.config, "model", json::Value("gpt-5")).has_value());
    // Made once: asking again finds the new item.
    EXPECT_EQ(MustEntry(p, "llm-pi-ai", true).item, routes.item);
  });
  EXPECT_EQ(saved, Testdata("template_two_entries.yml"));
  EXPECT_EQ(LibyamlFirstJSON(saved), CanonicalJSON(R"([
      {"id": "llm-pi-ai", "config": {"providers": {"quorvex": {
        "displayName": "Quorvex · Responses", "streamIdleTimeoutMs": 600000}}}},
      {"id": "agent-default-model", "config": {"provider": "quorvex", "model": "gpt-5"}}])"));
}

// Added items go after the last item but before a "..." end line and the notes after it. A text
// without a document gets them at its end, after a line end is added.
TEST(DSHPatchTest, AddedItemsGoBeforeTheDocumentEnd) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"after items", "- id: a\n...\n# notes\n", "- id: a\n- id: b\n  config: {}\n...\n# notes\n"},
      {"no document", "# only notes", "# only notes\n- id: b\n  config: {}\n"},
      {"empty list with a comment", "# top\n[]  # none yet\n...\n",
       "# top\n# none yet\n- id: b\n  config: {}\n...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string saved = SaveEdited(c.text, [](DSHPatch& p) { MustEntry(p, "b", true); });
    EXPECT_EQ(saved, c.want);
    // The added item reads back with an empty config; the keys appear in sorted order in the JSON
    // text.
    EXPECT_NE(LibyamlFirstJSON(saved).find(R"({"config":{},"id":"b"})"), std::string::npos);
  }
}

TEST(DSHPatchTest, ListsThatCannotBeRewrittenLineByLineAreRefused) {
  struct Case {
    std::string name;
    std::string text;
    const core::Error* error;
  } cases[] = {
      {"indented items", "  - id: a\n    config: {v: 1}\n", &ErrDSHIndented},
      {"indented lone dash", "  -\n    id: a\n    config: {v: 1}\n", &ErrDSHIndented},
      {"flow list", "[{id: a, config: {v: 1}}]\n", &ErrDSHFlowList},
  };
  // Indented and flow lists parse, and their entries can be edited in memory; only Save refuses
  // them, each with its own error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "p.yml";
    WriteFileOrDie(path, c.text);
    auto patch = ReadDSHPatch(path);
    ASSERT_TRUE(patch.has_value());
    SetConfig(*patch, "a", "v", 2);  // found and edited in memory all the same
    auto saved = patch->Save(path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().Is(*c.error)) << saved.error().Text();
    // A refused save leaves the file's bytes as they were.
    EXPECT_EQ(ReadFileOrDie(path), c.text);
  }
  EXPECT_EQ(ErrDSHIndented.Text(), "暂时无法修改此 DeepSeek Harness 补丁的缩进格式");
  EXPECT_EQ(ErrDSHFlowList.Text(), "请先将 DeepSeek Harness 补丁转换成按行排列的 YAML 列表");
}

// Save parses the rewritten text before writing it and refuses a result that is not one document
// holding a list.
TEST(DSHPatchTest, ARewriteThatWouldNotReadAsAListIsNotWritten) {
  TempDir dir;
  auto path = dir / "p.yml";
  const std::string text = "- id: a\n  config: {}\n";
  WriteFileOrDie(path, text);
  auto patch = ReadDSHPatch(path);
  ASSERT_TRUE(patch.has_value());
  // A second document marker in the kept text after the list ends.
  patch->raw += "...\n--- {}\n";
  // The added item gives Save something to write, so the check of the rewritten text is reached.
  MustEntry(*patch, "b", true);
  auto saved = patch->Save(path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Is(ErrDSHNotList));
  EXPECT_EQ(ReadFileOrDie(path), text);
}

}  // namespace
}  // namespace quorvex::edit
