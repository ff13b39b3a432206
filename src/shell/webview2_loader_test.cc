// The loader the program carries: put in place, checked and loaded from a folder of the user's,
// with whatever else lies at its place replaced before anything is loaded.
#include "shell/webview2_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "crypto/sha256.h"
#include "platform/handle.h"
#include "platform/utf16.h"
#include "shell/page_window.h"
#include "testsupport/temp_dir.h"

namespace quorvex::shell {
namespace {

namespace fs = std::filesystem;

class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override { Unload(); }
  // Every module loaded from the folder goes again, so that its file can be changed or removed.
  void Unload() {
    for (const fs::path& path : loaded_) {
      while (HMODULE module = Module(path)) ::FreeLibrary(module);
    }
    loaded_.clear();
  }

  core::Result<fs::path> Load() {
    auto path = LoadLoader(tmp.path(), CarriedLoader(), CarriedLoaderSha256());
    if (path) loaded_.push_back(*path);
    return path;
  }
  static HMODULE Module(const fs::path& path) {
    return ::GetModuleHandleW(platform::windows::SystemPath(path).c_str());
  }
  // The loaded module is the WebView2 loader, whose functions the host calls.
  static void ExpectTheLoader(const fs::path& path) {
    HMODULE module = Module(path);
    ASSERT_NE(module, nullptr) << "not loaded from " << path;
    EXPECT_NE(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions"), nullptr);
    EXPECT_EQ(testsupport::ReadFileOrDie(path), CarriedLoader());
  }

  testsupport::TempDir tmp;
  std::vector<fs::path> loaded_;
};

TEST_F(LoaderTest, TheCarriedLoaderIsWhatTheBuildHashed) {
  EXPECT_GT(CarriedLoader().size(), 4096u);
  EXPECT_TRUE(CarriedLoader().starts_with("MZ"));
  EXPECT_EQ(crypto::Sha256Hex(CarriedLoader()), CarriedLoaderSha256());
}

TEST_F(LoaderTest, AFolderWithoutItGetsItWrittenAndLoaded) {
  auto path = Load();
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(path->filename(), "WebView2Loader.dll");
  EXPECT_EQ(path->parent_path().parent_path(), tmp.path() / "webview2-loader");
  ExpectTheLoader(*path);
  // Loaded again by the host through the same path: the same module.
  EXPECT_EQ(::LoadLibraryW(platform::windows::SystemPath(*path).c_str()), Module(*path));
  ::FreeLibrary(Module(*path));
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(path->parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(LoaderTest, WhatElseLiesInItsPlaceIsReplacedBeforeAnythingIsLoaded) {
  // The place, found by a first start; the module is let go and the file changed as a crash, a
  // full disk or another program could leave it.
  auto first = Load();
  ASSERT_TRUE(first) << first.error().Text();
  const fs::path place = *first;
  Unload();
  const std::string loader(CarriedLoader());
  std::string flipped = loader;
  flipped[flipped.size() / 2] ^= 0x20;
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"cut short", loader.substr(0, loader.size() / 2)},
      {"one byte changed", flipped},
      {"longer", loader + "tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFileOrDie(place, c.content);
    auto path = Load();
    ASSERT_TRUE(path) << path.error().Text();
    EXPECT_EQ(*path, place);
    ExpectTheLoader(*path);
    Unload();
  }
}

// Another program that holds the loader's file, writing it or sharing it with nobody, keeps it
// from being checked and replaced: the loader is said to be in use, and loads once that program
// lets go. (Where the holder shares deletion the file is replaced all the same, by the rename
// with POSIX semantics that Wine lacks.)
TEST_F(LoaderTest, AFileAnotherProgramHoldsIsSaidToBeInUse) {
  auto first = Load();
  ASSERT_TRUE(first) << first.error().Text();
  const fs::path place = *first;
  Unload();
  const struct {
    const char* name;
    DWORD access, share;
  } holders[] = {
      {"reading, shared with nobody", GENERIC_READ, 0},
      {"writing, shared with readers", GENERIC_WRITE, FILE_SHARE_READ},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.name);
    {
      platform::windows::Handle holder(::CreateFileW(platform::windows::SystemPath(place).c_str(),
                                                     h.access, h.share, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(holder) << platform::windows::SystemMessage(::GetLastError());
      auto path = Load();
      ASSERT_FALSE(path);
      const FileInUse* held = path.error().As<FileInUse>();
      ASSERT_NE(held, nullptr) << path.error().Text();
      EXPECT_EQ(held->name, "WebView2Loader.dll");
      EXPECT_NE(path.error().Text().find(platform::windows::PathText(place)), std::string::npos)
          << path.error().Text();
    }
    auto path = Load();
    ASSERT_TRUE(path) << path.error().Text();
    EXPECT_EQ(*path, place);
    ExpectTheLoader(*path);
    Unload();
  }
}

TEST_F(LoaderTest, TheLoadersOfEarlierVersionsGoAndNothingElse) {
  const fs::path versions = tmp.path() / "webview2-loader";
  const fs::path older = versions / "0123456789abcdef" / "WebView2Loader.dll";
  const fs::path notOurs = versions / "notes" / "WebView2Loader.dll";
  const fs::path aFile = versions / "fedcba9876543210";
  const fs::path besideAnOlder = versions / "00000000000000aa" / "mine.txt";
  testsupport::WriteFileOrDie(older, "an older loader");
  testsupport::WriteFileOrDie(notOurs, "somebody's");
  testsupport::WriteFileOrDie(aFile, "a file named like a version");
  testsupport::WriteFileOrDie(besideAnOlder, "kept");
  auto path = Load();
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_FALSE(fs::exists(older.parent_path()));
  EXPECT_TRUE(fs::exists(notOurs));
  EXPECT_TRUE(fs::exists(aFile));
  EXPECT_TRUE(fs::exists(besideAnOlder));
  ExpectTheLoader(*path);
}

TEST_F(LoaderTest, DamagedCarriedBytesAreNeverWritten) {
  std::string loader(CarriedLoader());
  loader[100] ^= 1;
  auto path = LoadLoader(tmp.path(), loader, CarriedLoaderSha256());
  ASSERT_FALSE(path);
  EXPECT_FALSE(fs::exists(tmp.path() / "webview2-loader"));
}

TEST_F(LoaderTest, AnUnknownFolderIsAnErrorAndNothingIsWritten) {
  for (const fs::path& folder : {fs::path(), fs::path("local")}) {
    SCOPED_TRACE(folder.string());
    auto path = LoadLoader(folder, CarriedLoader(), CarriedLoaderSha256());
    ASSERT_FALSE(path);
    EXPECT_FALSE(fs::exists("webview2-loader"));
    EXPECT_FALSE(fs::exists("local"));
  }
}

TEST_F(LoaderTest, AFolderThatCannotBeMadeIsAnError) {
  testsupport::WriteFileOrDie(tmp.path() / "webview2-loader", "a file where the folder goes");
  auto path = Load();
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().Text().find("put the loader in place"), std::string::npos)
      << path.error().Text();
}

}  // namespace
}  // namespace quorvex::shell
