// Plays the user of the Windows program's own window, from another process:
//   window_poke shown    exit status 0 once the program's window is visible (within a generous
//                        while)
//   window_poke hidden   exit status 0 once it is there and hidden
//   window_poke close    its close button, as WM_CLOSE
//   window_poke gone     exit status 0 when the program has no such window
//   window_poke icons    prints the sizes the window's big and small icons are to have here
//   window_poke notice   prints the text of the program's message box once one is up, and
//                        answers it
//   window_poke quiet    exit status 0 when no message box of the program's is up
// Exit status 1 when what was waited for never came.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/notice_testing.h"
#include "shell/webview2_window.h"
#include "testsupport/eventually.h"

namespace {

namespace testing = quorvex::platform::windows::testing;
using quorvex::testsupport::Eventually;
constexpr std::string_view kTitle = "Quorvex 工具箱";

HWND Window() { return ::FindWindowW(quorvex::shell::kWindowClass, nullptr); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view what = argv[1];
  if (what == "shown")
    return Eventually([] { return ::IsWindowVisible(Window()) != FALSE; }) ? 0 : 1;
  if (what == "hidden") {
    return Eventually([] { return Window() && !::IsWindowVisible(Window()); }) ? 0 : 1;
  }
  if (what == "close") return ::PostMessageW(Window(), WM_CLOSE, 0, 0) ? 0 : 1;
  if (what == "gone") return Window() ? 1 : 0;
  if (what == "icons") {
    std::printf("%dx%d %dx%d\n", ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
    return 0;
  }
  if (what == "notice") {
    std::optional<std::string> text;
    if (!Eventually([&] { return (text = testing::AnswerMessageBox(kTitle)).has_value(); })) {
      return 1;
    }
    std::printf("%s\n", text->c_str());
    return 0;
  }
  if (what == "quiet") return testing::AnswerMessageBox(kTitle) ? 1 : 0;
  return 2;
}
