// The desktop shell: one application per desktop session (a second start hands over to the
// first, which shows its window, and exits 0), one window hosting the web view with the embedded
// tree under its own scheme, the tray icon, and the bridge to the services. It is also the
// services' Shell: what they ask of it runs on the user interface thread.
//
// The build picks the implementation: desktop_shell.cc on GTK and WebKitGTK; in the Windows
// build windows_shell.cc, whose window hosts WebView2 and whose page the user's default browser
// shows where the system has no WebView2 (shell/tray_shell.h).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "services/registry.h"
#include "services/shell.h"
#include "shell/assets.h"

namespace quorvex::shell {

struct DesktopOptions {
  std::string appID;
  std::string title;  // of the window and the tray's tooltip
  int width = 1240, height = 800;
  int minWidth = 880, minHeight = 600;
  std::span<const Asset> tree;
  std::string_view icon;          // PNG bytes of the window and tray icon
  std::filesystem::path storage;  // the web view's local storage and the tray's icon file
  // What stays on this computer, out of a roaming profile: the Windows web view's profile.
  std::filesystem::path local;
};

class DesktopShell final : public services::Shell {
 public:
  explicit DesktopShell(DesktopOptions options);
  ~DesktopShell() override;

  // Settles what the window's engines read from the environment once, before any thread that
  // could read it runs: on a machine without a GPU, the page is drawn in software from the start
  // instead of through GL on the software rasteriser. Called first by the program.
  static void PrepareProcess();
  // Shows why the program could not start where a user sees it without a console: on Windows a
  // message box under `title`, which returns once dismissed; on Linux nothing beyond standard
  // error, which the caller writes.
  static void ShowStartFailure(std::string_view title, std::string_view message);

  // Creates the application, takes the single-instance lock and runs until Quit; the process's
  // exit status. A second start returns 0 once the first instance was told.
  int Run(const services::Registry& registry, int argc, char** argv);

  bool Exists() const override { return alive_.load(); }
  core::Status OpenURL(std::string_view url) override;
  core::Status WriteClipboard(std::string_view text) override;
  void SetWindowTitle(std::string_view title) override;
  void Emit(std::string_view name, std::string_view dataJSON) override;
  core::Result<std::string> ChooseFolder(std::string_view initial, std::string_view title) override;
  void Quit() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> alive_{false};
};

}  // namespace quorvex::shell
