/*
 * Checks the shell-backed known folders against the real system and against a fake environment
 * whose program-folder variables are set by the test.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/fake/environment.h"

namespace quorvex::platform {
namespace {

TEST(ShellKnownFolders, TheShellNamesTheShortcutFolders) {
  auto folders = MakeKnownFolders(SystemEnvironment());
  for (const auto& [name, path] : {std::pair{"desktop", folders->Desktop()},
                                   {"programs", folders->Programs()},
                                   {"common programs", folders->CommonPrograms()},
                                   {"program files", folders->ProgramFiles()}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(path.is_absolute()) << path;
  }
  // The per-user and all-users Start menu program folders must come out as different paths.
  EXPECT_NE(folders->Programs(), folders->CommonPrograms());
}

TEST(ShellKnownFolders, ProgramFoldersFollowAnAbsoluteVariable) {
  fake::FakeEnvironment env;
  env.Set("ProgramFiles", "D:\\Apps");
  // A relative value is ignored, so ProgramFilesX86 falls back to the shell's folder, which is
  // absolute and not the variable's text.
  env.Set("ProgramFiles(x86)", "relative");
  auto folders = MakeKnownFolders(env);
  EXPECT_EQ(folders->ProgramFiles(), std::filesystem::path("D:\\Apps"));
  EXPECT_TRUE(folders->ProgramFilesX86().is_absolute());
  EXPECT_NE(folders->ProgramFilesX86(), std::filesystem::path("relative"));
}

}  // namespace
}  // namespace quorvex::platform
