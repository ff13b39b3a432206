// Every single change to a parsed tree must be written as text that reads back as the original
// data with exactly that change: a node replaced by a copy made in memory (which the emitter
// lays out anew inside text it copies), a key or an item added, an entry removed, a scalar
// given new text. Runs over the corpus of this folder and, when it is installed (scripts/setup),
// over the public YAML test suite, whose odd corners the corpus does not reach.
#include <gtest/gtest.h>

#include <functional>

#include "json/decode.h"
#include "json/encode.h"
#include "testsupport/setup.h"
#include "yaml/test_util.h"
#include "yaml/value.h"

namespace quorvex::yaml {
namespace {

using testing::Corpus;
using testing::Text;

// The valid cases of the YAML test suite; none when it is not installed.
std::vector<Text> Suite() {
  std::vector<Text> valid;
  for (Text& text : testing::SuiteCases()) {
    if (!text.fails) valid.push_back(std::move(text));
  }
  return valid;
}

// A step from a node to a child, in the tree and in the decoded data.
struct Step {
  std::size_t index;  // in the parent's content
  std::string key;    // the member name, for a mapping value
};

using Path = std::vector<Step>;

struct Sites {
  std::vector<Path> nodes;     // every node below the root
  std::vector<Path> mappings;  // mappings whose keys are all plain text
  std::vector<Path> sequences;
  std::vector<Path> entries;  // keys of such mappings
  std::vector<Path> scalars;
};

bool TextKeys(const Node& mapping) {
  for (std::size_t i = 0; i < mapping.content.size(); i += 2) {
    const Node& key = *mapping.content[i];
    if (key.kind != Kind::kScalar || key.tag != kStrTag || key.value == "<<") return false;
  }
  return true;
}

// Where changes can be made whose effect on the data is known: nothing that an alias repeats.
void Collect(const Node& n, Path& path, Sites& sites) {
  if (!path.empty()) sites.nodes.push_back(path);
  if (!n.anchor.empty()) return;
  bool mapping = n.kind == Kind::kMapping && TextKeys(n);
  if (mapping) sites.mappings.push_back(path);
  if (n.kind == Kind::kSequence) sites.sequences.push_back(path);
  if (n.kind == Kind::kScalar && !path.empty()) sites.scalars.push_back(path);
  for (std::size_t i = 0; i < n.content.size(); ++i) {
    bool key = n.kind == Kind::kMapping && i % 2 == 0;
    if (key && mapping) {
      path.push_back({i, n.content[i]->value});
      sites.entries.push_back(path);
      path.pop_back();
    }
    if (key) continue;
    std::string name = n.kind == Kind::kMapping ? n.content[i - 1]->value : "";
    path.push_back({i, name});
    Collect(*n.content[i], path, sites);
    path.pop_back();
  }
}

// The data below the root at `path` (a mapping value by name, an item by number).
json::Value* DataAt(json::Value& data, const Path& path, const Stream& s) {
  json::Value* at = &data;
  const Node* n = s.documents[0]->content[0].get();
  for (const Step& step : path) {
    if (n->kind == Kind::kMapping) {
      auto* object = at->Get<json::Object>();
      auto it = object ? object->find(step.key) : json::Object::iterator{};
      if (!object || it == object->end()) return nullptr;
      at = &it->second;
    } else {
      auto* array = at->Get<json::Array>();
      if (!array) return nullptr;
      at = &(*array)[step.index];
    }
    n = n->content[step.index].get();
  }
  return at;
}

std::unique_ptr<Node> CopyInMemory(const Node& n) {
  auto copy = std::make_unique<Node>();
  copy->kind = n.kind;
  copy->style = n.style;
  copy->tag = n.tag;
  copy->value = n.value;
  copy->anchor = n.anchor;
  copy->alias = n.alias;
  copy->headComment = n.headComment;
  copy->lineComment = n.lineComment;
  copy->footComment = n.footComment;
  for (const auto& child : n.content) copy->content.push_back(CopyInMemory(*child));
  return copy;
}

class Mutations {
 public:
  explicit Mutations(const Text& text) : text_(text) {}

