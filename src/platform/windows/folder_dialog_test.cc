// The folder picker against the system's own dialog (Wine's, on its null display in the tests),
// driven as its user would drive it: the test finds the dialog by its title (no other test's
// dialog has it), picks a folder in its list or dismisses it, and reads who owns it.
#include "platform/folder_dialog.h"

#include <gtest/gtest.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/windows/com.h"
#include "platform/windows/notice_testing.h"
#include "platform/windows/text.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform::windows {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::Eventually;

constexpr std::string_view kTitle = "选择启动目录";
// The dialog's file name box, which names the folder picked in its list.
constexpr int kNameBox = 1152;

using Answer = std::future<core::Result<std::string>>;

// A call for a folder and the dialog it shows, once that is up (null when the call answered
// first or no dialog came); a dialog still up at the end is dismissed, so that a failed test ends.
class Asking {
 public:
  explicit Asking(Answer answer) : answer_(std::move(answer)) {
    Eventually([&] {
      dialog_ = testing::FindDialog(kTitle);
      return dialog_ || answer_.wait_for(0s) == std::future_status::ready;
    });
  }
  ~Asking() {
    if (answer_.valid()) Dismiss();
  }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

  HWND Dialog() const { return dialog_; }
  core::Result<std::string> Answered() {
    const bool answered = answer_.wait_for(3min) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the dialog stayed";
    if (!answered) Dismiss();
    return answer_.get();
  }
  core::Result<std::string> Cancel() {
    Dismiss();
    return Answered();
  }

 private:
  void Dismiss() { ::PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0); }

  Answer answer_;
  HWND dialog_ = nullptr;
};

// The list of the folder the dialog shows.
HWND FolderList(HWND dialog) {
  HWND browser = ::FindWindowExW(dialog, nullptr, L"ExplorerBrowserControl", nullptr);
  HWND view = browser ? ::FindWindowExW(browser, nullptr, L"SHELLDLL_DefView", nullptr) : nullptr;
  return view ? ::FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
}

int ListEntry(HWND list, std::string_view name) {
  const std::wstring wide = Wide(name);
  LVFINDINFOW find{.flags = LVFI_STRING, .psz = wide.c_str()};
  return static_cast<int>(::SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(&find)));
}

std::string NameBox(HWND dialog) {
  wchar_t name[1024] = {};
  ::GetDlgItemTextW(dialog, kNameBox, name, 1024);
  return Utf8(name);
}

TEST(FolderDialogTest, TheFolderPickedInTheInitialFolderComesBackExact) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "张三的项目");
  fs::create_directories(dir / "其他");
  Asking asking(std::async(std::launch::async,
                           [&] { return ChooseFolder(nullptr, PathText(dir.path()), kTitle); }));
  HWND dialog = asking.Dialog();
  ASSERT_NE(dialog, nullptr) << "no dialog titled " << kTitle;

  // It shows the initial folder: its two folders are in the list.
  HWND list = nullptr;
  int entry = -1;
  ASSERT_TRUE(Eventually([&] {
    list = FolderList(dialog);
    entry = list ? ListEntry(list, "张三的项目") : -1;
    return entry >= 0 && ListEntry(list, "其他") >= 0;
  })) << "the dialog does not show the initial folder";
  LVITEMW selected{.state = LVIS_SELECTED | LVIS_FOCUSED,
                   .stateMask = LVIS_SELECTED | LVIS_FOCUSED};
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(entry),
                 reinterpret_cast<LPARAM>(&selected));
  ASSERT_TRUE(Eventually([&] { return NameBox(dialog).ends_with("张三的项目"); }))
      << NameBox(dialog);
  ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);

  const auto chosen = asking.Answered();
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(*chosen, PathText(dir / "张三的项目"));
  EXPECT_EQ(testing::FindDialog(kTitle), nullptr);
}

