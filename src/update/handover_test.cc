/*
 * Tests the update hand-over by driving the real Prepare and RunHelper code against fakes and
 * checking the files they leave behind. A shared fixture builds an install folder holding the
 * running program, along with a fake hand-over platform that records each started process and
 * pipe. It adds a fake clock, fake randomness and a fault-injecting file system that counts calls
 * per operation and path. PrepareTest publishes a release in a download area and exercises the old
 * program's side. HelperTest lays out a work directory by hand and exercises the swap, the
 * confirmation and every rollback path. Table tests clear faults and hooks and rebuild their state
 * before each case.
 */
#include "update/handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "core/path.h"
#include "crypto/sha256.h"
#include "platform/fake/fs.h"
#include "platform/fake/handover.h"
#include "testsupport/fake_clock.h"
#include "testsupport/fake_random.h"
#include "testsupport/temp_dir.h"
#include "update/image.h"
#include "update/startup.h"
#include "update/testing/download_area.h"

namespace quorvex::update {
namespace {

namespace fs = std::filesystem;
using platform::fake::Fault;
using platform::fake::Op;
using platform::fake::PathIs;
using platform::fake::Started;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The two contents tell apart which program sits at a path, so tests compare file bytes rather
// than names or metadata.
constexpr std::string_view kOld = "old program";
constexpr std::string_view kNew = "new program";

// An install folder with the running program, the fake processes and a clock whose polling
// sleeps take no time.
class HandoverFixture : public ::testing::Test {
 protected:
  // Each sleep advances the clock by one second, so polling loops with real-time limits finish at
  // once; HelperTest overrides this by advancing the clock itself.
  void SetUp() override {
    clock.AdvanceOnSleep(1s);
    WriteFileOrDie(exe, kOld);
    // The unusual mode lets tests check that the replacement and a copied-back restore take on the
    // old program's permission bits.
    fs::permissions(exe, static_cast<fs::perms>(0751));
    // The fake reports this as the running executable; HelperTest later points it at the helper
    // copy inside the work directory, because RunHelper finds its work directory from its own
    // location.
    handover.SetExecutable(exe);
    system = System{.handover = &handover, .clock = &clock, .random = &random, .os = "linux"};
  }

  // Sorted so the result can be compared with a literal list, whatever order the directory
  // iteration yields.
  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Used to assert that Prepare leaves exactly one work directory on success and none on failure.
  std::vector<std::string> WorkDirs() const {
    std::vector<std::string> out;
    for (const std::string& name : Entries(install)) {
      if (name.starts_with(kWorkPrefix)) out.push_back(name);
    }
    return out;
  }

