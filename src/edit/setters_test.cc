#include <gtest/gtest.h>

#include <functional>

#include "edit/json.h"
#include "edit/toml.h"
#include "edit/yaml.h"
#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

using Setter = std::function<core::Status(const std::filesystem::path&)>;

struct Case {
  std::string name;
  std::string file;
  std::string before;
  Setter set;
  std::string after;
};

// Setting a value, in every format, changes the value alone: the line's indentation, the
// spacing around the value and a trailing comment stay; a value equal to the one in the file
// (however it is written there) changes no byte; a list keeps its one-line or multi-line layout.
TEST(Setters, ChangeTheValueAloneAndNothingWhenItIsEqual) {
  const json::Value ab = json::StringList{"a", "b"};
  const json::Value abc = json::StringList{"a", "b", "c"};
  const std::vector<Case> cases = {
      {"TOML top-level key keeps indentation, spacing and comment", "config.toml",
       "  model_provider = \"azure\"   # the company's deployment\n\n[t]\nk = 1\n",
       [](const auto& p) {
         return SetTOMLTop(p, {{"model_provider", "openai"}});
       },
       "  model_provider = \"openai\"   # the company's deployment\n\n[t]\nk = 1\n"},
      {"TOML key of a table keeps indentation and comment", "config.toml",
       "[t]\n  k = 1  # one\r\n", [](const auto& p) { return SetTOMLKey(p, "t", "k", 2); },
       "[t]\n  k = 2  # one\r\n"},
      {"TOML equal string in single quotes", "config.toml", "model = 'gpt'  # c\n[t]\n",
       [](const auto& p) {
         return SetTOMLTop(p, {{"model", "gpt"}});
       },
       "model = 'gpt'  # c\n[t]\n"},
      {"TOML equal integer with underscores, no final line end", "config.toml", "[t]\nport = 1_000",
       [](const auto& p) { return SetTOMLKey(p, "t", "port", 1000); }, "[t]\nport = 1_000"},
      {"JSON member keeps its spacing, comment and comma", "settings.json",
       "{\n    \"model\":   \"a\",   // mine\n  \"b\": 1\n}\n",
       [](const auto& p) {
         return SetJSON(p, {{"model", "b"}});
       },
       "{\n    \"model\":   \"b\",   // mine\n  \"b\": 1\n}\n"},
      {"JSON equal list written its own way", "settings.json",
       "{\n  \"enabledModels\": [ \"a\",\"b\" ] // two\n}\n",
       [&](const auto& p) {
         return SetJSON(p, {{"enabledModels", ab}});
       },
       "{\n  \"enabledModels\": [ \"a\",\"b\" ] // two\n}\n"},
      {"JSON equal object laid out its own way", "settings.json",
       "{\n    \"p\": {\"b\": [1,  2], \"a\": \"x\"}\n}\n",
       [](const auto& p) {
         return SetJSON(p, {{"p", json::Object{{"a", "x"}, {"b", json::Array{1, 2}}}}});
       },
       "{\n    \"p\": {\"b\": [1,  2], \"a\": \"x\"}\n}\n"},
      {"JSON list on one line stays on one line", "settings.json",
       "{\n  \"enabledModels\": [\"a\", \"b\"],\n  \"x\": 1\n}\n",
       [&](const auto& p) {
         return SetJSON(p, {{"enabledModels", abc}});
       },
       "{\n  \"enabledModels\": [\"a\", \"b\", \"c\"],\n  \"x\": 1\n}\n"},
      {"JSON list over several lines stays so", "settings.json",
       "{\n  \"enabledModels\": [\n    \"a\",\n    \"b\"\n  ]\n}\n",
       [](const auto& p) {
         return SetJSON(p, {{"enabledModels", json::StringList{"a"}}});
       },
       "{\n  \"enabledModels\": [\n    \"a\"\n  ]\n}\n"},
      {"YAML value keeps indentation, spacing and comment", "config.yaml",
       "top:\n    model: a   # mine\n    other: 1\n",
       [](const auto& p) {
         return SetYAML(p, {{"top.model", "b"}});
       },
       "top:\n    model: b   # mine\n    other: 1\n"},
      {"YAML equal string in quotes", "config.yaml", "model: 'gpt'  # c\n",
       [](const auto& p) {
         return SetYAML(p, {{"model", "gpt"}});
       },
       "model: 'gpt'  # c\n"},
      {"YAML equal list in flow style", "config.yaml", "models: [a,  b]\nx: 1\n",
       [&](const auto& p) {
         return SetYAML(p, {{"models", ab}});
       },
       "models: [a,  b]\nx: 1\n"},
      {"YAML list in flow style stays on one line", "config.yaml", "models: [a, b]\nx: 1\n",
       [&](const auto& p) {
         return SetYAML(p, {{"models", abc}});
       },
       "models: [a, b, c]\nx: 1\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.file;
    WriteFileOrDie(path, c.before);
    auto set = c.set(path);
    ASSERT_TRUE(set) << set.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.after);
  }
}

}  // namespace
}  // namespace quorvex::edit
