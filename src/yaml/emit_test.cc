#include "yaml/emit.h"

#include <gtest/gtest.h>

#include "yaml/test_util.h"
#include "yaml/value.h"

namespace quorvex::yaml {
namespace {

using testing::At;
using testing::MustEmit;
using testing::MustParse;
using testing::ReadTestdata;
using testing::Replaced;
using testing::Root;

std::unique_ptr<Node> Str(std::string_view text) { return Node::Scalar(kStrTag, text); }

// Replaces the value at the end of `path`; the new node takes over the old one's comments.
void SetValue(Stream& s, std::initializer_list<std::string_view> path, std::unique_ptr<Node> v) {
  Node& old = At(*s.documents[0], path);
  v->headComment = old.headComment;
  v->lineComment = old.lineComment;
  v->footComment = old.footComment;
  std::vector<std::string_view> parentPath(path.begin(), path.end() - 1);
  Node* parent = &Root(s);
  for (auto step : parentPath) parent = &At(*parent, {step});
  for (auto& child : parent->content) {
    if (child.get() == &old) child = std::move(v);
  }
}

void AddKey(Node& mapping, std::string_view key, std::unique_ptr<Node> value) {
  mapping.content.push_back(Str(key));
  mapping.content.push_back(std::move(value));
}

const char* const kCorpus[] = {"hermes_config.yaml", "dsh_patch.yaml", "credentials.yaml",
                               "four_spaces.yaml", "edge_cases.yaml"};

std::string WithCRLF(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(EmitTest, CorpusRoundTripsByteForByte) {
  for (const char* name : kCorpus) {
    for (bool crlf : {false, true}) {
      std::string text = ReadTestdata(name);
      if (crlf) text = WithCRLF(text);
      Stream s = MustParse(text);
      EXPECT_EQ(MustEmit(s), text) << name << (crlf ? " (CRLF)" : "");
    }
  }
}

TEST(EmitTest, ReplacedValueChangesOnlyItsOwnText) {
  std::string text = ReadTestdata("hermes_config.yaml");
  Stream s = MustParse(text);
  SetValue(s, {"model", "default"}, Str("openai/gpt-5"));
  SetValue(s, {"terminal", "timeout"}, Node::Scalar(kIntTag, "300"));
  // The line comment stays in its column.
  std::string want = Replaced(text, "default: \"anthropic/claude-sonnet-4\"   # picked",
                              "default: openai/gpt-5" + std::string(18, ' ') + "# picked");
  want = Replaced(want, "timeout: 180", "timeout: 300");
  EXPECT_EQ(MustEmit(s), want);
}

TEST(EmitTest, EditsKeepTheLayoutOfFourSpaceFiles) {
  std::string text = ReadTestdata("four_spaces.yaml");
  Stream s = MustParse(text);
  SetValue(s, {"server", "port"}, Node::Scalar(kIntTag, "9090"));
  AddKey(At(Root(s), {"server", "tls"}), "key", Str("/etc/ssl/key.pem"));
  AddKey(At(Root(s), {"logging", "outputs", "1"}), "level", Str("warn"));
  std::string want = Replaced(text, "port: 8080", "port: 9090");
  want = Replaced(want, "        cert: /etc/ssl/cert.pem\n",
                  "        cert: /etc/ssl/cert.pem\n        key: /etc/ssl/key.pem\n");
  want += "            level: warn\n";
  EXPECT_EQ(MustEmit(s), want);
}

TEST(EmitTest, DeletedEntryTakesItsCommentsAlong) {
  std::string text = ReadTestdata("hermes_config.yaml");
  Stream s = MustParse(text);
  Node& model = At(Root(s), {"model"});
  std::size_t at = model.KeyIndex("context_length");
  model.content.erase(model.content.begin() + at, model.content.begin() + at + 2);
  std::string want = Replaced(text,
                              "  # api_key: sk-...   (kept in .env instead)\n"
                              "  context_length: 200000\n",
                              "");
  EXPECT_EQ(MustEmit(s), want);
}

}  // namespace
}  // namespace quorvex::yaml
