#include "platform/notice.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <future>

#include "platform/windows/notice_testing.h"
#include "testsupport/eventually.h"

namespace quorvex::platform {
namespace {

// A failure is shown with the system's error icon, anything else with its information icon;
// the box is this process's, so its icon is the very one the system hands out here.
TEST(NoticeTest, ShowsWhatFailedWithTheErrorIcon) {
  struct Case {
    const char* name;
    NoticeKind kind;
    LPCWSTR icon;  // the system's hand (error) and asterisk (information) icons
  };
  for (const Case& c : {Case{"a failure", NoticeKind::kError, MAKEINTRESOURCEW(32513)},
                        Case{"information", NoticeKind::kInformation, MAKEINTRESOURCEW(32516)}}) {
    SCOPED_TRACE(c.name);
    constexpr std::string_view kTitle = "Quorvex 工具箱 notice test";
    auto shown = std::async(std::launch::async,
                            [&] { SystemNotice().Show(kTitle, "第一行\n\ndetail", c.kind); });
    HWND box = nullptr;
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return (box = windows::testing::FindDialog(kTitle)) != nullptr; }));
    EXPECT_EQ(windows::testing::MessageBoxIcon(box), ::LoadIconW(nullptr, c.icon));
    EXPECT_EQ(windows::testing::AnswerMessageBox(kTitle), "第一行\n\ndetail");
    shown.get();
  }
}

}  // namespace
}  // namespace quorvex::platform
