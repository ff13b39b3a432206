#include "shell/tray_shell.h"

#include <optional>

#include "core/context.h"
#include "core/format.h"
#include "edit/file.h"
#include "platform/fs.h"
#include "shell/notice_text.h"

namespace quorvex::shell {

TrayShell::TrayShell(std::string appID, std::string title, TrayParts parts)
    : appID_(std::move(appID)), title_(std::move(title)), parts_(parts) {}

int TrayShell::Fail(std::string_view detail) {
  parts_.notice.Show(title_, StartFailureText(title_, "", detail), platform::NoticeKind::kError);
  return 1;
}

int TrayShell::Run(const TrayStart& start) {
  // A later start is the user asking for the program: it shows on the tray's thread, which a
  // hand-over before the tray runs misses (the program shows at start then).
  auto lock = parts_.instances.Claim(appID_, start.args, [this](std::vector<std::string>) {
    (void)parts_.tray.Post([this] { Open(); });
  });
  if (!lock) return Fail(lock.error().Text());
  if (!*lock) return 0;

  start_ = &start;
  failed_ = false;
  // Made on this thread, which the tray's loop pumps; its page comes with that loop.
  std::optional<core::Error> noWindow;
  if (start.window) {
    auto made = start.window({
        .ready = [this] { OpenWindow(); },
        .failed =
            [this](const core::Error& why) {
              (void)parts_.tray.Post([this, why] { UseBrowser(why); });
            },
    });
    if (made) {
      std::lock_guard guard(mu_);
      window_ = std::move(*made);
    } else {
      noWindow = made.error();
    }
  }
  const platform::TrayOptions tray{.tooltip = title_,
                                   .openLabel = std::string(kOpenLabel),
                                   .quitLabel = std::string(kQuitLabel),
                                   .open = [this] { Open(); }};
  const core::Status ran = parts_.tray.Run(tray, [&] {
    if (!window_) UseBrowser(noWindow);
  });
  Release();
  std::unique_ptr<PageWindow> window;
  std::unique_ptr<BrowserPage> page;
  {
    std::lock_guard guard(mu_);
    window = std::move(window_);
    page = std::move(page_);
  }
  // Outside the lock: both wait for the page's calls, which may emit events.
  window.reset();
  page.reset();
  start_ = nullptr;
  if (!ran) return Fail(ran.error().Text());
  return failed_ ? 1 : 0;
}

void TrayShell::OpenWindow() {
  // The window works: should it fail one day, that is news again (a file that stays only means
  // that that news goes unsaid).
  if (!start_->toldFile.empty()) (void)platform::SystemFileSystem().Remove(start_->toldFile);
  if (window_) window_->Show();
}

void TrayShell::UseBrowser(const std::optional<core::Error>& why) {
  if (page_ || failed_) return;  // on the browser's road already
  std::unique_ptr<PageWindow> gone;
  {
    std::lock_guard guard(mu_);
    gone = std::move(window_);
  }
  if (gone) Release();
  gone.reset();
  BrowserPageOptions options = start_->page;
  options.connected = start_->confirm;
  auto page = std::make_unique<BrowserPage>(*start_->registry, *start_->services,
                                            std::move(options), parts_.loopback);
  if (auto listening = page->Start(); !listening) {
    failed_ = true;
    (void)Fail(listening.error().Text());
    parts_.tray.Quit();
    return;
  }
  {
    std::lock_guard guard(mu_);
    page_ = std::move(page);
  }
  OpenPage();
  if (why) Tell(*why);
}

void TrayShell::Tell(const core::Error& why) {
  // A file held by another program is this start's news, whatever was said before: no repair
  // helps, and the next start may have the window again. It is said at every start it happens,
  // and leaves what was said of the runtime as it was.
  if (const FileInUse* held = why.As<FileInUse>()) {
    const std::string sentence = core::Sprintf(
        "%s 无法在自己的窗口中显示，已改在默认浏览器中打开：它的文件 %s 正被另一个程序使用。关闭"
        "那个程序（或重新启动电脑）后，再次启动即在窗口中显示。",
        title_, held->name);
    parts_.notice.Show(title_, NoticeText(sentence, why.Text()),
                       platform::NoticeKind::kInformation);
    return;
  }
  const std::filesystem::path& told = start_->toldFile;
  if (!told.empty() && platform::SystemFileSystem().Probe(told)) return;
  // Kept before the notice is answered: a user who ends the program with it up was told. Should
  // it not be kept, the user is told again at the next start, which is all it costs.
  if (!told.empty()) (void)edit::WriteAtomic(told, std::string_view(), {.mode = 0600});
  parts_.notice.Show(title_,
                     NoticeText(core::Sprintf("%s 无法在自己的窗口中显示，已改在默认浏览器中打开。"
                                              "安装或修复 Microsoft Edge WebView2 运行时后，再次"
                                              "启动即在窗口中显示。",
                                              title_),
                                why.Text()),
                     platform::NoticeKind::kInformation);
}

void TrayShell::Release() {
  if (start_->release) start_->release();
}

void TrayShell::Open() {
  if (window_) {
    window_->Show();
  } else {
    OpenPage();
  }
}

void TrayShell::OpenPage() {
  std::string address;
  {
    std::lock_guard guard(mu_);
    if (!page_) return;
    address = page_->NextAddress();
  }
  // The error names a link by its scheme alone, never the address with its code.
  if (auto opened = parts_.opener.Execute(core::Context::Background(), address); !opened) {
    parts_.notice.Show(title_,
                       NoticeText(core::Sprintf("无法在浏览器中打开 %s。请检查默认浏览器的设置"
                                                "后，从托盘图标再次打开。",
                                                title_),
                                  opened.error().Text()),
                       platform::NoticeKind::kError);
  }
}

void TrayShell::Emit(std::string_view name, std::string_view dataJSON) {
  std::lock_guard guard(mu_);
  if (window_) {
    window_->Emit(name, dataJSON);
  } else if (page_) {
    page_->Emit(name, dataJSON);
  }
}

void TrayShell::SetTitle(std::string_view title) {
  (void)parts_.tray.Post([this, title = std::string(title)] {
    if (window_) window_->SetTitle(title);
  });
}

void TrayShell::Quit() { parts_.tray.Quit(); }

}  // namespace quorvex::shell