  testsupport::TempDir dir;
  // Initialised in declaration order after `dir`, so the folder exists before `exe` is built from
  // it.
  const fs::path install = [this] {
    fs::create_directories(dir / "app");
    return dir / "app";
  }();
  const fs::path exe = install / "quorvex-toolkit";
  testsupport::FakeClock clock;
  testsupport::FakeRandom random;
  platform::fake::FakeHandover handover;
  platform::fake::FaultyFileSystem faulty;
  // Installs `faulty` as the file system for the fixture's lifetime; it must come after `faulty`
  // so it is destroyed first, since members are destroyed in reverse order.
  platform::ScopedFileSystem scoped{faulty};
  System system;
};

// Only the first case is valid; each other case breaks one rule of validWork, such as being
// relative, not clean, beside another folder, using another prefix, being a plain file or not
// existing.
TEST_F(HandoverFixture, ValidWork) {
  const fs::path work = install / ".quorvex-update-ab12";
  fs::create_directories(work);
  fs::create_directories(dir / "elsewhere" / ".quorvex-update-ab12");
  fs::create_directories(install / "other-prefix");
  WriteFileOrDie(install / ".quorvex-update-file", "");
  struct Case {
    const char* name;
    fs::path dir;
    fs::path exe;
    bool valid;
  };
  const Case cases[] = {
      {"work directory", work, exe, true},
      {"relative", fs::relative(work, dir.path()), exe, false},
      {"not clean", install / "." / ".quorvex-update-ab12", exe, false},
      {"trailing separator", core::PathFromUtf8(core::Utf8(work) + "/"), exe, false},
      {"another folder", dir / "elsewhere" / ".quorvex-update-ab12", exe, false},
      {"another prefix", install / "other-prefix", exe, false},
      {"a file", install / ".quorvex-update-file", exe, false},
      {"missing", install / ".quorvex-update-gone", exe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::validWork(c.dir, c.exe), c.valid);
  }
}

// The last case passes an executable reached through the same link, so "beside it" still holds and
// only the link on the path makes it invalid.
TEST_F(HandoverFixture, ValidWorkIsNoLinkNorReachedThroughOne) {
  const fs::path work = install / ".quorvex-update-ab12";
  fs::create_directories(work);
  fs::create_directory_symlink(work, install / ".quorvex-update-link");
  fs::create_directory_symlink(install, dir / "via-link");
  EXPECT_TRUE(detail::validWork(work, exe));
  EXPECT_FALSE(detail::validWork(install / ".quorvex-update-link", exe));
  EXPECT_FALSE(detail::validWork(dir / "via-link" / ".quorvex-update-ab12",
                                 dir / "via-link" / "quorvex-toolkit"));
}

// An empty error text means accepted. Each rejected case differs from an accepted one in a single
// property and must get the message for that kind of failure on its platform.
TEST(ImageTest, Checks) {
  using testing::ElfImage;
  using testing::PeImage;
  struct Case {
    const char* name;
    const char* os;
    const char* arch;
    std::string image;
    std::string want;
  };
  const std::string pe = "Windows 更新包不是有效的程序。";
  const std::string peExe = "Windows 更新包不是可运行的 exe。";
  const std::string peArch = "Windows 更新包与当前架构不匹配。";
  const std::string elf = "Linux 更新包不是有效的程序。";
  const std::string elfRun = "Linux 更新包不是可运行的程序。";
  const std::string elfArch = "Linux 更新包与当前架构不匹配。";
  const Case cases[] = {
      {"executable", "linux", "amd64", ElfImage(2, 62, false), ""},
      {"position-independent executable", "linux", "amd64", ElfImage(3, 62, true), ""},
      {"arm64 executable", "linux", "arm64", ElfImage(3, 183, true), ""},
      {"plain shared object", "linux", "amd64", ElfImage(3, 62, false), elfRun},
      {"relocatable object", "linux", "amd64", ElfImage(1, 62, false), elfRun},
      {"another architecture", "linux", "amd64", ElfImage(3, 183, true), elfArch},
      {"32-bit", "linux", "amd64",
       [] {
         // Copies an accepted image and changes one header byte, so the only difference is the
         // property the case name gives.
         std::string i = ElfImage(2, 62, false);
         i[4] = 1;
         return i;
       }(),
       elf},
      {"big-endian", "linux", "amd64",
       [] {
         std::string i = ElfImage(2, 62, false);
         i[5] = 2;
         return i;
       }(),
       elf},
      {"not an image", "linux", "amd64", "#!/bin/sh\necho hi\n", elf},
      {"truncated header", "linux", "amd64", ElfImage(2, 62, false).substr(0, 40), elf},
      {"a PE image on Linux", "linux", "amd64", PeImage(0x8664, 0x0022), elf},
      {"windows executable", "windows", "amd64", PeImage(0x8664, 0x0022), ""},
      {"windows arm64", "windows", "arm64", PeImage(0xAA64, 0x0022), ""},
      {"DLL", "windows", "amd64", PeImage(0x8664, 0x2022), peExe},
      {"not executable", "windows", "amd64", PeImage(0x8664, 0x0020), peExe},
      {"no optional header", "windows", "amd64", PeImage(0x8664, 0x0022, false), peExe},
      {"other machine", "windows", "amd64", PeImage(0x014c, 0x0022), peArch},
      {"no PE signature", "windows", "amd64", "MZ" + std::string(100, '\0'), pe},
      {"an ELF image on Windows", "windows", "amd64", ElfImage(2, 62, false), pe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::ErrorText(detail::checkImage(c.os, c.arch, c.image)), c.want);
  }
}

// A program the build's own linker made (this test: an ELF executable on Linux, a PE image
// with its optional header on Windows) passes the check for the build's own platform.
TEST(ImageTest, TheBuildsOwnProgramIsRunnable) {
  // Checks the test binary itself through the real platform layer; the same file must fail for the
  // other operating system, so the check depends on the platform.
  const platform::BuildTarget build = platform::ThisBuild();
  auto self = platform::SystemHandover().Executable();
  ASSERT_TRUE(self) << self.error().Text();
  EXPECT_EQ(core::ErrorText(detail::checkImageFile(build.os, build.arch, *self)), "");
  const std::string_view other = build.os == "windows" ? "linux" : "windows";
  EXPECT_NE(core::ErrorText(detail::checkImageFile(other, build.arch, *self)), "");
}

// Fourteen injected failures followed by success uses all 15 attempts and succeeds.
TEST_F(HandoverFixture, RenameRetryGivesUpAfterItsAttempts) {
  WriteFileOrDie(dir / "a", "a");
  faulty.Inject({.op = Op::kRename, .path = PathIs(dir / "a"), .times = 14});
  EXPECT_TRUE(detail::renameRetry(system, dir / "a", dir / "b", 15));
  EXPECT_EQ(faulty.Calls(Op::kRename, dir / "a"), 15);

  // Counts are reset so each check counts only the call that follows.
  faulty.ResetCalls();
  // A fault without a count keeps failing, so the call gives up after exactly the 15 attempts.
  faulty.Inject({.op = Op::kRename, .path = PathIs(dir / "b")});
  EXPECT_FALSE(detail::renameRetry(system, dir / "b", dir / "c", 15));
  EXPECT_EQ(faulty.Calls(Op::kRename, dir / "b"), 15);

  faulty.ClearFaults();
  faulty.ResetCalls();
  // A not-found error is final: it is returned after one call and not retried.
  auto missing = detail::renameRetry(system, dir / "missing", dir / "c", 15);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotFound(missing.error()));
  EXPECT_EQ(faulty.Calls(Op::kRename), 1) << "a missing file is not retried";
}

// ---- Prepare, in the old program ----

class PrepareTest : public HandoverFixture {
 protected:
  void SetUp() override {
    HandoverFixture::SetUp();
    // The image matches the client's own platform, so the image check passes unless a test
    // publishes something else.
    Publish(testing::ElfImage(3, 62, true));  // the client's own: linux, amd64
    // The helper writes its marker as soon as it starts.
    handover.OnStart([](const Started& s) {
      if (s.args.size() == 3 && s.args[0] == kHelperFlag) {
        WriteFileOrDie(s.program.parent_path() / core::PathFromUtf8(kHelperReady), "");
      }
    });
  }
  // The client is at 0.1.10, so 0.1.11 is found as newer; publishing again replaces the asset,
  // which lets a table test try one image per case.
  void Publish(const std::string& image) {
    area.Publish("0.1.11", {{"quorvex-toolkit-linux-amd64", image}});
    auto found = client.Check(core::Context::Background());
    ASSERT_TRUE(found && *found) << core::ErrorText(found);
    release = **found;
  }
  core::Result<Handoff> Prepare() { return client.Prepare(core::Context::Background(), release); }

