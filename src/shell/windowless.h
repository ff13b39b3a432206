// The Windows program until it has a window: it keeps one instance per sign-in session, confirms
// its start to an update helper waiting for it, and tells the user plainly, in a notice of the
// system's own, that this build has no window yet. A later start brings that notice to the
// front and ends with status 0; the first ends with status 0 once the user dismissed it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/notice.h"
#include "platform/single_instance.h"

namespace quorvex::shell {

inline constexpr std::string_view kNoWindowText =
    "这个 Windows 版本的 Quorvex 工具箱还没有窗口，暂时不能在这里登录、管理密钥或配置客户端。";
// The settings page's text for the same case.
inline constexpr std::string_view kRolledBackText = "上次更新未能完成，已恢复到旧版本。";

// What the services say of this start.
struct WindowlessStart {
  // Confirms this start to an update helper waiting for it (and sweeps finished update work);
  // what the page does once it has shown its first screen.
  std::function<void()> confirm;
  bool rolledBack = false;  // this start follows a failed update
};

class Windowless {
 public:
  // `instances` and `notice` must outlive this object.
  Windowless(std::string appID, std::string title, platform::SingleInstance& instances,
             platform::Notice& notice);

  // The process's exit status. `args` (without the program name) go to the running instance
  // when there is one. A lock the system refuses is shown in the notice, status 1.
  int Run(std::span<const std::string> args, const WindowlessStart& start);
  // Ends Run as the user's answer to the notice would; callable from any thread.
  void Quit();

 private:
  std::string appID_;
  std::string title_;
  platform::SingleInstance& instances_;
  platform::Notice& notice_;
};

}  // namespace quorvex::shell