  // False when the text is not one this test can use (the reader or the decoder refuses it).
  bool Load() {
    auto s = Parse(text_.yaml);
    if (!s || s->documents.empty()) return false;
    auto data = DecodeNode(*s->documents[0]);
    if (!data) return false;
    data_ = std::move(*data);
    Path path;
    Collect(*s->documents[0]->content[0], path, sites_);
    EXPECT_EQ(testing::MustEmit(*s), text_.yaml) << text_.name;
    return true;
  }

  void Run() {
    RunReplacements();
    // A literal block that ends the text without a line break takes whatever follows it (even
    // the one line break needed) into its text; nothing can be added after it.
    if (EndsInOpenBlockScalar()) return;
    RunAdditions();
  }

 private:
  bool EndsInOpenBlockScalar() const {
    if (text_.yaml.ends_with('\n')) return false;
    Stream s = testing::MustParse(text_.yaml);
    const Node* last = s.documents.back().get();
    while (!last->content.empty()) last = last->content.back().get();
    return last->style & (kLiteralStyle | kFoldedStyle);
  }

  void RunReplacements() {
    for (const Path& p : sites_.nodes) {
      Change("copy", p, [](Node& n, std::unique_ptr<Node>& slot, json::Value*) {
        if (n.kind == Kind::kAlias || !n.anchor.empty()) return false;
        slot = CopyInMemory(n);
        return true;
      });
    }
    for (const Path& p : sites_.entries) {
      Path parent(p.begin(), p.end() - 1);
      Change("remove " + p.back().key, parent,
             [&p](Node& n, std::unique_ptr<Node>&, json::Value* d) {
               auto at = n.content.begin() + static_cast<std::ptrdiff_t>(p.back().index);
               n.content.erase(at, at + 2);
               if (n.content.empty()) n.style |= kFlowStyle;
               d->Get<json::Object>()->erase(p.back().key);
               return true;
             });
    }
    for (const Path& p : sites_.scalars) {
      Change("new text", p, [](Node& n, std::unique_ptr<Node>&, json::Value* d) {
        n.value = "new\ntext";
        n.tag = kStrTag;
        *d = json::Value("new\ntext");
        return true;
      });
    }
  }

  void RunAdditions() {
    for (const Path& p : sites_.mappings) {
      Change("add key", p, [](Node& n, std::unique_ptr<Node>&, json::Value* d) {
        n.content.push_back(Node::Scalar(kStrTag, "new key"));
        n.content.push_back(Node::Scalar(kStrTag, "new: value"));
        (*d->Get<json::Object>())["new key"] = json::Value("new: value");
        return true;
      });
    }
    for (const Path& p : sites_.sequences) {
      Change("add item", p, [](Node& n, std::unique_ptr<Node>&, json::Value* d) {
        n.content.push_back(Node::Scalar(kStrTag, "- item"));
        d->Get<json::Array>()->push_back(json::Value("- item"));
        return true;
      });
    }
  }

  using Edit = std::function<bool(Node&, std::unique_ptr<Node>&, json::Value*)>;

  void Change(const std::string& what, const Path& path, const Edit& edit) {
    Stream s = testing::MustParse(text_.yaml);
    json::Value want = data_;
    json::Value* d = DataAt(want, path, s);
    if (!d) return;
    std::unique_ptr<Node>* owner = &s.documents[0]->content[0];
    for (const Step& step : path) owner = &(*owner)->content[step.index];
    if (!edit(**owner, *owner, d)) return;
    std::string where = text_.name + ": " + what + " at " + PathText(path);
    auto out = Emit(s);
    if (!out) {
      // Refusing to write an alias whose value is gone is the right answer.
      EXPECT_NE(out.error().Text().find("alias"), std::string::npos) << where;
      return;
    }
    auto back = Parse(*out);
    ASSERT_TRUE(back.has_value()) << where << ": " << back.error().Text() << "\n" << *out;
    auto got = DecodeNode(*back->documents.at(0));
    ASSERT_TRUE(got.has_value()) << where << ": " << got.error().Text() << "\n" << *out;
    EXPECT_TRUE(*got == want) << where << "\n"
                              << json::Encode(*got).value_or("?") << "\n"
                              << json::Encode(want).value_or("?") << "\n"
                              << *out;
  }