  testing::DownloadArea area;
  // The client starts with a default System; each test sets `client.system = system` so Prepare
  // uses the fakes.
  Client client{.Base = area.Base(),
                .Key = area.PublicKey(),
                .Version = "0.1.10",
                .OS = "linux",
                .Arch = "amd64",
                .system = {}};
  Release release;
};

// Prepare must leave a 0700 work directory holding only the marker, the verified replacement and a
// 0700 copy of the old program.
TEST_F(PrepareTest, HandsOverToAReadyHelper) {
  client.system = system;
  auto handoff = Prepare();
  ASSERT_TRUE(handoff) << handoff.error().Text();

  ASSERT_EQ(WorkDirs().size(), 1u);
  const fs::path work = install / core::PathFromUtf8(WorkDirs()[0]);
  EXPECT_EQ(testsupport::ModeOf(work), platform::KeptMode(0700, platform::FileType::kDirectory));
  EXPECT_EQ(Entries(work),
            (std::vector<std::string>{"helper.ready", "replacement", "update-helper"}));
  EXPECT_EQ(crypto::Sha256(ReadFileOrDie(work / "replacement")), release.hash);
  EXPECT_EQ(testsupport::ModeOf(work / "replacement"), platform::KeptMode(0751))
      << "the old program's bits";
  // The helper copy holds the old program's bytes.
  EXPECT_EQ(ReadFileOrDie(work / "update-helper"), kOld);
  EXPECT_EQ(testsupport::ModeOf(work / "update-helper"), platform::KeptMode(0700));

  const auto starts = handover.Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, work / "update-helper");
  // The helper receives the target path and the new version, in the order RunHelper expects.
  EXPECT_EQ(starts[0].args,
            (std::vector<std::string>{std::string(kHelperFlag), exe.string(), "0.1.11"}));
  EXPECT_TRUE(starts[0].withInput);
  const auto pipes = handover.Pipes();
  ASSERT_EQ(pipes.size(), 1u);
  // This process closes the read end after the start, so the helper's input ends only when the
  // write end closes.
  EXPECT_TRUE(*pipes[0].readClosed) << "only the helper keeps the read end";
  EXPECT_FALSE(*pipes[0].writeClosed) << "held until this process ends";

