#include "platform/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After the declarations of windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "core/path.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

FileSystem& SystemFs() { return SystemFileSystem(); }

core::Status Write(const fs::path& path, std::string_view content) {
  auto file = SystemFs().CreateExclusive(path, 0644);
  if (!file) return std::unexpected(file.error());
  if (auto wrote = (*file)->Write(content); !wrote) return wrote;
  return (*file)->Close();
}

// The program's texts are UTF-8; the names on the disk are the same characters in UTF-16.
TEST(WindowsFsTest, Utf8NamesAreTheSystemsUtf16Names) {
  TempDir dir;
  const std::string name = "\xe9\x85\x8d\xe7\xbd\xae-\xc3\xa4.json";  // 配置-ä.json
  ASSERT_TRUE(Write(dir / name, "{}"));
  const std::wstring wide = windows::SystemPath(dir.path()) + L"\\\u914d\u7f6e-\u00e4.json";
  EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_THAT(SystemFs().ReadDirNames(dir.path()).value(), UnorderedElementsAre(name));
  EXPECT_EQ(SystemFs().ReadFile(dir / name).value(), "{}");
  // A path the system gave joins the program's own names.
  auto absolute = SystemFs().Absolute(dir / name);
  ASSERT_TRUE(absolute);
  EXPECT_EQ(windows::SystemPath(*absolute), wide);
  EXPECT_EQ(core::Utf8(absolute->filename()), name);
}

// A folder the system named (UTF-16) joined with the program's own UTF-8 names reaches the
// system as one UTF-16 name. A name the system gave passes as it is, even one whose characters
// could be read as UTF-8 bytes ("Ã©" is not "é").
TEST(WindowsFsTest, SystemPathsJoinTheSystemsAndTheProgramsNames) {
  const fs::path home = windows::ProgramPath(L"C:\\Users\\\u5f20\u4e09");  // 张三
  EXPECT_EQ(core::Utf8(home), "C:\\Users\\\xe5\xbc\xa0\xe4\xb8\x89");
  const fs::path config = home / ".codex" / core::PathFromUtf8("\xe9\x85\x8d\xe7\xbd\xae.toml");
  EXPECT_EQ(windows::SystemPath(config), L"C:\\Users\\\u5f20\u4e09\\.codex\\\u914d\u7f6e.toml");
  EXPECT_EQ(windows::SystemPath(windows::ProgramPath(L"\u00c3\u00a9")), L"\u00c3\u00a9");
  EXPECT_EQ(windows::PathText(config),
            "C:\\Users\\\xe5\xbc\xa0\xe4\xb8\x89\\.codex\\\xe9\x85\x8d\xe7\xbd\xae.toml");
}

// A path longer than MAX_PATH, as deep project folders make: the system is given its long form,
// normalised first, and the program gets its paths back without the prefix.
TEST(WindowsFsTest, PathsBeyondMaxPathAreWrittenRenamedReadListedAndRemoved) {
  TempDir dir;
  std::vector<fs::path> folders{
      dir.path() / core::PathFromUtf8("\xe9\x95\xbf\xe8\xb7\xaf\xe5\xbe\x84")};  // 长路径
  while (folders.back().native().size() < 300) {
    folders.push_back(folders.back() / std::string(40, static_cast<char>('a' + folders.size())));
  }
  const fs::path& folder = folders.back();
  const fs::path file = folder / "config.json";
  ASSERT_GT(file.native().size(), 300u);
  EXPECT_TRUE(windows::SystemPath(file).starts_with(L"\\\\?\\")) << core::Utf8(file);
  EXPECT_EQ(windows::SystemPath(dir.path()), dir.path().native());

  ASSERT_TRUE(SystemFs().MkdirAll(folder, 0700));
  ASSERT_TRUE(Write(file, "old"));
  ASSERT_TRUE(Write(folder / "config.json.tmp", "new"));
  ASSERT_TRUE(SystemFs().Rename(folder / "config.json.tmp", file));
  EXPECT_EQ(SystemFs().ReadFile(file).value(), "new");
  EXPECT_THAT(SystemFs().ReadDirNames(folder).value(), UnorderedElementsAre("config.json"));
  auto entries = SystemFs().ReadDir(folder);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().info->size, 3);
  // Forward slashes and dot segments, which the long form would take literally.
  const fs::path dotted = core::PathFromUtf8(core::Utf8(folder) + "/./x/../config.json");
  EXPECT_EQ(SystemFs().ReadFile(dotted).value(), "new");
  EXPECT_EQ(SystemFs().Absolute(dotted).value(), file);
  auto missing = SystemFs().Stat(folder / "gone.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(KindOf(missing.error()), FsErrorKind::kFileNotFound);

  ASSERT_TRUE(SystemFs().Remove(file));
  EXPECT_FALSE(SystemFs().Probe(file));
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ASSERT_TRUE(SystemFs().Remove(*it));
}

