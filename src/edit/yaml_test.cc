/*
 * Tests the YAML editing functions: SetYAML, DelYAML and GetYAML on files in a temporary
 * directory, and PatchYAML on text in memory. Most tests are tables of cases, each giving the
 * exact text an edit must leave. Several also pass the before and after texts to check::YAMLEdit,
 * which must find that the result reads as the old data with the edits made. Refusal tests check
 * that the error names the file, carries the expected cause and leaves the file's bytes alone. The
 * last two tests compare PatchYAML with PatchWholeYAML and require the same bytes or the same
 * error text.
 */
#include "edit/yaml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "edit/check.h"
#include "testsupport/temp_dir.h"
#include "yaml/parse.h"
#include "yaml/survey.h"
#include "yaml/test_util.h"
#include "yaml/value.h"

namespace quorvex::edit {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// Reads a test data file from the directory given by QUORVEX_YAML_TESTDATA. It opens the file in
// binary mode so that CR LF pairs reach PatchYAML byte for byte.
std::string Testdata(std::string_view name) {
  std::ifstream in(std::string(QUORVEX_YAML_TESTDATA) + "/" + std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces only the first occurrence of from. A from that is absent is a non-fatal failure and the
// text comes back unchanged, so the caller's final comparison still runs and shows the difference.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "missing: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Edits of a file's text, with what it becomes.
TEST(SetYAML, EditsChangeOnlyWhatTheyTouch) {
  // One case is the file before the edit, the sets applied in order in a single SetYAML call, and
  // the exact bytes the file must hold afterwards.
  struct Case {
    const char* name;
    const char* before;
    std::vector<KV> kvs;
    const char* after;
  } cases[] = {
      {"scalar with a line comment becomes a mapping",
       "a: 1 # one\nb: 2\n",
       {{"a.b", "x"}},
       "a: # one\n  b: x\nb: 2\n"},
      {"replaced value keeps head, line and foot comments",
       "# about key\nkey: old   # why\n# below\n\nnext: 1\n",
       {{"key", "new"}},
       "# about key\nkey: new   # why\n# below\n\nnext: 1\n"},
      {"new keys that read as other types are quoted, after the others",
       "a: 1\nb: 2\n",
       {{"true", "t"}, {"123", 4}, {"a", 5}},
       "a: 5\nb: 2\n\"true\": t\n\"123\": 4\n"},
      {"nested path into a new key",
       "# settings\nmodel:\n  name: x\n",
       {{"model.provider.base_url", "https://h/v1"}},
       "# settings\nmodel:\n  name: x\n  provider:\n    base_url: https://h/v1\n"},
      {"an empty flow mapping takes entries as a block",
       "env: {}\n",
       {{"env.KEY", "v"}},
       "env:\n  KEY: v\n"},
      {"a flow mapping with entries stays flow",
       "env: {A: 1}\n",
       {{"env.B", "2"}},
       "env: {A: 1, B: \"2\"}\n"},
      {"maps and lists are written as blocks, maps sorted",
       "a: 1\n",
       {{"m", json::Value(json::StringMap{{"z", "1"}, {"y", "yes"}})},
        {"l", json::Value(json::StringList{"x", "on"})},
        {"flag", true}},
       "a: 1\nm:\n  \"y\": \"yes\"\n  z: \"1\"\nl:\n  - x\n  - \"on\"\nflag: true\n"},
      {"non-ASCII text is written as it is",
       "a: 1\n",
       {{"greeting", "你好 ✓"}},
       "a: 1\ngreeting: 你好 ✓\n"},
      {"a comment after a literal block stays below it",
       "prompt: |\n  be brief\n# prompt above\nmodel: a\n",
       {{"model", "b"}},
       "prompt: |\n  be brief\n# prompt above\nmodel: b\n"},
      {"an empty document keeps its comments",
       "# notes\n---\n# more\n",
       {{"k", "v"}},
       "# notes\n---\n# more\nk: v\n"},
      {"comments only", "# only comments\n\n", {{"k", "v"}}, "# only comments\n\nk: v\n"},
      {"a trailing empty document is kept", "a: 1\n---\n", {{"a", 2}}, "a: 2\n---\n"},
      {"a tag on the document start line stays there",
       "--- !!map\na: 1\nb: 2\n",
       {{"a", 2}},
       "--- !!map\na: 2\nb: 2\n"},
      {"an anchor, a tag and a comment on the document start line stay there",
       "%YAML 1.1\n---  &top !!map # root\na: 1\n",
       {{"a", 2}, {"b", 3}},
       "%YAML 1.1\n---  &top !!map # root\na: 2\nb: 3\n"},
      {"a key right below a nested empty explicit key keeps its value's layout",
       "a: 1\nb: &m\n  ?\ny: &n\n  x\n",
       {{"a", 2}},
       "a: 2\nb: &m\n  ?\ny: &n\n  x\n"},
      {"an empty flow root with properties on the start line takes entries below them",
       "--- &r !!map {} # root\n",
       {{"k", "v"}},
       "--- &r !!map # root\nk: v\n"},
  };
  // All cases share one path; each case rewrites the file first, so no case sees another's result.
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "config.yaml";
    WriteFileOrDie(path, c.before);
    auto set = SetYAML(path, c.kvs);
    // ASSERT stops the test on a refusal, so the next line never compares a file left from the
    // previous case.
    ASSERT_TRUE(set.has_value()) << c.name << ": " << set.error().Text();
    EXPECT_EQ(ReadFileOrDie(path), c.after) << c.name;
  }
}

// Runs three starting states at a path under "sub": no file at all (nullptr), an empty file, and a
// file holding only blank space.
TEST(SetYAML, MissingAndEmptyFilesGetAMappingOfTheNewKeys) {
  TempDir dir;
  for (const char* content : {static_cast<const char*>(nullptr), "", "  \n"}) {
    const auto path = dir / "sub" / "new.yaml";
    // The path is shared across iterations, so the file SetYAML created in the last round is
    // removed. The nullptr round must really start without a file.
    std::filesystem::remove(path);
    if (content) WriteFileOrDie(path, content);
    EXPECT_FALSE(GetYAML(path, "a").has_value());
    // DelYAML on a missing file succeeds without creating it. On an empty or blank file nothing is
    // removed, so the next two checks require the bytes to stay exactly as written.
    ASSERT_TRUE(DelYAML(path, {"a"}).has_value());
    EXPECT_EQ(std::filesystem::exists(path), content != nullptr);
    if (content) {
      EXPECT_EQ(ReadFileOrDie(path), content);
    }
    ASSERT_TRUE(SetYAML(path, {{"a.b", "c"}, {"d", 1}}).has_value());
    // Whatever the starting content, the result is only the new mapping: the blank line of "  \n"
    // is not kept. In the first round "sub" does not exist either, so this read-back passes only
    // if SetYAML created the directory.
    EXPECT_EQ(ReadFileOrDie(path), "a:\n  b: c\nd: 1\n");
  }
}

TEST(SetYAML, KeepsLineEndsAndByteOrderMark) {
  // Every case sets only key a to 9, so a line is changed in place and each line end around it
  // must keep its own kind (CR LF, LF or a lone CR).
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"CRLF", "a: 1\r\n# c\r\nb: 2\r\n", "a: 9\r\n# c\r\nb: 2\r\n"},
      {"mixed line ends stay, the new line as most", "a: 1\r\n# c\nb: 2\r\n",
       "a: 9\r\n# c\nb: 2\r\n"},
      {"mixed line ends stay, LF when even", "b: 2\r\na: 1\n", "b: 2\r\na: 9\n"},
      {"lone CR line ends stay", "a: 1\rb: 2\r", "a: 9\rb: 2\r"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a: 1\nb: 2\n",
       "\xEF\xBB\xBF"
       "a: 9\nb: 2\n"},
      {"both",
       "\xEF\xBB\xBF"
       "a: 1\r\n",
       "\xEF\xBB\xBF"
       "a: 9\r\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "f.yaml";
    WriteFileOrDie(path, c.before);
    // ASSERT keeps a refused set from being followed by a comparison against the unchanged file.
    ASSERT_TRUE(SetYAML(path, {{"a", 9}}).has_value()) << c.name;
    EXPECT_EQ(ReadFileOrDie(path), c.after) << c.name;
  }
}

// Every refusal names the file, gives its cause and leaves the file as it was.
TEST(SetYAML, RefusesFilesItCannotEditAndLeavesThemAlone) {
  // cause is null where only the message is checked and no particular error identity is required.
  // message is a substring the error text must contain after the file path.
  struct Case {
    const char* name;
    const char* content;
    std::vector<KV> kvs;
    const core::Error* cause;
    const char* message;
  } cases[] = {
      {"second document with data",
       "a: 1\n---\nb: 2\n",
       {{"a", 2}},
       &ErrYAMLDocuments,
       "expected a single YAML document"},
      {"top-level list",
       "# list\n- a\n- b\n",
       {{"a", 2}},
       &ErrYAMLNotMapping,
       "line 2: top level is not a YAML mapping"},
      {"top-level scalar", "just text\n", {{"a", 2}}, &ErrYAMLNotMapping, "line 1: "},
      {"syntax error", "a: [1\nb: 2\n", {{"a", 2}}, &yaml::ErrSyntax, "line "},
      {"duplicate key", "a: 1\na: 2\n", {{"b", 2}}, nullptr, "already defined at line 1"},
      {"explicit keys nested out of line",
       "e:\n2:\n  ? ?\n  : -\n",
       {{"x", 1}},
       nullptr,
       "a mapping key must be a scalar"},
      {"value that cannot be written",
       "a: 1\n",
       {{"b", 1}, {"c", "bad \xff"}},
       nullptr,
       "not valid UTF-8"},
      {"edit through an alias would change what it shares",
       "base: &b {x: 1}\nuse: *b\n",
       {{"use.y", 2}},
       &ErrYAMLUnintended,
       "(at use.x)"},
      {"edit below a merge would drop merged keys",
       "base: &b {x: {y: 1}}\nuse:\n  <<: *b\n",
       {{"use.x.z", 2}},
       &ErrYAMLUnintended,
       "(at use.x.y)"},
      {"replacing an anchored value breaks its alias",
       "base: &b {x: 1}\nuse: *b\n",
       {{"base", 3}},
       nullptr,
       "*b"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "f.yaml";
    WriteFileOrDie(path, c.content);
    auto set = SetYAML(path, c.kvs);
    ASSERT_FALSE(set.has_value()) << c.name;
    const std::string& text = set.error().Text();
    // Each refusal's text must begin with the file path and ": ", then carry the cause's message.
    EXPECT_TRUE(text.starts_with(path.string() + ": ")) << c.name << ": " << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    if (c.cause) {
      EXPECT_TRUE(set.error().Is(*c.cause)) << c.name << ": " << text;
    }
    // The value-that-cannot-be-written case proves the sets are all made before the single write.
    // Its first set, b, is valid, yet the file must keep its original bytes because the second set
    // fails.
    EXPECT_EQ(ReadFileOrDie(path), c.content) << c.name;
  }
}

// Carriage returns outside CR LF pairs are line breaks of their own: an edit keeps them, and
// with them every value it was not asked to change, or it is refused and the file stays.
TEST(SetYAML, LoneCarriageReturnsChangeNoOtherValue) {
  // want is null where both outcomes are allowed. The edit may be refused, leaving the file
  // unchanged, or it may succeed and pass check::YAMLEdit.
  struct Case {
    const char* name;
    std::string before;
    std::vector<KV> kvs;
    std::vector<std::string> deletes;
    const char* want;  // the exact result where it is known, else any that keeps the promise
  } cases[] = {
      {"double-quoted value, other key set",
       "a: \"x\r\r\ny\"\nb: 1\n",
       {{"b", 2}},
       {},
       "a: \"x\r\r\ny\"\nb: 2\n"},
      {"double-quoted value, other key set to itself",
       "a: \"x\r\r\ny\"\nb: 1\n",
       {{"b", 1}},
       {},
       "a: \"x\r\r\ny\"\nb: 1\n"},
      {"multi-line plain key in a flow mapping", "{\n a\n\n\r\r\r\nb\n}", {{"x", 2}}, {}, nullptr},
      {"single-quoted value", "a: 'p\r\rq'\nb: 1\n", {{"b", 2}, {"c", "new"}}, {}, nullptr},
      {"plain multi-line value", "a: p\r q\r\r r\nb: 1\n", {{"b", 2}}, {"zz"}, nullptr},
      {"quoted key", "? \"k\r\r\ny\"\n: 1\nb: 1\n", {{"b", 2}}, {}, "? \"k\r\r\ny\"\n: 1\nb: 2\n"},
      {"in comments", "# c\r# d\na: 1 # e\r\nb: 1\n", {{"b", 2}, {"n", 3}}, {}, nullptr},
      {"at the end of the file", "a: 1\nb: 1\r", {{"b", 2}, {"n", 3}}, {}, nullptr},
      {"every line", "a: 1\rb: 1\rc: \"x\r\ry\"\r", {{"b", 2}, {"n.m", 3}}, {}, nullptr},
      {"deleted next to it",
       "a: \"x\r\r\ny\"\r\nb: 1\r\nc: 2\r\n",
       {},
       {"b"},
       "a: \"x\r\r\ny\"\r\nc: 2\r\n"},
      {"block scalar lines", "a: |\r  x\r\r  y\rb: 1\r", {{"b", 2}}, {}, nullptr},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "f.yaml";
    WriteFileOrDie(path, c.before);
    auto set = SetYAML(path, c.kvs);
    // DelYAML runs only after a successful set, on the file that set wrote. The check below then
    // compares the original text with both kinds of edits together.
    if (set && !c.deletes.empty()) set = DelYAML(path, c.deletes);
    const std::string after = ReadFileOrDie(path);
    // A refusal is accepted only for cases without an exact expected text, and the file must then
    // be byte-identical to before.
    if (!set) {
      EXPECT_EQ(c.want, nullptr) << set.error().Text();
      EXPECT_EQ(after, c.before);
      continue;
    }
    if (c.want) {
      EXPECT_EQ(after, c.want);
    }
    // An empty optional from check::YAMLEdit means the new text reads as the old data with exactly
    // these sets and deletes. Otherwise its message is printed with the text.
    EXPECT_EQ(check::YAMLEdit(c.before, c.kvs, c.deletes, after), std::nullopt) << after;
  }
}

// A block scalar that ends the file without a line break would take one from the next line
// written after it: it strips its final line breaks instead, so its value stays the same.
TEST(SetYAML, BlockScalarAtTheEndWithoutLineBreakKeepsItsValue) {
  // Each case lists what the file holds before the edit, the sets, and the exact result. In the
  // clip and keep cases the indicator turns into strip (|-) once a key is written after the
  // scalar.
  struct Case {
    const char* name;
    const char* before;
    std::vector<KV> kvs;
    const char* want;
  } cases[] = {
      {"clip", "foo: |\n  x", {{"bar", 1}}, "foo: |-\n  x\nbar: 1\n"},
      {"keep", "foo: |+\n  x", {{"bar", 1}}, "foo: |-\n  x\nbar: 1\n"},
      {"strip already", "foo: |-\n  x", {{"bar", 1}}, "foo: |-\n  x\nbar: 1\n"},
      {"folded with indentation and comment",
       "foo: >2 # note\n   x\n  y",
       {{"bar", 1}},
       "foo: >-2 # note\n   x\n  y\nbar: 1\n"},
      {"nested, with properties",
       "a:\n  foo: &t !!str |\n    x",
       {{"a.bar", 1}},
       "a:\n  foo: &t !!str |-\n    x\n  bar: 1\n"},
      {"CR LF lines",
       "a: 1\r\nfoo: |\r\n  x",
       {{"bar", 1}},
       "a: 1\r\nfoo: |-\r\n  x\r\nbar: 1\r\n"},
      {"nothing written after it", "a: 1\nfoo: |\n  x", {{"a", 2}}, "a: 2\nfoo: |\n  x"},
      {"a kept final line break stays",
       "foo: |+\n  x\n  ",
       {{"bar", 1}},
       "foo: |+\n  x\nbar: 1\n  "},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "f.yaml";
    WriteFileOrDie(path, c.before);
    auto set = SetYAML(path, c.kvs);
    ASSERT_TRUE(set.has_value()) << set.error().Text();
    const std::string after = ReadFileOrDie(path);
    EXPECT_EQ(after, c.want);
    EXPECT_EQ(check::YAMLEdit(c.before, c.kvs, {}, after), std::nullopt) << after;
  }
}

// A file of comments only, without a final line break: what the edit adds starts on a line of
// its own, never inside the comment.
TEST(PatchYAML, CommentOnlyTextWithoutFinalLineBreakGetsTheEditOnANewLine) {
  // Each case is comment-only text without a final line break, the edits, and the exact text
  // expected back.
  const struct {
    const char* name;
    const char* before;
    std::vector<KV> kvs;
    std::vector<std::string> deletes;
    const char* after;
  } cases[] = {
      {"set", "# c", {{"a", 1}}, {}, "# c\na: 1\n"},
      {"set after CRLF comments", "# b\r\n# c", {{"a", 1}}, {}, "# b\r\n# c\r\na: 1\r\n"},
      {"delete of an absent key", "# c", {}, {"a"}, "# c"},
      {"set then delete", "# c", {{"a", 1}}, {"a"}, "# c\n{}\n"},
      {"set then delete after CRLF", "# b\r\n# c", {{"a", 1}}, {"a"}, "# b\r\n# c\r\n{}\r\n"},
      {"a comment on the start line", "--- # c", {{"a", 1}}, {"a"}, "--- # c\n{}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto after = PatchYAML(c.before, c.kvs, c.deletes);
    ASSERT_TRUE(after.has_value()) << after.error().Text();
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(check::YAMLEdit(c.before, c.kvs, c.deletes, *after), std::nullopt) << *after;
  }
}

// Control characters and marks that YAML text cannot hold as they are go in escapes.
TEST(PatchYAML, WritesControlCharactersAsEscapes) {
  // value is the raw string set at key k. written is the whole file PatchYAML gives for it when
  // starting from empty text.
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"a\x01z", "k: \"a\\x01z\"\n"},
      {"\x7f", "k: \"\\x7f\"\n"},
      {"\xC2\x80", "k: \"\\u0080\"\n"},
      {"\xEF\xBB\xBFtext", "k: \"\\ufefftext\"\n"},
      {"tab\tand \x1b", "k: \"tab\\tand \\e\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::vector<KV> kvs = {{"k", c.value}};
    // Starting from empty text, the output is the new one-key mapping alone, so the expected text
    // pins the escape exactly.
    auto after = PatchYAML("", kvs, {});
    ASSERT_TRUE(after.has_value()) << after.error().Text();
    EXPECT_EQ(*after, c.written);
    EXPECT_EQ(check::YAMLEdit("", kvs, {}, *after), std::nullopt);
  }
}

TEST(DelYAML, RemovesKeysWithTheirComments) {
  TempDir dir;
  const auto path = dir / "f.yaml";
  WriteFileOrDie(path,
                 "keep: 1\n"
                 "# about gone\n"
                 "gone: 2 # line\n"
                 "nested:\n"
                 "  a: 1\n"
                 "  b: 2\n");
  // nested.zz does not exist and is skipped without error. Deleting gone also removes its head
  // comment and line comment, as the expected text shows.
  ASSERT_TRUE(DelYAML(path, {"gone", "nested.a", "nested.zz"}).has_value());
  EXPECT_EQ(ReadFileOrDie(path), "keep: 1\nnested:\n  b: 2\n");
  ASSERT_TRUE(DelYAML(path, {"nested.b"}).has_value());
  // Removing the last member of nested keeps the key and writes its value as an empty flow mapping
  // {}.
  EXPECT_EQ(ReadFileOrDie(path), "keep: 1\nnested: {}\n");
}

TEST(DelYAML, AbsentKeysLeaveTheFileByteForByte) {
  TempDir dir;
  const auto path = dir / "f.yaml";
  const std::string content = "a:   1  # odd   spacing\nb: [x,y]\nc: scalar\n";
  WriteFileOrDie(path, content);
  auto mtime = std::filesystem::last_write_time(path);
  // Each of these keys leads through a scalar or a list (b.0 does not index the flow sequence) or
  // names nothing. So nothing is removed, and the unchanged modification time shows the file was
  // not even rewritten.
  ASSERT_TRUE(DelYAML(path, {"missing", "c.inner", "b.0", "a.b.c"}).has_value());
  EXPECT_EQ(ReadFileOrDie(path), content);
  EXPECT_EQ(std::filesystem::last_write_time(path), mtime);
}

// A key that reads under the name asked for but is written otherwise is not in the tree under
// that text: the delete is refused rather than reported done with the key still there.
TEST(DelYAML, RefusesAKeyThatReadsUnderTheNameButIsWrittenOtherwise) {
  const struct {
    const char* name;
    std::string content;
    std::string key;
  } cases[] = {
      {"a number written in hex", "0xa: x\nb: 2\n", "10"},
      {"a key merged in", "base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\n", "use.x"},
  };
  TempDir dir;
  const auto path = dir / "f.yaml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(path, c.content);
    auto del = DelYAML(path, {c.key});
    ASSERT_FALSE(del.has_value());
    EXPECT_TRUE(del.error().Is(ErrYAMLUnintended)) << del.error().Text();
    // The error names the dotted key whose value would still read back, in the form "(at key)".
    EXPECT_NE(del.error().Text().find("(at " + c.key + ")"), std::string::npos);
    EXPECT_EQ(ReadFileOrDie(path), c.content);
  }
}

TEST(DelYAML, RefusesWhatSetYAMLRefuses) {
  TempDir dir;
  const auto path = dir / "f.yaml";
  // The file has data in a second document, so the delete is refused with ErrYAMLDocuments even
  // though key a exists in the first one.
  WriteFileOrDie(path, "a: 1\n---\nb: 2\n");
  auto del = DelYAML(path, {"a"});
  ASSERT_FALSE(del.has_value());
  EXPECT_TRUE(del.error().Is(ErrYAMLDocuments));
  EXPECT_EQ(ReadFileOrDie(path), "a: 1\n---\nb: 2\n");
}

TEST(GetYAML, ReadsScalarsAsWritten) {
  TempDir dir;
  const auto path = dir / "f.yaml";
  WriteFileOrDie(path,
                 "\xEF\xBB\xBF"
                 "model:\n"
                 "  name: \"gpt\"\n"
                 "  port: 0x1F\n"
                 "  none: ~\n"
                 "  empty:\n"
                 "  list: [a]\n"
                 "  map: {k: v}\n"
                 "  alias: &x text\n"
                 "  ref: *x\n"
                 "---\n"
                 "model: {name: second}\n");
  // Each case is the dotted key to look up and the expected text, where an empty optional means no
  // scalar is found.
  struct Case {
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"model.name", "gpt"},
      {"model.port", "0x1F"},
      {"model.none", "~"},
      {"model.empty", ""},
      {"model.list", {}},
      {"model.map", {}},
      {"model.map.k", "v"},
      {"model.alias", "text"},
      {"model.ref", {}},
      {"model.missing", {}},
      {"model", {}},
      {"model.name.deeper", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetYAML(path, c.key), c.want) << c.key;
}

TEST(GetYAML, FindsNothingInFilesWithoutATopMapping) {
  TempDir dir;
  const auto path = dir / "f.yaml";
  // The texts are a top-level list, a top-level scalar, a syntax error, an empty document and
  // comments only. None has a top mapping, so no key is found, not even "0", which could otherwise
  // index the list.
  for (const char* content : {"- a\n- b\n", "text\n", "a: [\n", "---\n", "# c\n"}) {
    WriteFileOrDie(path, content);
    EXPECT_FALSE(GetYAML(path, "a").has_value()) << content;
    EXPECT_FALSE(GetYAML(path, "0").has_value()) << content;
  }
  EXPECT_FALSE(GetYAML(dir / "missing.yaml", "a").has_value());
}

TEST(GetYAML, SeesEachWrite) {
  TempDir dir;
  const auto path = dir / "f.yaml";
  WriteFileOrDie(path, "a: 1\n");
  // Each read after SetYAML or DelYAML must show the file's new state rather than a value read
  // earlier.
  EXPECT_EQ(GetYAML(path, "a"), "1");
  ASSERT_TRUE(SetYAML(path, {{"a", 22}}).has_value());
  EXPECT_EQ(GetYAML(path, "a"), "22");
  ASSERT_TRUE(DelYAML(path, {"a"}).has_value());
  EXPECT_FALSE(GetYAML(path, "a").has_value());
}

TEST(PatchYAML, ClientFilesKeepEveryUntouchedByte) {
  // changes lists (from, to) pairs, each applied once to the original text. The result must equal
  // the original with exactly those substitutions and no other byte changed.
  struct Case {
    const char* file;
    std::vector<KV> kvs;
    std::vector<std::string> deletes;
    std::vector<std::pair<std::string, std::string>> changes;  // from, to
  } cases[] = {
      {"hermes_config.yaml",
       {{"model.default", "relay/claude-sonnet-4"},
        {"model.base_url", "https://relay.example/v1"},
        {"model.api_key", "sk-new"}},
       {},
       {{"default: \"anthropic/claude-sonnet-4\"   #", "default: relay/claude-sonnet-4         #"},
        {"base_url: https://api.example.com/v1\n", "base_url: https://relay.example/v1\n"},
        {"  context_length: 200000\n", "  context_length: 200000\n  api_key: sk-new\n"}}},
      {"hermes_config.yaml",
       {},
       {"compression", "display.compact"},
       {{"compression:\n  enabled: true\n  threshold: 0.85\n"
         "  summary_model: \"google/gemini-2.5-flash\"\n"
         "# compression keeps the last turns intact\n\n",
         ""},
        {"  compact: ~\n", ""}}},
      {"credentials.yaml",
       {{"api_key", "sk-relay-new"}, {"organization", "org"}},
       {},
       {{"'sk-relay-0123456789abcdef'", "sk-relay-new"}, {"organization:", "organization: org"}}},
      {"four_spaces.yaml",
       {{"server.tls.enabled", true}, {"logging.level", "debug"}},
       {},
       {{"enabled: false", "enabled: true"}, {"level: info", "level: debug"}}},
  };
  for (const auto& c : cases) {
    std::string before = Testdata(c.file);
    auto after = PatchYAML(before, c.kvs, c.deletes);
    ASSERT_TRUE(after.has_value()) << c.file << ": " << after.error().Text();
    std::string want = before;
    for (const auto& [from, to] : c.changes) want = Replaced(want, from, to);
    EXPECT_EQ(*after, want) << c.file;
  }
}

// One PatchYAML call's worth of edits: the sets in order, then the deletes.
struct Edits {
  std::vector<KV> sets;
  std::vector<std::string> deletes;
};

// Edits of every kind at the keys a text has: values replaced, keys added and removed, in one
// entry and across entries, at the top and below.
std::vector<Edits> EditsOf(const json::Object& top) {
  // Keys by their text where the decoder names them otherwise too.
  std::vector<Edits> edits{{{{"fresh_top.key", "v"}}, {}},
                           {{{"fresh_top", 1}}, {"fresh_top"}},
                           {{{"0x10.x", 1}}, {}},
                           {{{"0x10", "s"}}, {}},
                           {{}, {"0x10"}}};
  // previous holds the prior top-level key. This lets one edit set two neighbouring entries at
  // once, crossing an entry boundary.
  std::string previous;
  for (const auto& [name, value] : top) {
    // A key with a dot in its text cannot be named by a dotted path, so it gets no edits.
    if (name.find('.') != std::string::npos) continue;
    edits.push_back({{{name, "replaced"}}, {}});
    edits.push_back({{{name + ".fresh", "new: text"}}, {}});
    edits.push_back({{}, {name}});
    if (!previous.empty()) edits.push_back({{{previous + ".x", 1}, {name + ".y", 2}}, {}});
    previous = name;
    const json::Object* members = value.AsObject();
    if (!members) continue;
    int n = 0;
    for (const auto& [member, inner] : *members) {
      // n counts only members without a dot, so at most the first six such members of each entry
      // are edited.
      if (member.find('.') != std::string::npos || ++n > 6) continue;
      const std::string path = name + "." + member;
      edits.push_back({{{path, "text: that needs quotes"}}, {}});
      edits.push_back({{{path, 7}, {name + ".other", true}}, {}});
      edits.push_back({{}, {path}});
      // A set below the member, turning a scalar into a mapping, is paired with the delete of a
      // key that does not exist.
      edits.push_back({{{path + ".deep", "x"}}, {path + ".gone"}});
    }
  }
  return edits;
}

// Puts a CR before every LF, so "a\n" becomes "a\r\n". A CR LF already in the text becomes CR CR
// LF, which the edits must then keep as well.
std::string WithCRLF(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(PatchYAML, EditingOneEntryGivesWhatEditingTheWholeTextGives) {
  int quick = 0;
  for (const auto& text : yaml::testing::Corpus()) {
    // Each corpus text is tried as written and with CR added before each LF.
    for (const std::string& yaml : {text.yaml, WithCRLF(text.yaml)}) {
      auto documents = yaml::DecodeText(yaml);
      const json::Object* top =
          !documents || documents->empty() ? nullptr : (*documents)[0].value.AsObject();
      // Only texts whose first document decodes to a mapping are edited. The rest are skipped, not
      // counted as failures.
      if (!top) continue;
      // Each form of a text on which yaml::SurveyMapping gives a value adds one to quick.
      quick += yaml::SurveyMapping(yaml).has_value();
      for (const Edits& e : EditsOf(*top)) {
        auto got = PatchYAML(yaml, e.sets, e.deletes);
        auto want = PatchWholeYAML(yaml, e.sets, e.deletes);
        std::string what = text.name + " " + (e.sets.empty() ? e.deletes[0] : e.sets[0].path);
        // Both functions must agree on success. On failure the error texts must match exactly, not
        // just the error kinds.
        ASSERT_EQ(got.has_value(), want.has_value()) << what;
        if (got) {
          EXPECT_EQ(*got, *want) << what;
        } else {
          EXPECT_EQ(got.error().Text(), want.error().Text()) << what;
        }
      }
    }
  }
  EXPECT_GE(quick, 6) << "the corpus should hold texts that are edited one entry at a time";
}

// Aliases that repeat a value just short of the decoder's limit: an edit of an entry that
// stands alone may still take the text past it by leaving fewer values around them, and the
// edit one entry at a time must then refuse as the edit of the whole text does.
TEST(PatchYAML, EditingOneEntryKeepsToTheAliasLimitOfTheWholeText) {
  // 3,000 values named, then 43 keys of padding, then 102 aliases: 99.0 % of the values come
  // through aliases, one padding key fewer would make it more.
  std::string text = "named: &x [0";
  // After the first 0, the loop appends 2998 more elements to the anchored sequence.
  for (int i = 1; i < 2999; ++i) text += ", 0";
  text += "]\npad:\n";
  for (int i = 0; i < 43; ++i) text += "  k" + std::to_string(i) + ": 0\n";
  text += "repeats:\n";
  // Each list item *x repeats the whole anchored sequence, 102 times in all.
  for (int i = 0; i < 102; ++i) text += "- *x\n";
  ASSERT_TRUE(yaml::DecodeText(text).has_value());
  // The text decodes as it stands, but it no longer does with one padding key removed. This shows
  // the text sits right at the decoder's alias limit.
  ASSERT_FALSE(yaml::DecodeText(Replaced(text, "  k0: 0\n", "")).has_value());
  const struct {
    const char* name;
    Edits edits;
    bool refused;
  } cases[] = {
      {"a value replaced", {{{"pad.k0", "text"}}, {}}, false},
      {"a key added", {{{"pad.new", 1}}, {}}, false},
      {"a key removed", {{}, {"pad.k0"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = PatchYAML(text, c.edits.sets, c.edits.deletes);
    auto want = PatchWholeYAML(text, c.edits.sets, c.edits.deletes);
    // Replacing a value or adding a key keeps at least as many values around the aliases, so it
    // succeeds. Removing pad.k0 crosses the limit and must be refused by both functions alike.
    ASSERT_EQ(got.has_value(), !c.refused) << (got ? "" : got.error().Text());
    ASSERT_EQ(want.has_value(), !c.refused);
    if (got) {
      EXPECT_EQ(*got, *want);
    } else {
      EXPECT_EQ(got.error().Text(), want.error().Text());
    }
  }
}

}  // namespace
}  // namespace quorvex::edit