  // Wait blocks until the fake child exits, so it runs on another thread while this one ends the
  // child.
  auto waiting = std::async(std::launch::async, [&] { return handoff->Wait(); });
  // The helper's exit error comes back from Wait as it is, and the write end is closed by then.
  starts[0].control->Exit(std::unexpected(core::Error("exit status 1")));
  EXPECT_EQ(core::ErrorText(waiting.get()), "exit status 1");
  EXPECT_TRUE(*pipes[0].writeClosed);
}

TEST_F(PrepareTest, RefusedImagesStartNothingAndLeaveNothing) {
  client.system = system;
  struct Case {
    const char* name;
    std::string image;
    std::string want;
  };
  const Case cases[] = {
      {"another architecture", testing::ElfImage(3, 183, true), "Linux 更新包与当前架构不匹配。"},
      {"a shared object", testing::ElfImage(3, 62, false), "Linux 更新包不是可运行的程序。"},
      {"not an image", "MZ not really", "Linux 更新包不是有效的程序。"},
  };
  // For each refused image, the image error is returned before any work directory is made or any
  // process is started.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(c.image);
    EXPECT_EQ(core::ErrorText(Prepare()), c.want);
    EXPECT_TRUE(handover.Starts().empty());
    EXPECT_TRUE(WorkDirs().empty());
  }
}

TEST_F(PrepareTest, FailuresRemoveTheWorkDirectory) {
  client.system = system;
  // The helper never writes its marker: killed after 10 s.
  handover.OnStart(nullptr);
  // With no marker the helper is killed after the wait limit, the pipe's write end is closed and
  // the work directory is removed.
  EXPECT_EQ(core::ErrorText(Prepare()), kHelperNotReady);
  ASSERT_EQ(handover.Starts().size(), 1u);
  EXPECT_TRUE(handover.Starts()[0].control->Killed());
  EXPECT_TRUE(*handover.Pipes()[0].writeClosed);
  EXPECT_TRUE(WorkDirs().empty());

  // The helper ends before it is ready.
  handover.OnStart([](const Started& s) { s.control->Exit(std::unexpected(core::Error("exit"))); });
  EXPECT_EQ(core::ErrorText(Prepare()), kHelperNotReady);
  EXPECT_TRUE(WorkDirs().empty());

  // A failed start reports only the hand-over's own message, and still closes the pipe it made.
  handover.FailStart(core::Error("start: no such file"));
  EXPECT_EQ(core::ErrorText(Prepare()), kHelperStartFailed);
  EXPECT_TRUE(*handover.Pipes().back().writeClosed);
  EXPECT_TRUE(WorkDirs().empty());

  // Failing the single exclusive creation of the helper copy makes the copy step fail.
  faulty.Inject({.op = Op::kCreateExclusive,
                 .path = platform::fake::NameEndsWith("update-helper"),
                 .times = 1});
  EXPECT_EQ(core::ErrorText(Prepare()), kHelperCopyFailed);
  EXPECT_TRUE(WorkDirs().empty());

  // A truncated asset fails the download check with the client's own message.
  area.Put("0.1.11/quorvex-toolkit-linux-amd64", "short");
  EXPECT_EQ(core::ErrorText(Prepare()), kIncomplete);
  EXPECT_TRUE(WorkDirs().empty());

  faulty.Inject({.op = Op::kMkdirAll, .times = 1});
  EXPECT_EQ(core::ErrorText(Prepare()), kNotWritable);
}