TEST(WindowsFsTest, PathsBeyondMaxPathResolveWithoutThePrefix) {
  TempDir dir;
  fs::path folder = dir.path();
  while (folder.native().size() < 300) folder /= std::string(40, 'r');
  ASSERT_TRUE(SystemFs().MkdirAll(folder, 0700));
  ASSERT_TRUE(Write(folder / "f", "x"));
  auto resolved = SystemFs().ResolveLinks(folder / "f");
  ASSERT_TRUE(resolved) << resolved.error().Text();
  EXPECT_FALSE(resolved->native().starts_with(L"\\\\?\\")) << core::Utf8(*resolved);
  EXPECT_EQ(SystemFs().Stat(*resolved)->identity, SystemFs().Stat(folder / "f")->identity);
  ASSERT_TRUE(SystemFs().Remove(folder / "f"));
  for (; folder != dir.path(); folder = folder.parent_path())
    ASSERT_TRUE(SystemFs().Remove(folder));
}

// A share's long form is "\\?\UNC\server\share\..."; a path in the long form already stays.
TEST(WindowsFsTest, LongSharePathsAndLongFormsAreGivenAsTheSystemWantsThem) {
  const std::wstring deep = L"\\\\server\\share\\" + std::wstring(300, L'x') + L"\\f";
  EXPECT_EQ(windows::SystemPath(windows::ProgramPath(deep)),
            L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'x') + L"\\f");
  const std::wstring already = L"\\\\?\\C:\\" + std::wstring(300, L'y');
  EXPECT_EQ(windows::SystemPath(windows::ProgramPath(already)), already);
}

// A named pipe or a device in a file's place would keep a reader waiting for a writer: neither
// is opened for its bytes. Nor is a folder, which the system refuses as "access denied", as if
// another program held a file: it is told as no regular file, which no retry waits out.
TEST(WindowsFsTest, OnlyRegularFilesAreOpened) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\quorvex-fs-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  TempDir folder;
  for (const fs::path& path : {windows::ProgramPath(pipe), fs::path(L"NUL"), folder.path()}) {
    SCOPED_TRACE(core::Utf8(path));
    auto opened = SystemFs().OpenRead(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(KindOf(opened.error()), FsErrorKind::kNotRegular);
    EXPECT_EQ(opened.error().Text(), "open " + core::Utf8(path) + ": not a regular file");
  }
  ::CloseHandle(server);
}

// Another program's hold passes by waiting: a sharing or lock violation, and a refusal, which a
// file being deleted or replaced gives every open until its last handle closes.
TEST(WindowsFsTest, HoldsAndRefusalsMayPass) {
  struct Case {
    const char* name;
    DWORD code;
    bool passes;
  };
  const Case cases[] = {
      {"a sharing violation", ERROR_SHARING_VIOLATION, true},
      {"a lock violation", ERROR_LOCK_VIOLATION, true},
      {"a mapped file", ERROR_USER_MAPPED_FILE, true},
      {"a refusal", ERROR_ACCESS_DENIED, true},
      {"a link loop", ERROR_CANT_RESOLVE_FILENAME, false},
      {"a failing disk", ERROR_CRC, false},
      {"a missing folder", ERROR_PATH_NOT_FOUND, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MayPass(windows::SystemError("open", "C:\\x\\y", c.code)), c.passes);
  }
}

