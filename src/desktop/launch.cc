/*
 * Maps a desktop client id to something the shell can open and opens it, or opens the system's
 * page for removing applications. The target is either an executable path found by the discovery
 * functions or a shell:AppsFolder target for a registered package. DesktopLaunchTarget is the one
 * place an id is mapped. LaunchDesktop and OpenDesktopUninstall go through it, and
 * CanLaunchDesktop falls back to it. The Status-returning functions check the context before any
 * work and turn failures into messages for the user.
 */
#include "desktop/launch.h"

#include <algorithm>
#include <optional>

#include "core/format.h"
#include "core/path.h"
#include "desktop/installations.h"
#include "desktop/lookups.h"
#include "desktop/names.h"

namespace quorvex::desktop {

namespace {

// The ids OpenDesktopUninstall accepts; any other id is refused before any lookup.
constexpr std::string_view kDesktopClients[] = {
    "cline",         "codex",          "codebuddy",       "workbuddy",
    "cherry-studio", "claude-desktop", "deepseek-desktop"};

// The installed application that starts the program, when the system lists one.
std::optional<platform::InstalledApp> InstalledAppStarting(const Facilities& f,
                                                           const std::string& program) {
  // An empty target stands for nothing found, so no listed application is searched.
  if (program.empty()) return std::nullopt;
  const auto path = core::PathFromUtf8(program);
  for (platform::InstalledApp& app : f.installedApps.List()) {
    if (app.program == path) return std::move(app);
  }
  return std::nullopt;
}

std::string FirstPath(const Facilities& f, const DesktopSpec& spec) {
  // DesktopInstallations gives one result per spec, so a one-element span always has a front; its
  // path is "" when nothing was found.
  return DesktopInstallations(f, std::span(&spec, 1)).front().path;
}

bool ClaudePackageRegistered(const Facilities& f) {
  const auto packages = CurrentUserDesktopPackages(f);
  return std::any_of(packages.begin(), packages.end(), [](const std::string& name) {
    // A package counts when its name has the Claude_ prefix and this fixed suffix, whatever lies
    // between them.
    return name.starts_with("Claude_") && name.ends_with("_pzs8sxrjxfjjc");
  });
}

// The vendor's package first; the Store edition has no entry of its own here and is found
// through its executable like an unpackaged installation.
std::string ClaudeDesktopTarget(const Facilities& f) {
  if (ClaudePackageRegistered(f)) return AppsFolderTarget(detail::kClaudeAppId);
  const auto local = f.folders.LocalData();
  // A relative LocalData folder is not used, so the fixed location is only tried under an absolute
  // folder.
  if (local.is_absolute()) {
    const auto exe = local / "AnthropicClaude" / "claude.exe";
    if (DesktopExeExists(f, exe)) return core::Utf8(exe);
  }
  const DesktopSpec claude = ClaudeDesktopSpec();
  if (auto exe = BuddyDesktopExe(f, std::span(&claude, 1)); !exe.empty()) return exe;
  return FindInstalledApp(f, claude).path;
}

}  // namespace

std::string AppsFolderTarget(std::string_view appUserModelId) {
  return "shell:AppsFolder\\" + std::string(appUserModelId);
}

std::string DesktopLaunchTarget(const Facilities& f, std::string_view clientId) {
  if (clientId == "codex") {
    // Codex starts only through its registered package; there is no executable to fall back to.
    return ChatGPTRegisteredPackage(f) ? AppsFolderTarget(detail::kChatGPTAppId) : "";
  }
  if (clientId == "cline") return FirstPath(f, ClineDesktopSpec());
  if (clientId == "cherry-studio") return FirstPath(f, CherryStudioDesktopSpec());
  if (clientId == "workbuddy") {
    const auto specs = WorkBuddyDesktopSpecs();
    // The path can be "" when the preferred result holds only a version.
    return PreferredDesktopInstallation(DesktopInstallations(f, specs)).first.path;
  }
  if (clientId == "codebuddy") return CodeBuddyDesktop(f).path;
  if (clientId == "claude-desktop") return ClaudeDesktopTarget(f);
  if (clientId == "deepseek-desktop") return DeepSeekDesktopInstallation(f).path;
  return "";
}

bool CanLaunchDesktop(const Facilities& f, std::string_view clientId,
                      const DesktopInstallation& found) {
  // A found executable is enough. With only a version, launching depends on a target from another
  // route, such as a registered package.
  if (!found.path.empty()) return true;
  return !found.version.empty() && !DesktopLaunchTarget(f, clientId).empty();
}

core::Status OpenDesktop(const Facilities& f, const core::Context& ctx, std::string_view target) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return f.shell.Execute(ctx, target);
}

core::Status LaunchDesktop(const Facilities& f, const core::Context& ctx,
                           std::string_view clientId) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  const std::string target = DesktopLaunchTarget(f, clientId);
  if (target.empty()) return std::unexpected(core::Error("找不到桌面应用的启动入口，请重新检测"));
  // The shell's own error is replaced by a fixed message for the user.
  if (!OpenDesktop(f, ctx, target)) {
    return std::unexpected(core::Error("系统未能打开桌面应用，请从系统菜单打开"));
  }
  return core::Ok();
}

core::Status OpenDesktopUninstall(const Facilities& f, const core::Context& ctx,
                                  std::string_view clientId, std::string_view option) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (!option.empty()) return std::unexpected(core::Error("找不到该应用，请重新检测"));
  if (std::find(std::begin(kDesktopClients), std::end(kDesktopClients), clientId) ==
      std::end(kDesktopClients)) {
    return std::unexpected(core::Error("该智能体没有桌面版卸载入口"));
  }
  // An AppImage is a file of its own that no software centre or package manager knows; a
  // Flatpak or Snap build has its own command where no software centre is installed.
  using Packaging = platform::InstalledApp::Packaging;
  // The launch target is matched against the installed applications the system lists; an id with
  // no target matches none.
  const auto app = InstalledAppStarting(f, DesktopLaunchTarget(f, clientId));
  if (app && app->packaging == Packaging::kAppImage) {
    return std::unexpected(core::Errorf(
        "该应用是 AppImage 文件 %s，没有经过软件中心安装：退出应用后删除这个文件即可卸载",
        core::Utf8(app->program)));
  }
  auto opened = f.appsPage.Open(ctx);
  // When the page opens, or there is no listed application or package id to suggest a command
  // with, the page's own result is returned.
  if (opened || !app || app->packageId.empty()) return opened;
  if (app->packaging == Packaging::kFlatpak) {
    return std::unexpected(core::Errorf(
        "没有找到软件中心，请在终端运行 flatpak uninstall %s 卸载该应用", app->packageId));
  }
  if (app->packaging == Packaging::kSnap) {
    return std::unexpected(core::Errorf(
        "没有找到软件中心，请在终端运行 sudo snap remove %s 卸载该应用", app->packageId));
  }
  return opened;
}

}  // namespace quorvex::desktop