TEST_F(PrepareTest, LocationRules) {
  client.system = system;
  // The fake then reports a relative executable path, which cannot be located.
  handover.SetExecutable(fs::path("relative/quorvex-toolkit"));
  EXPECT_FALSE(Prepare()) << "a relative path does not resolve here";

  EXPECT_EQ(core::ErrorText(detail::checkLocation("relative/quorvex-toolkit", "linux")),
            kNoLocation);
  EXPECT_EQ(core::ErrorText(detail::checkLocation(install / "quorvex-toolkit", "linux")), "");
  // On Windows the extension is matched in any letter case.
  EXPECT_EQ(core::ErrorText(detail::checkLocation(install / "Quorvex.EXE", "windows")), "");
  EXPECT_EQ(core::ErrorText(detail::checkLocation(install / "quorvex-toolkit", "windows")),
            kNotReplaceable);

  // A Windows client on a path without ".exe" refuses before making anything.
  handover.SetExecutable(exe);
  client.OS = "windows";
  EXPECT_EQ(core::ErrorText(Prepare()), kNotReplaceable);
  EXPECT_TRUE(WorkDirs().empty());
}

// ---- RunHelper, in the helper ----

class HelperTest : public HandoverFixture {
 protected:
  // Builds the state Prepare would leave: a 0700 work directory with the new program as the
  // replacement and the old one as the helper copy, which the fake reports as running.
  void SetUp() override {
    HandoverFixture::SetUp();
    fs::create_directories(work);
    fs::permissions(work, static_cast<fs::perms>(0700));
    WriteFileOrDie(work / "replacement", kNew);
    WriteFileOrDie(work / "update-helper", kOld);
    handover.SetExecutable(work / "update-helper");
  }
  // The new version confirms with this text (nothing: never), then optionally exits.
  void NewVersion(std::optional<std::string> confirms, bool exits = false) {
    handover.OnStart([=](const Started& s) {
      if (s.args.empty() || s.args[0] != kReadyFlag) return;
      if (confirms)
        WriteFileOrDie(core::PathFromUtf8(s.args[1]) / core::PathFromUtf8(kAppReady), *confirms);
      if (exits) s.control->Exit();
    });
  }
  std::optional<core::Status> Run(std::vector<std::string> args = {}) {
    // The default arguments are those Prepare passes: flag, target path, new version.
    if (args.empty()) args = {std::string(kHelperFlag), exe.string(), "0.1.11"};
    return RunHelper(args, system);
  }
  std::vector<std::string> StartFlags() const {
    std::vector<std::string> out;
    for (const Started& s : handover.Starts()) out.push_back(s.args.empty() ? "" : s.args[0]);
    return out;
  }

  const fs::path work = install / ".quorvex-update-0102030405060708";
};