TEST(WindowsFsTest, RenameReplacesTheTarget) {
  TempDir dir;
  ASSERT_TRUE(Write(dir / "config.json", "old"));
  ASSERT_TRUE(Write(dir / "config.json.tmp", "new"));
  ASSERT_TRUE(SystemFs().Rename(dir / "config.json.tmp", dir / "config.json"));
  EXPECT_EQ(SystemFs().ReadFile(dir / "config.json").value(), "new");
  EXPECT_FALSE(SystemFs().Probe(dir / "config.json.tmp"));

  auto missing = SystemFs().Rename(dir / "config.json.tmp", dir / "config.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(KindOf(missing.error()), FsErrorKind::kFileNotFound);
  EXPECT_THAT(missing.error().Text(), HasSubstr(core::Utf8(dir / "config.json.tmp")));
  auto noFolder = SystemFs().Rename(dir / "config.json", dir / "no" / "config.json");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(KindOf(noFolder.error()), FsErrorKind::kPathNotFound);
  EXPECT_EQ(SystemFs().ReadFile(dir / "config.json").value(), "new");
}

// A reader of the target (which shares deletion, as every file this program opens does) keeps
// it from being replaced only where renames lack POSIX semantics. There the one attempt is
// refused with an error that the caller's retry waits out (not a missing file), the target
// stays whole, and the rename goes through once the reader let go.
TEST(WindowsFsTest, RenameOverATargetThatAReaderHoldsIsOneAttempt) {
  TempDir dir;
  ASSERT_TRUE(Write(dir / "config.json", "old"));
  ASSERT_TRUE(Write(dir / "config.json.tmp", "new"));
  auto reader = SystemFs().OpenRead(dir / "config.json");
  ASSERT_TRUE(reader);
  auto moved = SystemFs().Rename(dir / "config.json.tmp", dir / "config.json");
  if (!moved) {
    EXPECT_FALSE(IsNotFound(moved.error())) << moved.error().Text();
    EXPECT_EQ(SystemFs().ReadFile(dir / "config.json").value(), "old");
    ASSERT_TRUE((*reader)->Close());
    moved = SystemFs().Rename(dir / "config.json.tmp", dir / "config.json");
  }
  EXPECT_TRUE(moved) << moved.error().Text();
  EXPECT_EQ(SystemFs().ReadFile(dir / "config.json").value(), "new");
}

// Another program holding the target without sharing its deletion keeps it from being replaced;
// the replacement fails and both files stay as they were.
TEST(WindowsFsTest, RenameOverAFileHeldWithoutSharingFailsAndLosesNothing) {
  TempDir dir;
  ASSERT_TRUE(Write(dir / "a", "old"));
  ASSERT_TRUE(Write(dir / "b", "new"));
  HANDLE held = ::CreateFileW(windows::SystemPath(dir / "a").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SystemFs().Rename(dir / "b", dir / "a"));
  ::CloseHandle(held);
  EXPECT_EQ(SystemFs().ReadFile(dir / "a").value(), "old");
  EXPECT_EQ(SystemFs().ReadFile(dir / "b").value(), "new");
}

TEST(WindowsFsTest, IdentityIsTheSameFileUnderEveryName) {
  TempDir dir;
  ASSERT_TRUE(Write(dir / "a", "x"));
  ASSERT_TRUE(Write(dir / "other", "x"));
  ASSERT_TRUE(::CreateHardLinkW(windows::SystemPath(dir / "b").c_str(),
                                windows::SystemPath(dir / "a").c_str(), nullptr));
  const FileInfo a = SystemFs().Stat(dir / "a").value();
  EXPECT_EQ(SystemFs().Stat(dir / "b")->identity, a.identity);
  EXPECT_NE(SystemFs().Stat(dir / "other")->identity, a.identity);
  EXPECT_NE(a.identity.index, 0u);
  auto open = SystemFs().OpenRead(dir / "a");
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)->Stat()->links, 2u);
  EXPECT_EQ((*open)->Stat()->identity, a.identity);
}

TEST(WindowsFsTest, ReadOnlyStandsForTheWriteBitAndDoesNotKeepAFileFromRemoval) {
  TempDir dir;
  auto file = SystemFs().CreateExclusive(dir / "key", 0400);
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->Write("secret"));
  ASSERT_TRUE((*file)->Close());
  EXPECT_EQ(SystemFs().Stat(dir / "key")->mode, 0444u);
  ASSERT_TRUE(SystemFs().Chmod(dir / "key", 0600));
  EXPECT_EQ(SystemFs().Stat(dir / "key")->mode, 0666u);
  ASSERT_TRUE(SystemFs().Chmod(dir / "key", 0400));
  ASSERT_TRUE(SystemFs().Remove(dir / "key"));
  EXPECT_FALSE(SystemFs().Probe(dir / "key"));
}

TEST(WindowsFsTest, WriteTruncateSyncAndTimes) {
  TempDir dir;
  ASSERT_TRUE(Write(dir / "f", "0123456789"));
  {
    auto file = SystemFs().OpenWrite(dir / "f");
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->Write("ab"));
    EXPECT_EQ(SystemFs().ReadFile(dir / "f").value(), "ab23456789");
    ASSERT_TRUE((*file)->Truncate(4));
    ASSERT_TRUE((*file)->Write("cd"));
    ASSERT_TRUE((*file)->Sync());
    ASSERT_TRUE((*file)->Close());
    EXPECT_FALSE((*file)->Close());
  }
  EXPECT_EQ(SystemFs().ReadFile(dir / "f").value(), "abcd");
  const core::TimePoint when(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(1234500));
  ASSERT_TRUE(SystemFs().SetTimes(dir / "f", when, when));
  EXPECT_EQ(SystemFs().Stat(dir / "f")->modTime, when);
}

