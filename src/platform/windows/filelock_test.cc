/*
 * Tests the Windows file locks through SystemFileLocks: a lock held by a child process excludes
 * this one until the child ends, two handles in one process exclude each other while one handle
 * may retake its own lock, and only regular files open. The test and child signal each other
 * through marker files beside the lock file.
 */
#include "platform/filelock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/test_child.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WaitForFile;
using testsupport::WriteFileOrDie;

// `path` with `suffix` added to its name.
fs::path With(fs::path path, const char* suffix) { return path += suffix; }

TEST(WindowsFileLocksTest, ALockHeldByAnotherProcessExcludesUntilItEnds) {
  TempDir dir;
  const fs::path path = dir / "thread.lock";
  WriteFileOrDie(path, "");
  const std::wstring holder = windows::ChildProgram(L"platform_filelock_test_child");
  const std::wstring args[] = {windows::SystemPath(path)};
  windows::TestChild child(holder, args);
  ASSERT_TRUE(child.started());
  // The child writes the ".held" file only after its TryLock succeeds, so the check below runs
  // while the child holds the lock.
  ASSERT_TRUE(WaitForFile(With(path, ".held")));

  auto lock = SystemFileLocks().Open(path, false);
  ASSERT_TRUE(lock);
  EXPECT_FALSE((*lock)->TryLock().value());
  // The child exits with 0 once it sees this file, and its handle closes with it, freeing the
  // range.
  WriteFileOrDie(With(path, ".release"), "");
  EXPECT_EQ(child.Wait(), 0u);
  EXPECT_TRUE((*lock)->TryLock().value());
}

TEST(WindowsFileLocksTest, HandlesOfOneProcessExcludeEachOther) {
  TempDir dir;
  const fs::path path = dir / "a.lock";
  auto first = SystemFileLocks().Open(path, true);
  ASSERT_TRUE(first);
  auto second = SystemFileLocks().Open(path, false);
  ASSERT_TRUE(second);
  ASSERT_TRUE((*first)->TryLock().value());
  EXPECT_TRUE((*first)->TryLock().value());  // already held through this handle
  EXPECT_FALSE((*second)->TryLock().value());
  (*first)->Unlock();
  EXPECT_TRUE((*second)->TryLock().value());
  (*second)->Close();
  // Close drops the second handle's lock along with its handle.
  EXPECT_TRUE((*first)->TryLock().value());
}

TEST(WindowsFileLocksTest, OnlyRegularFilesAreLocked) {
  TempDir dir;
  auto missing = SystemFileLocks().Open(dir / "absent", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(KindOf(missing.error()), FsErrorKind::kFileNotFound);
  std::filesystem::create_directories(dir / "folder");
  // The system refuses the folder with access denied; Open tells it apart through IsFolder.
  auto folder = SystemFileLocks().Open(dir / "folder", true);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().Is(ErrNotRegularFile));
  auto created = SystemFileLocks().Open(dir / "new.lock", true);
  ASSERT_TRUE(created);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new.lock"));
}

}  // namespace
}  // namespace quorvex::platform