TEST_F(HelperTest, ArgumentsAndWorkDirectory) {
  // Without the helper flag as the first argument RunHelper returns nothing, even for the ready
  // flag.
  EXPECT_EQ(RunHelper(std::vector<std::string>{}, system), std::nullopt);
  EXPECT_EQ(RunHelper(std::vector<std::string>{"--quorvex-update-ready", work.string()}, system),
            std::nullopt);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  const std::string flag(kHelperFlag);
  // A version with a suffix counts as a bad argument; a target outside the helper's parent folder
  // fails the work-directory check.
  const Case cases[] = {
      {"too few", {flag, exe.string()}, std::string(kBadHelperArgs)},
      {"too many", {flag, exe.string(), "0.1.11", "x"}, std::string(kBadHelperArgs)},
      {"bad version", {flag, exe.string(), "0.1.11-rc"}, std::string(kBadHelperArgs)},
      {"relative target", {flag, "quorvex-toolkit", "0.1.11"}, std::string(kNoLocation)},
      {"target elsewhere",
       {flag, (dir / "quorvex-toolkit").string(), "0.1.11"},
       std::string(kBadHelperWork)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = RunHelper(c.args, system);
    ASSERT_TRUE(result);
    EXPECT_EQ(core::ErrorText(*result), c.want);
  }

  // A helper copy outside a work directory.
  handover.SetExecutable(install / "update-helper");
  EXPECT_EQ(core::ErrorText(*Run()), kBadHelperWork);
  handover.SetExecutable(work / "update-helper");

  fs::remove(work / "replacement");
  // A missing replacement returns the file system's not-found error before the ready marker is
  // written, so nothing starts.
  auto missing = Run();
  ASSERT_TRUE(missing && !*missing);
  EXPECT_TRUE(platform::IsNotFound(missing->error()));
  EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(kHelperReady)))
      << "not ready without the new file";
  EXPECT_TRUE(handover.Starts().empty());
}

TEST_F(HelperTest, ReplacesAndConfirms) {
  // Ending the input stands for the old program having exited.
  handover.EndInput();
  NewVersion("0.1.11");
  auto result = Run();
  ASSERT_TRUE(result);
  // A present result with empty error text is success, meaning exit status 0.
  EXPECT_EQ(core::ErrorText(*result), "");

  EXPECT_EQ(ReadFileOrDie(exe), kNew);
  // The old program is moved aside into the work directory under its own name plus ".old", not
  // deleted.
  EXPECT_EQ(ReadFileOrDie(work / "quorvex-toolkit.old"), kOld);
  EXPECT_EQ(testsupport::ModeOf(work / core::PathFromUtf8(kHelperReady)), platform::KeptMode(0600));
  EXPECT_EQ(testsupport::ModeOf(work / core::PathFromUtf8(kCompleted)), platform::KeptMode(0600));
  const auto starts = handover.Starts();
  ASSERT_EQ(starts.size(), 1u);
  const Started& s = starts[0];
  EXPECT_EQ(s.program, exe);
  // The new version gets the ready flag and the work directory, but no input pipe.
  EXPECT_EQ(s.args, (std::vector<std::string>{std::string(kReadyFlag), work.string()}));
  EXPECT_FALSE(s.withInput);
  EXPECT_FALSE(s.control->Killed()) << "the new version keeps running";
}

TEST_F(HelperTest, OldProgramThatDoesNotEnd) {
  // The input never ends, so Run blocks on its timer and is run on another thread.
  auto result = std::async(std::launch::async, [&] { return Run(); });
  // Waits until the helper has set its timer; the ready marker is already written by then.
  clock.WaitForTimers(1);
  EXPECT_TRUE(fs::exists(work / core::PathFromUtf8(kHelperReady)));
  // Passing the limit stops the wait: nothing is moved or started, but the directory is still
  // marked for the sweep.
  clock.Advance(30s);
  EXPECT_EQ(core::ErrorText(*result.get()), kOldStillRunning);
  EXPECT_EQ(ReadFileOrDie(exe), kOld) << "nothing moved";
  EXPECT_TRUE(fs::exists(work / core::PathFromUtf8(kCompleted)));
  EXPECT_TRUE(handover.Starts().empty());
}

TEST_F(HelperTest, InputThatFailsToRead) {
  // A read error on the input is returned as the result and, like a timeout, stops the update
  // before anything moves.
  handover.EndInput(std::unexpected(core::Error("read standard input: I/O error")));
  EXPECT_EQ(core::ErrorText(*Run()), "read standard input: I/O error");
  EXPECT_EQ(ReadFileOrDie(exe), kOld);
  EXPECT_TRUE(fs::exists(work / core::PathFromUtf8(kCompleted)));
  EXPECT_TRUE(handover.Starts().empty());
}

