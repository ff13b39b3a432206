/*
 * Exercises the store over a folder of "*.conf" files: it lists variables, deletes and sets single
 * lines, and round-trips them through Variables with an encrypted backup store. Each fixture test
 * gets a fresh temporary home and a store over its "environment.d" folder. Several tests also run
 * systemd's own environment generator on that home, when it is installed, and compare its output
 * before a removal, after it and after the restore. Where the generator is absent, those
 * comparisons are skipped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "backup/memory_keys.h"
#include "core/path.h"
#include "envvars/envvars.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "proc/proc.h"
#include "testsupport/setup.h"
#include "testsupport/temp_dir.h"

namespace quorvex::envvars {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

class DirectoryTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir() const { return home_ / "environment.d"; }

  testsupport::TempDir home_;
  // Declared after home_ because members initialize in declaration order, and Dir() reads home_.
  std::unique_ptr<UserEnvironment> store_ = DirectoryEnvironment(Dir());
};

TEST_F(DirectoryTest, ReadsAssignmentsOfConfFilesInNameOrder) {
  WriteFileOrDie(Dir() / "60-tools.conf",
                 "# keys for the relay\n"
                 "OPENAI_API_KEY=sk-plain-1234  \n"
                 "  CODEX_HOME = \"/home/u/my codex\"\n"
                 "\n"
                 "; another comment\n"
                 "ANTHROPIC_BASE_URL='https://x.example/$PATH'\r\n"
                 "NOT AN ASSIGNMENT\n"
                 "ESCAPED=\"a\\\"b\\\\c\"\n");
  // Without a final line end the parser is still in the value state at the end of the data and
  // closes the assignment there; sorted names list this file first.
  WriteFileOrDie(Dir() / "10-first.conf", "OPENAI_ORG=org-1");
  // Skipped by List because the name lacks the ".conf" suffix.
  WriteFileOrDie(Dir() / "README", "OPENAI_IGNORED=1\n");

  const std::vector<Var> vars = store_->List();
  std::vector<std::string> seen;
  for (const Var& v : vars) {
    seen.push_back(v.Name + "=" + v.Value + "@" +
                   core::Utf8(core::PathFromUtf8(v.Where).filename()) + ":" +
                   std::to_string(v.Line));
  }
  EXPECT_THAT(seen, ElementsAre("OPENAI_ORG=org-1@10-first.conf:1",
                                "OPENAI_API_KEY=sk-plain-1234@60-tools.conf:2",
                                "CODEX_HOME=/home/u/my codex@60-tools.conf:3",
                                "ANTHROPIC_BASE_URL=https://x.example/$PATH@60-tools.conf:6",
                                "ESCAPED=a\"b\\c@60-tools.conf:8"));
}

TEST_F(DirectoryTest, RemoveDeletesOnlyTheLineAndRestorePutsItBack) {
  // Each record's bytes include its own "\r\n", so erasing a record leaves the neighbouring lines
  // and their line ends untouched.
  const std::string original =
      "# keys for the relay\r\n"
      "OPENAI_API_KEY=\"sk-live 123\"\r\n"
      "PATH_EXTRA=/opt/bin\r\n"
      "CODEX_HOME=/home/u/.codex\r\n";
  WriteFileOrDie(Dir() / "50-ai.conf", original);
  testsupport::TempDir backupDir;
  backup::MemoryKeys keys;
  backup::Store backups(backupDir.path(), keys);
  Variables vars(*store_, backups);

  const std::vector<Var> found = vars.Conflicts("codex");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Masked, "**** 123");
  ASSERT_TRUE(vars.Remove("codex", found));
  EXPECT_EQ(ReadFileOrDie(Dir() / "50-ai.conf"),
            "# keys for the relay\r\n"
            "PATH_EXTRA=/opt/bin\r\n");

  auto entries = backups.List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // Written returns each saved line with its "\r\n", so Set inserts it whole at its old line's
  // start and the file comes back byte for byte.
  ASSERT_TRUE(vars.Restore("codex", (*entries)[0].ID));
  EXPECT_EQ(ReadFileOrDie(Dir() / "50-ai.conf"), original);
}

TEST_F(DirectoryTest, ALineThatMovedIsFoundByItsValue) {
  WriteFileOrDie(Dir() / "50-ai.conf", "OPENAI_API_KEY=sk-1\n");
  const std::vector<Var> found = store_->List();
  ASSERT_EQ(found.size(), 1u);
  WriteFileOrDie(Dir() / "50-ai.conf", "# added later\nOPENAI_API_KEY=sk-1\nKEEP=1");
  ASSERT_TRUE(store_->Delete(found[0]));
  EXPECT_EQ(ReadFileOrDie(Dir() / "50-ai.conf"), "# added later\nKEEP=1");

  // Gone already, or changed by the user since: nothing more is removed.
  ASSERT_TRUE(store_->Delete(found[0]));
  WriteFileOrDie(Dir() / "50-ai.conf", "OPENAI_API_KEY=sk-new\n");
  ASSERT_TRUE(store_->Delete({.Name = "OPENAI_API_KEY",
                              .Value = "sk-1",
                              .Where = core::Utf8(Dir() / "50-ai.conf"),
                              .Line = 4}));
  EXPECT_EQ(ReadFileOrDie(Dir() / "50-ai.conf"), "OPENAI_API_KEY=sk-new\n");
}

TEST_F(DirectoryTest, FilesOutsideTheFolderAreNeverEdited) {
  WriteFileOrDie(home_ / "other.conf", "OPENAI_API_KEY=sk-1\n");
  WriteFileOrDie(Dir() / "notes.txt", "OPENAI_API_KEY=sk-1\n");
  for (const std::filesystem::path& where :
       {home_ / "other.conf", Dir() / "notes.txt", Dir() / ".." / "other.conf"}) {
    SCOPED_TRACE(core::Utf8(where));
    const Var var{.Name = "OPENAI_API_KEY", .Value = "sk-1", .Where = core::Utf8(where), .Line = 1};
    ASSERT_TRUE(store_->Delete(var));
    EXPECT_FALSE(store_->Set(var));
  }
  EXPECT_EQ(ReadFileOrDie(home_ / "other.conf"), "OPENAI_API_KEY=sk-1\n");
  EXPECT_EQ(ReadFileOrDie(Dir() / "notes.txt"), "OPENAI_API_KEY=sk-1\n");
}

// The file a variable was listed from is named by its UTF-8 text, so a removal and a restore reach
// it in a folder whose name is not ASCII.
TEST(DirectoryNamesTest, AFolderNamedInAnotherScriptIsEditedByItsUtf8Name) {
  testsupport::TempDir home;
  // A non-ASCII folder name with a space, to check that Where survives the UTF-8 round trip.
  const std::filesystem::path dir = home / "用户 张三/environment.d";
  const std::filesystem::path file = dir / core::PathFromUtf8("50-密钥.conf");
  WriteFileOrDie(file, "OPENAI_API_KEY=sk-1\nKEEP=1\n");
  const std::unique_ptr<UserEnvironment> store = DirectoryEnvironment(dir);
  const std::vector<Var> vars = store->List();
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].Where, core::Utf8(file));
  ASSERT_TRUE(store->Delete(vars[0]));
  EXPECT_EQ(ReadFileOrDie(file), "KEEP=1\n");
  ASSERT_TRUE(store->Set(vars[0]));
  EXPECT_EQ(ReadFileOrDie(file), "OPENAI_API_KEY=sk-1\nKEEP=1\n");
}

TEST_F(DirectoryTest, RelativeOrMissingFolderHasNoVariables) {
  // A relative or empty folder fails Usable; the fixture's folder was never created, so there are
  // no files to list.
  EXPECT_TRUE(DirectoryEnvironment("environment.d")->List().empty());
  EXPECT_TRUE(DirectoryEnvironment("")->List().empty());
  EXPECT_TRUE(store_->List().empty());
}

TEST_F(DirectoryTest, SetQuotesWhatTheFileWouldReadOtherwise) {
  const std::filesystem::path file = Dir() / "50-ai.conf";
  const std::string where = core::Utf8(file);
  // The file does not exist yet, so it starts as empty text and gets "\n" endings. "plain/v1" is
  // made only of plain characters and stays unquoted.
  ASSERT_TRUE(store_->Set({.Name = "A", .Value = "plain/v1", .Where = where, .Line = 1}));
  // Spaces and quotes force double quotes: the quotes are escaped and "$" is left as written.
  ASSERT_TRUE(store_->Set({.Name = "B", .Value = "two words $HOME \"q\"", .Where = where}));
  EXPECT_EQ(ReadFileOrDie(file), "A=plain/v1\nB=\"two words $HOME \\\"q\\\"\"\n");
  EXPECT_EQ(testsupport::ModeOf(file), platform::KeptMode(0600));
  const std::vector<Var> vars = store_->List();
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[1].Value, "two words $HOME \"q\"");
}

// Renders each listed variable as "name=value@line" for compact assertions.
std::vector<std::string> Listed(const UserEnvironment& store) {
  std::vector<std::string> seen;
  for (const Var& v : store.List())
    seen.push_back(v.Name + "=" + v.Value + "@" + std::to_string(v.Line));
  return seen;
}

// The environment systemd's own generator makes of the user's folder (the folder's parent being
// the configuration home), its lines sorted; none on a system other than Linux, or when the
// generator is not installed (which fails the test under scripts/test).
std::optional<std::vector<std::string>> Generated(const std::filesystem::path& configHome) {
  // The generator reads XDG_CONFIG_HOME's "environment.d", so pointing it at the temporary home
  // makes it read only the test's files.
  const std::filesystem::path generator =
      "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";
  if (platform::ThisSystem() != platform::System::kLinux) return std::nullopt;
  if (!std::filesystem::exists(generator)) {
    testsupport::MissingFromSetup("systemd's environment generator");
    return std::nullopt;
  }
  proc::Cmd cmd = proc::Command(core::Context::Background(), core::Utf8(generator), {});
  cmd.env.push_back("XDG_CONFIG_HOME=" + core::Utf8(configHome));
  const proc::Outcome ran = cmd.Run();
  // EXPECT rather than ASSERT: gtest's fatal assertions can only be used in functions returning
  // void.
  EXPECT_TRUE(ran.status) << ran.status.error().Text() << ran.err;
  std::vector<std::string> lines;
  std::istringstream in(ran.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Lines continued by a backslash, escapes, quotes over several lines and CRLF line ends are read
// as systemd reads them, and a removal with its restore gives systemd's generator the
// environment it had before.
TEST_F(DirectoryTest, ReadsAsSystemdAndARemovalWithItsRestoreGivesItsEnvironmentBack) {
  const std::string original =
      "OPENAI_ORG=one\\\n"
      "continued\n"
      "KEEP=a\\ b  \n"
      "OPENAI_API_KEY=\"sk-\\\"x\\\" \\z\"\r\n"
      "OPENAI_BASE_URL=https://x.example\\\r\n"
      "AFTER=2\r\n"
      "# a note \\\n"
      "OPENAI_HIDDEN=inside the note\n"
      "OPENAI_MODEL='gpt\n"
      "  multi'\n";
  const std::filesystem::path file = Dir() / "50-ai.conf";
  WriteFileOrDie(file, original);
  EXPECT_THAT(Listed(*store_),
              ElementsAre("OPENAI_ORG=onecontinued@1", "KEEP=a b@3",
                          "OPENAI_API_KEY=sk-\"x\" \\z@4", "OPENAI_BASE_URL=https://x.example@5",
                          "AFTER=2@6", "OPENAI_MODEL=gpt\n  multi@9"));
  const auto before = Generated(home_.path());
  if (before) {
    EXPECT_THAT(*before, ::testing::Contains("OPENAI_ORG=onecontinued"));
  }

  testsupport::TempDir backupDir;
  backup::MemoryKeys keys;
  backup::Store backups(backupDir.path(), keys);
  Variables vars(*store_, backups);
  ASSERT_TRUE(vars.Remove("codex", vars.Conflicts("codex")));
  // The hidden assignment stays because it is comment text, not a record that assigns.
  EXPECT_EQ(ReadFileOrDie(file),
            "KEEP=a\\ b  \n"
            "AFTER=2\r\n"
            "# a note \\\n"
            "OPENAI_HIDDEN=inside the note\n");
  if (before) {
    const auto removed = Generated(home_.path());
    ASSERT_TRUE(removed);
    for (const std::string& line : *removed) EXPECT_THAT(line, Not(HasSubstr("OPENAI_")));
  }

  auto entries = backups.List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // The restored variables are compared by name, not by position, after sorting.
  ASSERT_TRUE(vars.Restore("codex", (*entries)[0].ID));
  std::vector<std::string> restored;
  for (const Var& v : store_->List()) restored.push_back(v.Name + "=" + v.Value);
  std::sort(restored.begin(), restored.end());
  EXPECT_THAT(restored, ElementsAre("AFTER=2", "KEEP=a b", "OPENAI_API_KEY=sk-\"x\" \\z",
                                    "OPENAI_BASE_URL=https://x.example",
                                    "OPENAI_MODEL=gpt\n  multi", "OPENAI_ORG=onecontinued"));
  if (before) {
    EXPECT_EQ(Generated(home_.path()), before);
  }
}

// A restore writes the user's own line back byte for byte, and its preview shows that line; an
// entry saved before lines were kept gets a line made from its value, references left to expand.
TEST_F(DirectoryTest, ARestorePutsBackTheUsersOwnLineAndItsPreviewShowsIt) {
  const std::filesystem::path file = Dir() / "60-ai.conf";
  const std::string where = core::Utf8(file);
  // The same kind of assignment in three spellings: a reference, a key with blanks and double
  // quotes plus trailing blanks, and single quotes.
  const std::string original =
      "CODEX_HOME=${HOME}/.codex-work\n"
      "  OPENAI_BASE_URL = \"https://x.example/v1\"   \n"
      "OPENAI_API_KEY='sk-live-0123456789'\n"
      "KEEP=1\n";
  WriteFileOrDie(file, original);
  testsupport::TempDir backupDir;
  backup::MemoryKeys keys;
  backup::Store backups(backupDir.path(), keys);
  Variables vars(*store_, backups);
  ASSERT_TRUE(vars.Remove("codex", vars.Conflicts("codex")));
  ASSERT_EQ(ReadFileOrDie(file), "KEEP=1\n");
  auto entries = backups.List("codex");
  ASSERT_TRUE(entries && entries->size() == 1u);
  auto entry = backups.Load("codex", (*entries)[0].ID);
  ASSERT_TRUE(entry);
  auto saved = Saved(*entry);
  ASSERT_TRUE(saved && *saved);

  std::vector<std::string> shown;
  for (const Variables::Restored& r : vars.Preview(**saved)) {
    shown.push_back(r.now + "|" + r.written + (r.unchanged ? "|same" : ""));
  }
  // Before the restore nothing is set, so "now" is empty. "written" shows each saved line without
  // its line end, with the key's value masked.
  EXPECT_THAT(shown, ElementsAre("|CODEX_HOME=${HOME}/.codex-work",
                                 "|  OPENAI_BASE_URL = \"https://x.example/v1\"   ",
                                 "|OPENAI_API_KEY=****6789"));
  ASSERT_TRUE(vars.Restore("codex", (*entries)[0].ID));
  EXPECT_EQ(ReadFileOrDie(file), original);
  for (const Variables::Restored& r : vars.Preview(**saved)) {
    EXPECT_TRUE(r.unchanged) << r.written;
    EXPECT_EQ(r.now, r.written);
  }

  // An older entry keeps only names and values: the line is made from them.
  WriteFileOrDie(file, "KEEP=1\n");
  std::vector<Var> old = **saved;
  // Without Text, Written builds "NAME=value". Every character of "${HOME}/.codex-work" is plain,
  // so it stays unquoted and the reference still expands.
  for (Var& var : old) var.Text.clear();
  ASSERT_TRUE(vars.Put(old));
  EXPECT_EQ(ReadFileOrDie(file),
            "CODEX_HOME=${HOME}/.codex-work\n"
            "OPENAI_BASE_URL=https://x.example/v1\n"
            "OPENAI_API_KEY=sk-live-0123456789\n"
            "KEEP=1\n");
  // The session expands the reference as it did in the user's line.
  const auto generated = Generated(home_.path());
  // The generator expands "${HOME}" from the environment, just as it did for the user's line.
  if (const char* home = std::getenv("HOME"); home && generated) {
    EXPECT_THAT(*generated,
                ::testing::Contains("CODEX_HOME=" + std::string(home) + "/.codex-work"));
  }

  // A kept line that no longer says what the entry saved is not trusted: one is made anew.
  WriteFileOrDie(file, "KEEP=1\n");
  Var forged = (**saved)[0];
  // This Text parses as two records, so AssignsAlone rejects it and only a line made from the name
  // and value is written.
  forged.Text = "CODEX_HOME=/elsewhere\nOPENAI_API_KEY=sk-injected";
  ASSERT_TRUE(vars.Put({forged}));
  EXPECT_EQ(ReadFileOrDie(file), "CODEX_HOME=${HOME}/.codex-work\nKEEP=1\n");
}

// Lines that end in "\r\n" keep that end when a value on them is replaced.
TEST_F(DirectoryTest, SetKeepsTheLineEndOfTheLineItReplaces) {
  const std::filesystem::path file = Dir() / "50-ai.conf";
  // The backslash after "B=2" swallows the "\r", but the record's content still ends before
  // "\r\n", so replacing it keeps that line end.
  WriteFileOrDie(file, "A=1\r\nB=2\\\r\nC=3\n");
  ASSERT_TRUE(store_->Set({.Name = "B", .Value = "new", .Where = core::Utf8(file), .Line = 2}));
  EXPECT_EQ(ReadFileOrDie(file), "A=1\r\nB=new\r\nC=3\n");
  ASSERT_TRUE(store_->Set({.Name = "D", .Value = "4", .Where = core::Utf8(file), .Line = 2}));
  EXPECT_EQ(ReadFileOrDie(file), "A=1\r\nD=4\r\nB=new\r\nC=3\n");
}

}  // namespace
}  // namespace quorvex::envvars