TEST(WindowsFsTest, FoldersAreMadeListedAndRemoved) {
  TempDir dir;
  ASSERT_TRUE(SystemFs().MkdirAll(dir / "a" / "b" / "c", 0700));
  ASSERT_TRUE(SystemFs().MkdirAll(dir / "a" / "b" / "c", 0700));
  ASSERT_TRUE(Write(dir / "a" / "file", "x"));
  EXPECT_FALSE(SystemFs().MkdirAll(dir / "a" / "file", 0700));
  auto entries = SystemFs().ReadDir(dir / "a");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  for (const DirEntry& e : *entries) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.info);
    EXPECT_EQ(e.info->IsDir(), e.name == "b");
  }
  auto notAFolder = SystemFs().ReadDirNames(dir / "a" / "file");
  ASSERT_FALSE(notAFolder);
  EXPECT_TRUE(IsPathNotFound(notAFolder.error()));
  EXPECT_FALSE(SystemFs().Remove(dir / "a" / "b"));  // not empty
  ASSERT_TRUE(SystemFs().Remove(dir / "a" / "b" / "c"));
  ASSERT_TRUE(SystemFs().Remove(dir / "a" / "b"));
  ASSERT_TRUE(SystemFs().SyncDir(dir / "a"));
  EXPECT_FALSE(SystemFs().SyncDir(dir / "gone"));
}

TEST(WindowsFsTest, SystemPathsHaveNoLongPathPrefix) {
  TempDir dir;
  ASSERT_TRUE(Write(dir / "f", "x"));
  auto resolved = SystemFs().ResolveLinks(dir / "f");
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->is_absolute());
  EXPECT_FALSE(resolved->native().starts_with(L"\\\\?\\")) << core::Utf8(*resolved);
  EXPECT_EQ(SystemFs().Stat(*resolved)->identity, SystemFs().Stat(dir / "f")->identity);
  const fs::path temp = SystemFs().TempDir();
  EXPECT_TRUE(temp.is_absolute());
  EXPECT_TRUE(SystemFs().Stat(temp)->IsDir());
  EXPECT_TRUE(FileNamesIgnoreCase());
}

// Who a file's access list lets in: the SIDs of its allowing entries, as text ("SY" for the
// system).
std::set<std::wstring> Grantees(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(windows::SystemPath(path).c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return {L"(unreadable)"};
  }
  wchar_t* text = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
  const std::wstring list = text ? text : L"";
  ::LocalFree(text);
  ::LocalFree(descriptor);
  // Entries read "(A;flags;rights;;;SID)".
  std::set<std::wstring> grantees;
  for (std::size_t at = list.find(L"(A;"); at != std::wstring::npos; at = list.find(L"(A;", at)) {
    const std::size_t end = list.find(L')', at);
    const std::size_t sid = list.rfind(L';', end) + 1;
    grantees.insert(list.substr(sid, end - sid));
    at = end;
  }
  return grantees;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  ::GetTokenInformation(token, TokenUser, buffer, size, &size);
  ::CloseHandle(token);
  wchar_t* sid = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
  std::wstring out = sid;
  ::LocalFree(sid);
  return out;
}

// A folder made for the program alone lets in only its user and the system (what is made in it
// inherits that on Windows; Wine derives access lists from the Unix modes, and a folder of mode
// 0700 keeps others out of what it holds). A folder with bits for others, and a folder that was
// there, keep what the system gives them.
TEST(WindowsFsTest, PrivateFoldersLetInOnlyTheUserAndTheSystem) {
  TempDir dir;
  ASSERT_TRUE(SystemFs().MkdirAll(dir / "private/deeper", 0700));
  const std::set<std::wstring> own = {UserSid(), L"SY"};
  EXPECT_EQ(Grantees(dir / "private"), own);
  EXPECT_EQ(Grantees(dir / "private/deeper"), own);

  ASSERT_TRUE(::CreateDirectoryW(windows::SystemPath(dir / "existing").c_str(), nullptr));
  const std::set<std::wstring> given = Grantees(dir / "existing");
  ASSERT_NE(given, own) << "the test needs a system that lets more in by default";
  ASSERT_TRUE(SystemFs().MkdirAll(dir / "shared", 0755));
  EXPECT_EQ(Grantees(dir / "shared"), given);
  ASSERT_TRUE(SystemFs().MkdirAll(dir / "existing", 0700));
  EXPECT_EQ(Grantees(dir / "existing"), given);
}

}  // namespace
}  // namespace quorvex::platform