// Every way the swap or the confirmation can fail ends with the old program in place, the
// directory marked "completed" and the old version started in rollback mode.
TEST_F(HelperTest, RollbackMatrix) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;  // the first line of the helper's error
    bool readyStarted;
    bool readyKilled;
  };
  const Case cases[] = {
      {"first move fails", [this] { faulty.Inject({.op = Op::kRename, .path = PathIs(exe)}); },
       "rename", false, false},
      {"second move fails",
       [this] {
         // Fifteen failures match the 15 attempts seen in the renameRetry test, so the retried
         // second move gives up after the first move has already put the old file aside.
         faulty.Inject({.op = Op::kRename, .path = PathIs(work / "replacement"), .times = 15});
       },
       "rename", false, false},
      {"launch fails", [this] { handover.FailStart(core::Error("start: exec format error")); },
       "start: exec format error", false, false},
      {"never confirms", [this] { NewVersion(std::nullopt); }, "context deadline exceeded", true,
       true},
      {"wrong version", [this] { NewVersion("0.1.10"); }, "context deadline exceeded", true, true},
      {"exits at once", [this] { NewVersion(std::nullopt, /*exits=*/true); },
       std::string(kExitedEarly), true, false},
      {"exits after the right marker", [this] { NewVersion("0.1.11", true); },
       std::string(kExitedEarly), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults, start hooks and start failures are cleared and the work directory rebuilt, so no
    // case sees state from the one before.
    faulty.ClearFaults();
    handover.OnStart(nullptr);
    handover.FailStart(std::nullopt);
    fs::remove_all(work);
    SetUp();
    handover.EndInput();
    c.arrange();
    // Only starts made by this run are examined.
    const std::size_t before = handover.Starts().size();
    auto result = Run();
    ASSERT_TRUE(result && !*result);
    const std::string text = result->error().Text();
    EXPECT_TRUE(text.starts_with(c.error)) << text;

    EXPECT_EQ(ReadFileOrDie(exe), kOld);
    EXPECT_EQ(ReadFileOrDie(work / "replacement"), kNew);
    EXPECT_TRUE(fs::exists(work / core::PathFromUtf8(kCompleted)));
    EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(kErrorFile)));
    const auto all = handover.Starts();
    const std::vector<Started> starts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(starts.empty());
    // Whatever failed, the last start is the old program with the rollback flag and the work
    // directory.
    EXPECT_EQ(starts.back().args,
              (std::vector<std::string>{std::string(kRollbackFlag), work.string()}));
    EXPECT_EQ(starts.size(), c.readyStarted ? 2u : 1u);
    if (c.readyStarted) {
      EXPECT_EQ(starts[0].control->Killed(), c.readyKilled);
    }
  }
}

TEST_F(HelperTest, RestoreFallsBackToACopy) {
  handover.EndInput();
  // The new version exits without confirming, which forces a rollback.
  NewVersion(std::nullopt, /*exits=*/true);
  const fs::path old = work / "quorvex-toolkit.old";
  // Moving the old file back fails on every attempt.
  faulty.Inject({.op = Op::kRename, .path = PathIs(old)});
  auto result = Run();
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().Text(), kExitedEarly);
  // The move back was tried for longer than an ordinary move, then a copy took its place.
  EXPECT_EQ(faulty.Calls(Op::kRename, old), 75);
  EXPECT_EQ(ReadFileOrDie(exe), kOld);
  // The copy keeps the old program's mode, and no ".restore-" temporary file remains beside it.
  EXPECT_EQ(testsupport::ModeOf(exe), platform::KeptMode(0751));
  EXPECT_TRUE(fs::exists(work / core::PathFromUtf8(kCompleted)));
  EXPECT_EQ(handover.Starts().back().args[0], kRollbackFlag);
  for (const std::string& name : Entries(install)) {
    EXPECT_EQ(name.find(".restore-"), std::string::npos) << name;
  }
}

