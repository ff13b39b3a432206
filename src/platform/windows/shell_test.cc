#include "platform/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "core/random.h"
#include "platform/apps_page.h"
#include "platform/windows/probe_test.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A URI scheme handled by `program` with the link as its one argument, as an application
// registers its links, in the classes root (Wine's shell does not read the current user's own
// classes). Removed when the test ends.
class SchemeHandler {
 public:
  SchemeHandler(std::string scheme, const std::filesystem::path& program)
      : key_(windows::Wide(scheme)) {
    const std::wstring command = L"\"" + windows::SystemPath(program) + L"\" \"%1\"";
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), L"URL Protocol", REG_SZ, L"",
                                sizeof(wchar_t)),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, (key_ + L"\\shell\\open\\command").c_str(),
                                nullptr, REG_SZ, command.c_str(),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  ~SchemeHandler() { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key_.c_str()); }

 private:
  std::wstring key_;
};

TEST(WindowsShellTest, StartsAProgramByItsFullPath) {
  testsupport::TempDir dir;
  const auto program = dir / "\xe5\xba\x94\xe7\x94\xa8 app.exe";  // 应用
  windows::PlaceProbe(program);
  auto started = SystemShell().Execute(core::Context::Background(), windows::PathText(program));
  ASSERT_TRUE(started) << started.error().Text();
  auto report = windows::AwaitProbe(program);
  ASSERT_TRUE(report);
  EXPECT_THAT(windows::CommandLineArgs(report->commandLine),
              ElementsAre(windows::PathText(program)));
  EXPECT_FALSE(SystemShell().TargetsVisibleToOtherUsers());
}

TEST(WindowsShellTest, RefusesWhatIsNeitherAProgramNorALink) {
  testsupport::TempDir dir;
  windows::PlaceProbe(dir / "app.exe");
  testsupport::WriteFileOrDie(dir / "notes.txt", "text");
  ASSERT_TRUE(::CreateDirectoryW(windows::SystemPath(dir / "folder.exe").c_str(), nullptr));
  auto [ended, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  const std::string app = windows::PathText(dir / "app.exe");
  struct Case {
    const char* name;
    core::Context ctx;
    std::string target;
  };
  const Case cases[] = {
      {"empty", core::Context::Background(), ""},
      {"NUL", core::Context::Background(), app + std::string("\0x", 2)},
      {"context ended", ended, app},
      {"relative name", core::Context::Background(), "app.exe"},
      {"drive-relative path", core::Context::Background(), "C:app.exe"},
      {"missing program", core::Context::Background(), windows::PathText(dir / "gone.exe")},
      {"folder", core::Context::Background(), windows::PathText(dir / "folder.exe")},
      {"document", core::Context::Background(), windows::PathText(dir / "notes.txt")},
      {"file URI", core::Context::Background(), "file:///" + app},
      {"line break in a link", core::Context::Background(), "ms-settings:x\r\ncalc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SystemShell().Execute(c.ctx, c.target));
  }
  // Nothing was started, not even late.
  ::Sleep(500);
  EXPECT_EQ(::GetFileAttributesW((windows::SystemPath(dir / "app.exe") + L".txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsShellTest, HandsALinkToItsHandlerAndNamesOnlyItsScheme) {
  testsupport::TempDir dir;
  const auto handler = dir / "handler.exe";
  windows::PlaceProbe(handler);
  const std::string scheme = "quorvex-test-" + core::SystemRandom().Hex(4);
  const std::string link = scheme + "://providers/api-keys?v=1&data=c2VjcmV0";
  {
    SchemeHandler registered(scheme, handler);
    auto opened = SystemShell().Execute(core::Context::Background(), link);
    ASSERT_TRUE(opened) << opened.error().Text();
    auto report = windows::AwaitProbe(handler);
    ASSERT_TRUE(report);
    EXPECT_THAT(windows::CommandLineArgs(report->commandLine),
                ElementsAre(windows::PathText(handler), link));
  }
  // Without a handler the shell says so, and the error keeps the link's data to itself.
  auto failed = SystemShell().Execute(core::Context::Background(), link);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Text(), HasSubstr(scheme));
  EXPECT_THAT(failed.error().Text(), Not(HasSubstr("c2VjcmV0")));
}

// A handler is registered with the link in quotes ("%1"), and the shell puts the link there as
// it is: a double quote in it would end that argument and add arguments of its own making.
TEST(WindowsShellTest, RefusesALinkThatWouldBreakOutOfItsHandlersQuotes) {
  testsupport::TempDir dir;
  const auto handler = dir / "handler.exe";
  windows::PlaceProbe(handler);
  const std::string scheme = "quorvex-test-" + core::SystemRandom().Hex(4);
  SchemeHandler registered(scheme, handler);
  const std::string link = scheme + "://open?name=x\" --inject=calc.exe \"y";
  auto opened = SystemShell().Execute(core::Context::Background(), link);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().Text(), Not(HasSubstr("inject")));
  // Refused before the shell was asked: nothing was started.
  EXPECT_EQ(::GetFileAttributesW((windows::SystemPath(handler) + L".txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsAppsPageTest, OpensTheInstalledAppsSettings) {
  testsupport::TempDir dir;
  const auto settings = dir / "settings.exe";
  windows::PlaceProbe(settings);
  SchemeHandler registered("ms-settings", settings);
  ASSERT_TRUE(SystemAppsPage().Open(core::Context::Background()));
  auto report = windows::AwaitProbe(settings);
  ASSERT_TRUE(report);
  EXPECT_THAT(windows::CommandLineArgs(report->commandLine),
              ElementsAre(windows::PathText(settings), "ms-settings:appsfeatures"));
}

}  // namespace
}  // namespace quorvex::platform
