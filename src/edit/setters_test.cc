/*
 * Tests the setters of the TOML, JSON and YAML files on files in a temporary directory. Each case
 * writes its text, sets one key through the setter that the file's extension selects, and compares
 * the file's bytes afterwards. The cases show that only the value changes, that an equal value
 * written another way changes nothing, and that a list keeps its one-line or multi-line layout.
 */
#include <gtest/gtest.h>

#include "edit/json.h"
#include "edit/toml.h"
#include "edit/yaml.h"
#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

struct Case {
  std::string name;
  std::string file;
  std::string before;
  // A TOML key of a table is "<table>.<key>"; the others are the format's own key paths.
  std::string key;
  json::Value value;
  std::string after;
};

// The setter of the file's format for one key.
core::Status Set(const std::filesystem::path& path, const std::string& key,
                 const json::Value& value) {
  // Any extension other than .json and .yaml is treated as TOML. The first dot splits the table
  // from the key, so "t.k" sets k in table t, and a key with no dot goes to the top level.
  const std::string extension = path.extension().string();
  if (extension == ".json") return SetJSON(path, {{key, value}});
  if (extension == ".yaml") return SetYAML(path, {{key, value}});
  const std::size_t dot = key.find('.');
  if (dot == std::string::npos) return SetTOMLTop(path, {{key, value}});
  return SetTOMLKey(path, key.substr(0, dot), key.substr(dot + 1), value);
}

// Setting a value, in every format, changes the value alone: the line's indentation, the
// spacing around the value and a trailing comment stay; a value equal to the one in the file
// (however it is written there) changes no byte; a list keeps its one-line or multi-line layout.
TEST(Setters, ChangeTheValueAloneAndNothingWhenItIsEqual) {
  const json::Value ab = json::StringList{"a", "b"};
  const json::Value abc = json::StringList{"a", "b", "c"};
  // Equality is by value, not by spelling. 1_000 equals 1000, 'gpt' equals "gpt", and
  // {"b":[1,2],"a":"x"} equals the object built in the other order, so those files keep every
  // byte. Only a changed list is rewritten, in the file's own layout.
  const std::vector<Case> cases = {
      {"TOML top-level key keeps indentation, spacing and comment", "config.toml",
       "  model_provider = \"azure\"   # the company's deployment\n\n[t]\nk = 1\n",
       "model_provider", "openai",
       "  model_provider = \"openai\"   # the company's deployment\n\n[t]\nk = 1\n"},
      {"TOML key of a table keeps indentation and comment", "config.toml",
       "[t]\n  k = 1  # one\r\n", "t.k", 2, "[t]\n  k = 2  # one\r\n"},
      {"TOML equal string in single quotes", "config.toml", "model = 'gpt'  # c\n[t]\n", "model",
       "gpt", "model = 'gpt'  # c\n[t]\n"},
      {"TOML equal integer with underscores, no final line end", "config.toml", "[t]\nport = 1_000",
       "t.port", 1000, "[t]\nport = 1_000"},
      {"JSON member keeps its spacing, comment and comma", "settings.json",
       "{\n    \"model\":   \"a\",   // mine\n  \"b\": 1\n}\n", "model", "b",
       "{\n    \"model\":   \"b\",   // mine\n  \"b\": 1\n}\n"},
      {"JSON equal list written its own way", "settings.json",
       "{\n  \"enabledModels\": [ \"a\",\"b\" ] // two\n}\n", "enabledModels", ab,
       "{\n  \"enabledModels\": [ \"a\",\"b\" ] // two\n}\n"},
      {"JSON equal object laid out its own way", "settings.json",
       "{\n    \"p\": {\"b\": [1,  2], \"a\": \"x\"}\n}\n", "p",
       json::Object{{"a", "x"}, {"b", json::Array{1, 2}}},
       "{\n    \"p\": {\"b\": [1,  2], \"a\": \"x\"}\n}\n"},
      {"JSON list on one line stays on one line", "settings.json",
       "{\n  \"enabledModels\": [\"a\", \"b\"],\n  \"x\": 1\n}\n", "enabledModels", abc,
       "{\n  \"enabledModels\": [\"a\", \"b\", \"c\"],\n  \"x\": 1\n}\n"},
      {"JSON list over several lines stays so", "settings.json",
       "{\n  \"enabledModels\": [\n    \"a\",\n    \"b\"\n  ]\n}\n", "enabledModels",
       json::StringList{"a"}, "{\n  \"enabledModels\": [\n    \"a\"\n  ]\n}\n"},
      {"YAML value keeps indentation, spacing and comment", "config.yaml",
       "top:\n    model: a   # mine\n    other: 1\n", "top.model", "b",
       "top:\n    model: b   # mine\n    other: 1\n"},
      {"YAML equal string in quotes", "config.yaml", "model: 'gpt'  # c\n", "model", "gpt",
       "model: 'gpt'  # c\n"},
      {"YAML equal list in flow style", "config.yaml", "models: [a,  b]\nx: 1\n", "models", ab,
       "models: [a,  b]\nx: 1\n"},
      {"YAML list in flow style stays on one line", "config.yaml", "models: [a, b]\nx: 1\n",
       "models", abc, "models: [a, b, c]\nx: 1\n"},
  };
  // One directory serves all cases. Each case writes its file anew before setting, so cases that
  // share a file name never see each other's result.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.file;
    WriteFileOrDie(path, c.before);
    // ASSERT stops the loop at a refused set, because reading the file back would then compare
    // unedited bytes.
    auto set = Set(path, c.key, c.value);
    ASSERT_TRUE(set) << set.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.after);
  }
}

}  // namespace
}  // namespace quorvex::edit