TEST_F(HelperTest, FailedRestoreIsWrittenDownAndNothingStarts) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string pattern;
  };
  const Case cases[] = {
      {"old file cannot come back",
       [this] {
         // Both the move back and the creation of the ".restore-" temporary file fail, so no way
         // of putting the old program back is left.
         faulty.Inject({.op = Op::kRename, .path = PathIs(work / "quorvex-toolkit.old")});
         faulty.Inject({.op = Op::kCreateExclusive, .path = [](const fs::path& p) {
                          return p.filename().string().find(".restore-") != std::string::npos;
                        }});
       },
       "无法恢复旧版，旧版保留在 "},
      {"new file cannot move away",
       [this] { faulty.Inject({.op = Op::kRename, .path = PathIs(exe), .after = 1}); },
       "无法移开新版，旧版保留在 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty.ClearFaults();
    fs::remove_all(work);
    SetUp();
    handover.EndInput();
    NewVersion("0.1.10");
    c.arrange();
    const std::size_t before = handover.Starts().size();
    auto result = Run();
    ASSERT_TRUE(result && !*result);
    const std::string text = result->error().Text();
    // The message's %s is filled with the ".old" path and followed by "：" and the cause. The line
    // must follow a newline, after the first line of the original error.
    const std::string restoreLine = c.pattern + (work / "quorvex-toolkit.old").string() + "：";
    EXPECT_NE(text.find("\n" + restoreLine), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("context deadline exceeded")) << text;
    // The full error text is saved with a trailing newline, and the directory is not marked
    // completed.
    EXPECT_EQ(ReadFileOrDie(work / core::PathFromUtf8(kErrorFile)), text + "\n");
    EXPECT_EQ(ReadFileOrDie(work / "quorvex-toolkit.old"), kOld);
    EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(kCompleted)));
    // Only the new version was started; with the old program not restored, no rollback start is
    // made.
    EXPECT_EQ(handover.Starts().size(), before + 1) << "no rollback start";
    // Clears the hook and ends every fake child, so no process is left from this case.
    handover.OnStart(nullptr);
    for (const auto& s : handover.Starts()) s.control->Exit();
  }
  // The directory of a failed restore is never swept.
  detail::cleanupCompleted(system, false);
  EXPECT_TRUE(fs::exists(work / core::PathFromUtf8(kErrorFile)));
}

}  // namespace
}  // namespace quorvex::update

namespace quorvex::update {
namespace {

// The Windows rules are data: the same helper replaces "<name>.exe" from "replacement.exe".
TEST_F(HandoverFixture, WindowsNamesAndSwap) {
  EXPECT_EQ(detail::replacementName("windows"), "replacement.exe");
  EXPECT_EQ(detail::replacementName("linux"), "replacement");
  // The helper name keeps the executable's extension in its original letter case.
  EXPECT_EQ(detail::helperName("/q/Quorvex.EXE"), "update-helper.EXE");
  EXPECT_EQ(detail::helperName("/q/quorvex-toolkit"), "update-helper");

  // Uses a ".exe" target and the Windows replacement name, with everything else as on Linux.
  const fs::path target = install / "Quorvex.exe";
  const fs::path work = install / ".quorvex-update-w1";
  WriteFileOrDie(target, kOld);
  fs::create_directories(work);
  WriteFileOrDie(work / "replacement.exe", kNew);
  handover.SetExecutable(work / "update-helper.exe");
  handover.EndInput();
  handover.OnStart([](const Started& s) {
    if (s.args[0] == kReadyFlag)
      WriteFileOrDie(core::PathFromUtf8(s.args[1]) / core::PathFromUtf8(kAppReady), "0.1.11");
  });
  // Only the System's os is switched; the host file system stays the same.
  system.os = "windows";
  auto result = RunHelper(
      std::vector<std::string>{std::string(kHelperFlag), target.string(), "0.1.11"}, system);
  ASSERT_TRUE(result);
  EXPECT_EQ(core::ErrorText(*result), "");
  EXPECT_EQ(ReadFileOrDie(target), kNew);
  // The ".old" name is built from the target's file name, extension included.
  EXPECT_EQ(ReadFileOrDie(work / "Quorvex.exe.old"), kOld);

  // Without ".exe" a Windows target is refused.
  auto refused =
      RunHelper(std::vector<std::string>{std::string(kHelperFlag), exe.string(), "0.1.11"}, system);
  EXPECT_EQ(core::ErrorText(*refused), kNotReplaceable);
}

}  // namespace
}  // namespace quorvex::update