  static std::string PathText(const Path& path) {
    std::string text = "/";
    for (const Step& step : path)
      text += (step.key.empty() ? std::to_string(step.index) : step.key) + "/";
    return text;
  }

  const Text& text_;
  json::Value data_;
  Sites sites_;
};

void RunAll(const std::vector<Text>& texts) {
  for (const Text& text : texts) {
    Mutations m(text);
    if (m.Load()) m.Run();
  }
}

// The check of a rewrite reads the new text straight into data; it must read exactly as the
// tree does.
void ReadAlike(const std::vector<Text>& texts) {
  for (const Text& text : texts) {
    auto tree = Parse(text.yaml);
    if (!tree) continue;
    auto plain = DecodeText(text.yaml);
    std::vector<json::Value> values;
    bool decoded = true;
    for (const auto& document : tree->documents) {
      auto value = DecodeNode(*document);
      decoded = decoded && value.has_value();
      if (value) values.push_back(std::move(*value));
    }
    ASSERT_EQ(plain.has_value(), decoded) << text.name;
    if (!decoded) continue;
    ASSERT_EQ(plain->size(), values.size()) << text.name;
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE((*plain)[i].value == values[i]) << text.name << " document " << i;
      EXPECT_EQ((*plain)[i].kind, tree->documents[i]->content[0]->kind) << text.name;
      EXPECT_EQ((*plain)[i].tag, tree->documents[i]->content[0]->tag) << text.name;
    }
  }
}

TEST(MutationTest, Corpus) {
  ReadAlike(Corpus());
  RunAll(Corpus());
}

TEST(MutationTest, YamlTestSuite) {
  std::vector<Text> suite = Suite();
  if (suite.empty()) return testsupport::MissingFromSetup("the YAML test suite");
  ReadAlike(suite);
  RunAll(suite);
}

// Every value of `data` changed in turn (a member dropped or its value replaced, an item
// dropped or added, a member added to every mapping), each as a copy of the whole.
void Perturbed(const json::Value& data, json::Value& at, json::Value& whole,
               std::vector<json::Value>& out) {
  const json::Value kChanged("\x01 changed");
  if (auto* members = at.Get<json::Object>()) {
    (*members)["\x01 added"] = kChanged;
    out.push_back(whole);
    members->erase("\x01 added");
    std::vector<std::string> names;
    for (const auto& [name, value] : *members) names.push_back(name);
    for (const std::string& name : names) {
      json::Value kept = std::move((*members)[name]);
      members->erase(name);
      out.push_back(whole);
      (*members)[name] = kChanged;
      out.push_back(whole);
      (*members)[name] = std::move(kept);
      Perturbed(data, (*members)[name], whole, out);
    }
  } else if (auto* items = at.Get<json::Array>()) {
    items->push_back(kChanged);
    out.push_back(whole);
    items->pop_back();
    for (std::size_t i = 0; i < items->size(); ++i) Perturbed(data, (*items)[i], whole, out);
    if (!items->empty()) {
      json::Value kept = std::move(items->back());
      items->pop_back();
      out.push_back(whole);
      items->push_back(std::move(kept));
    }
  } else if (!(at == kChanged)) {
    json::Value kept = std::move(at);
    at = kChanged;
    out.push_back(whole);
    at = std::move(kept);
  }
}

// The quick check of a rewrite reads a text as its own data, or leaves it to the full read;
// it never takes the text for data that differs in any one value.
void QuickCheckAgrees(const std::vector<Text>& texts) {
  for (const Text& text : texts) {
    auto plain = DecodeText(text.yaml);
    if (!plain || plain->size() != 1 || !(*plain)[0].value.AsObject()) continue;
    json::Value data = (*plain)[0].value;
    if (ReadsAsMapping(text.yaml, data)) {
      json::Value whole = data;
      std::vector<json::Value> changed;
      Perturbed(data, whole, whole, changed);
      for (const json::Value& other : changed) {
        EXPECT_FALSE(ReadsAsMapping(text.yaml, other))
            << text.name << " read as " << json::Encode(other).value_or("?");
      }
    }
  }
}

TEST(ReadsAsMappingTest, CorpusAndSuite) {
  QuickCheckAgrees(Corpus());
  QuickCheckAgrees(Suite());
}

}  // namespace
}  // namespace quorvex::yaml