// Whatever thread asks and whatever it was given to start in, the dialog shows, and a
// dismissed one answers no folder, not a failure.
TEST(FolderDialogTest, ADismissedDialogAnswersNoFolder) {
  testsupport::TempDir dir;
  const struct {
    std::string name;
    std::string initial;
    std::optional<DWORD> apartment;  // the asking thread's COM
  } cases[] = {
      {"an existing folder", PathText(dir.path()), std::nullopt},
      {"a folder that is not there", PathText(dir / "不在"), std::nullopt},
      {"no folder", "", std::nullopt},
      {"a thread whose COM is multithreaded", PathText(dir.path()), COINIT_MULTITHREADED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Asking asking(std::async(std::launch::async, [&] {
      std::optional<ComApartment> com;
      if (c.apartment) com.emplace(*c.apartment);
      return ChooseFolder(nullptr, c.initial, kTitle);
    }));
    if (!asking.Dialog()) {
      const auto failed = asking.Answered();
      ADD_FAILURE() << "no dialog: " << (failed ? *failed : failed.error().Text());
      continue;
    }
    EXPECT_EQ(::GetWindow(asking.Dialog(), GW_OWNER), nullptr);
    const auto chosen = asking.Cancel();
    ASSERT_TRUE(chosen) << chosen.error().Text();
    EXPECT_EQ(*chosen, "");
  }
}

// A window of the test's own, as the program's window is: on a thread that pumps its messages,
// shown as `show` says. `here` runs on that thread once the window is up, before its loop.
class OwnerWindow {
 public:
  explicit OwnerWindow(int show, std::function<void(HWND)> here = {}) {
    std::promise<void> made;
    thread_ = std::thread([&made, this, show, here = std::move(here)] {
      window_ = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
      ::ShowWindow(window_, show);
      made.set_value();
      if (here) here(window_);
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
      ::DestroyWindow(window_);
    });
    made.get_future().wait();
  }
  ~OwnerWindow() {
    ::PostMessageW(window_, WM_QUIT, 0, 0);  // ends the thread's loop
    thread_.join();
  }
  HWND Handle() const { return window_; }

 private:
  HWND window_ = nullptr;
  std::thread thread_;
};

TEST(FolderDialogTest, TheDialogIsModalToItsOwnerWhileTheOwnerShows) {
  const struct {
    std::string name;
    int show;
    bool askHere;
    bool owned;
  } cases[] = {
      {"a shown window of another thread", SW_SHOWNORMAL, false, true},
      {"a shown window of the asking thread", SW_SHOWNORMAL, true, true},
      {"a hidden window", SW_HIDE, false, false},
      {"a minimised window", SW_SHOWMINNOACTIVE, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<core::Result<std::string>> askedHere;
    OwnerWindow owner(c.show, [&](HWND window) {
      if (c.askHere) askedHere.set_value(ChooseFolder(window, "", kTitle));
    });
    Asking asking(c.askHere ? askedHere.get_future() : std::async(std::launch::async, [&] {
      return ChooseFolder(owner.Handle(), "", kTitle);
    }));
    ASSERT_NE(asking.Dialog(), nullptr);
    EXPECT_EQ(::GetWindow(asking.Dialog(), GW_OWNER), c.owned ? owner.Handle() : nullptr);
    EXPECT_EQ(::IsWindowEnabled(owner.Handle()) == FALSE, c.owned) << "while the dialog is up";
    const auto chosen = asking.Cancel();
    ASSERT_TRUE(chosen) << chosen.error().Text();
    EXPECT_EQ(*chosen, "");
    EXPECT_TRUE(Eventually([&] { return ::IsWindowEnabled(owner.Handle()) != FALSE; }))
        << "the owner stays disabled";
  }
}

// As the program's window going at its end: its thread lets go of the dialogs its window owns,
// then waits for the calls that opened them, answering nothing the dialogs send it meanwhile.
TEST(FolderDialogTest, ClosedDialogsAnswerNoFolderWhileTheirOwnersThreadWaitsForTheirCalls) {
  Answer answer;
  std::promise<bool> answered;
  {
    OwnerWindow owner(SW_SHOWNORMAL, [&](HWND window) {
      answer =
          std::async(std::launch::async, [window] { return ChooseFolder(window, "", kTitle); });
      // The dialog opens while this thread answers its messages, as the program's loop does.
      EXPECT_TRUE(Eventually([] {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        return testing::FindDialog(kTitle) != nullptr;
      }));
      CloseFolderDialogs();
      answered.set_value(answer.wait_for(3min) == std::future_status::ready);
    });
    EXPECT_TRUE(answered.get_future().get()) << "the call still waits for its dialog";
  }
  const auto chosen = answer.get();
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(*chosen, "");
}

}  // namespace
}  // namespace quorvex::platform::windows
