/*
 * Finds, verifies, stops, force-closes and relaunches the desktop processes of the "codex" and
 * "claude-desktop" clients, and recognises and restarts the daemon recorded in "daemon.pid" under
 * the codex home. FindDesktopProcesses walks a process snapshot, keeps processes of the caller's
 * session and passes each through VerifiedDesktopProcess, or VerifiedChatGPTUpgradeProcess in
 * upgrade mode. StopDesktop, ForceCloseDesktop and RestartDesktop build on that list, reopen each
 * process and verify it again before acting, then poll through WaitDesktop with a probe. Restart
 * and PrepareDesktopUpgrade share one process-wide flag, so only one runs at a time. DaemonRunning
 * turns the pid record into a DaemonStart for CodexDaemonProcess to match against the live
 * process, and RestartDaemon runs the restart command under a deadline taken from the daemon's
 * settings.
 */
#include "desktop/control.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <set>

#include "core/path.h"
#include "core/strings.h"
#include "desktop/installations.h"
#include "desktop/launch.h"
#include "desktop/names.h"
#include "json/decode.h"

namespace quorvex::desktop {

namespace {

using namespace std::chrono_literals;

using namespace detail;
using core::EqualFold;

// Limit for a polite or forced close to take effect, shared by StopDesktop and ForceCloseDesktop.
constexpr auto kStopLimit = 8s;
// How long RestartDesktop waits for the relaunched application to show up again.
constexpr auto kRelaunchLimit = 15s;
// Final check in upgrade preparation for leftover package processes; a lingering helper costs
// exactly this much clock time.
constexpr auto kUpgradeCheckLimit = 3s;
// Added to the daemon's own shutdown grace: the default 60 s grace gives the restart command 135
// s, the 300 s cap gives 375 s, and a grace of 0 gives 75 s.
constexpr auto kDaemonExtraTime = 75s;
// Used whenever settings.json is missing, unparsable, or its member is null, negative, fractional
// or text; larger values are cut to the maximum below, so 1000 becomes 300.
constexpr std::uint64_t kDefaultGraceSeconds = 60;
constexpr std::uint64_t kMaxGraceSeconds = 300;

// Returned both when no recorded daemon is recognised before a restart and when the restart
// command answers "notRunning", so callers see one error for either case.
const core::Error ErrNotRunningDaemon("Codex 守护进程已退出，下次打开 Codex 时会重新读取配置");

// Restart and upgrade preparation exclude each other without ever waiting: a flag that is only
// tried, released by the scope that took it.
std::atomic_flag restartMu;

// Non-blocking scoped lock on restartMu: the constructor tries the flag once and never spins, and
// the destructor clears it only if this instance set it, so a failed attempt never releases
// another holder's lock.
class RestartLock {
 public:
  // test_and_set returns the previous value; false means the flag was clear and this instance now
  // holds it.
  RestartLock() : held_(!restartMu.test_and_set(std::memory_order_acquire)) {}
  ~RestartLock() {
    if (held_) restartMu.clear(std::memory_order_release);
  }
  // Copying is deleted so the flag is cleared at most once per successful acquisition.
  RestartLock(const RestartLock&) = delete;
  RestartLock& operator=(const RestartLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Normalises the path lexically before lowering ASCII letters, so comparisons ignore letter case
// and redundant separators or dot parts but not links; non-ASCII text passes unchanged.
std::string Lower(const std::filesystem::path& path) {
  return core::AsciiLower(core::Utf8(path.lexically_normal()));
}

// The file name of a path the system gave as text.
std::string FileName(std::string_view path) {
  return core::Utf8(core::PathFromUtf8(path).filename());
}

// Accepts only plain digits: empty text, a sign, a space or any other character gives nullopt
// before parsing, and from_chars then refuses values above 64 bits, such as
// "18446744073709551616".
std::optional<std::uint64_t> DecimalU64(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An out-of-range value arrives here as a non-success error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An unsigned JSON integer as written (no sign, fraction or exponent).
std::optional<std::uint64_t> JSONUnsigned(const json::Value& value) {
  // Prefers the number's written text, so only integers without sign, fraction or exponent pass:
  // 1.5 and -5 both give nullopt.
  if (const auto* number = value.Get<json::Number>()) return DecimalU64(number->text);
  // For values that are not held as number text, a non-negative integer is accepted and a negative
  // one is refused.
  if (auto integer = value.Integer(); integer && *integer >= 0) {
    return static_cast<std::uint64_t>(*integer);
  }
  return std::nullopt;
}

// First program suffix of this system's convention, or empty where programs carry none;
// CodexDaemonProcess appends it to "codex".
std::string ExecutableSuffix() {
  const auto& suffixes = platform::SystemProgramConvention().suffixes;
  return suffixes.empty() ? "" : suffixes.front();
}

// Keeps processes whose parent is not itself in the list, so a main process and its children give
// one root, while two processes with outside parents give two roots.
std::vector<DesktopProcess> Roots(const std::vector<DesktopProcess>& list) {
  std::set<std::uint32_t> pids;
  for (const auto& p : list) pids.insert(p.pid);
  std::vector<DesktopProcess> roots;
  for (const auto& p : list) {
    if (!pids.contains(p.parent)) roots.push_back(p);
  }
  return roots;
}

// The relaunch target of a stopped process: its package entry, else its image, except that an
// image inside an "app-<version>" folder is started through the installation's launcher above.
std::string RelaunchTarget(const Facilities& f, const DesktopProcess& stopped) {
  // A packaged process is relaunched through its app id, not its image path.
  if (!stopped.appId.empty()) return AppsFolderTarget(stopped.appId);
  const auto image = core::PathFromUtf8(stopped.image);
  const auto folder = image.parent_path();
  // Letter case is ignored, so "App-1.2.0" counts too; the launcher is looked for one level up
  // with the same file name, so base/app-1.2.0/A.exe is relaunched as base/A.exe when that file
  // exists.
  if (core::AsciiLower(core::Utf8(folder.filename())).starts_with("app-")) {
    const auto launcher = folder.parent_path() / image.filename();
    if (DesktopExeExists(f, launcher)) return core::Utf8(launcher);
  }
  // No launcher beside the app folder, or no such folder: the image itself is started again.
  return stopped.image;
}

// A failed wait under a limit: the caller's own error when the caller ended, else `otherwise`.
core::Error CallerErrorOr(const core::Context& ctx, const core::Error& otherwise) {
  // A cancelled or expired caller context wins, so a caller that cancelled sees ErrCanceled rather
  // than errDesktopStillRunning.
  if (auto err = ctx.Err()) return *err;
  return otherwise;
}

// Reads "shutdownGraceSeconds" from the daemon's settings.json and falls back to the default on
// every failure: 30 gives 30, 1000 is cut to 300, and "30" written as text gives 60.
std::uint64_t DaemonGraceSeconds(const Facilities& f, const std::filesystem::path& home) {
  auto text = f.fs.ReadFile(home / "app-server-daemon" / "settings.json");
  if (!text) return kDefaultGraceSeconds;
  auto settings = json::Decode(*text);
  if (!settings || !settings->AsObject()) return kDefaultGraceSeconds;
  const json::Value* grace = settings->Find("shutdownGraceSeconds");
  if (!grace || grace->IsNull()) return kDefaultGraceSeconds;
  const auto seconds = JSONUnsigned(*grace);
  if (!seconds) return kDefaultGraceSeconds;
  return std::min(*seconds, kMaxGraceSeconds);
}

// The start a "daemon.pid" records: "processIdentity" with a non-empty "bootId" and unsigned
// "startTicks", and "processStartTime" when it is a decimal file time (a date text is not).
DesktopControl::DaemonStart RecordedStart(const json::Value& record) {
  DesktopControl::DaemonStart start;
  // Only a string member can hold a file time; a JSON number or a date text leaves fileTime empty
  // because DecimalU64 refuses it.
  if (const json::Value* started = record.Find("processStartTime"); started && started->String()) {
    start.fileTime = DecimalU64(*started->String());
  }
  const json::Value* identity = record.Find("processIdentity");
  // Without an identity object the record rests on fileTime alone.
  if (!identity || !identity->AsObject()) return start;
  const json::Value* boot = identity->Find("bootId");
  const json::Value* ticks = identity->Find("startTicks");
  const auto tickCount = ticks ? JSONUnsigned(*ticks) : std::nullopt;
  // Both parts are needed: an empty bootId or ticks written as text drop the identity, leaving
  // CodexDaemonProcess with fileTime, which a date text never supplies.
  if (boot && boot->String() && !boot->String()->empty() && tickCount) {
    start.identity = platform::ProcessStart{.bootId = *boot->String(), .startTicks = *tickCount};
  }
  return start;
}

// Reads only the last line of the trimmed output as a JSON object: output ending in a line with
// status notRunning followed by spaces and blank lines matches, while a JSON line followed by a
// line "done" does not.
bool AnswersNotRunning(std::string_view output) {
  // Trimming first drops trailing blank lines, so find_last_of locates the last line that has
  // content.
  output = core::TrimSpace(output);
  const auto lineStart = output.find_last_of('\n');
  const auto last = lineStart == std::string_view::npos ? output : output.substr(lineStart + 1);
  auto answer = json::Decode(core::TrimSpace(last));
  if (!answer || !answer->AsObject()) return false;
  const json::Value* status = answer->Find("status");
  return status && status->String() && *status->String() == "notRunning";
}

}  // namespace

// Any other client id gives an empty name, which FindDesktopProcesses and VerifiedDesktopProcess
// treat as having no desktop control.
std::string DesktopExecutable(std::string_view clientId) {
  if (clientId == "codex") return "ChatGPT.exe";
  if (clientId == "claude-desktop") return "Claude.exe";
  return "";
}

// Keeps references to the facilities, process table and tools, so they must outlive this object;
// codexHome is called again on every daemon query, so a changed home is picked up.
DesktopControl::DesktopControl(const Facilities& f, platform::ProcessTable& processes,
                               proc::Tools& tools, std::function<std::string()> codexHome)
    : f_(f), processes_(processes), tools_(tools), codexHome_(std::move(codexHome)) {}

// Only "claude-desktop" is looked up among installed applications; links are resolved so the path
// compares equal to the image the system reports, with the unresolved path kept when resolution
// fails.
std::filesystem::path DesktopControl::InstalledDesktopProgram(std::string_view clientId) {
  if (clientId != "claude-desktop") return {};
  const std::string program = FindInstalledApp(f_, ClaudeDesktopSpec()).path;
  if (program.empty()) return {};
  const auto path = core::PathFromUtf8(program);
  auto resolved = f_.fs.ResolveLinks(path);
  return resolved ? *resolved : path;
}

VerifiedProcess DesktopControl::VerifiedDesktopProcess(platform::OpenProcess& process,
                                                       std::string_view clientId) {
  const std::string exe = DesktopExecutable(clientId);
  if (exe.empty()) return {};
  const std::string image = process.ImagePath();
  if (image.empty()) return {};
  // An exact match with the installed program is accepted without any package identity and gets an
  // empty app id.
  if (const auto installed = InstalledDesktopProgram(clientId);
      !installed.empty() && core::PathFromUtf8(image) == installed) {
    return {image, ""};
  }
  // Otherwise the image's file name must equal the expected executable, ignoring letter case.
  if (!EqualFold(FileName(image), exe)) return {};
  const std::string appId = process.AppUserModelId();
  // For "codex" the app id must match, or the package family only when no app id is reported at
  // all, so a foreign app id is refused even with the right family.
  if (clientId == "codex") {
    if (EqualFold(appId, kChatGPTAppId) ||
        (appId.empty() && EqualFold(process.PackageFamilyName(), kChatGPTFamily))) {
      return {image, std::string(kChatGPTAppId)};
    }
    return {};
  }
  // Only the family part before '!' is compared, lowered, against the two accepted families; the
  // app id is returned exactly as the process reported it.
  const std::string lowered = core::AsciiLower(appId);
  if (const auto bang = lowered.find('!'); bang != std::string::npos) {
    const std::string family = lowered.substr(0, bang);
    if (family == "claude_pzs8sxrjxfjjc" || family == "anthropicpbc.claude_fnn82j28hfe8t") {
      return {image, appId};
    }
  }
  // Reached with any app id that failed the family test; a matching package family still verifies
  // the process, under the fixed app id kClaudeAppId.
  if (EqualFold(process.PackageFamilyName(), kClaudeFamily))
    return {image, std::string(kClaudeAppId)};
  // Unpackaged install: the image must lie in the installation folder under the local data folder.
  const auto local = f_.folders.LocalData();
  // A relative local data folder cannot anchor the comparison, so nothing is accepted.
  if (!local.is_absolute()) return {};
  const std::string installation = Lower(local / "AnthropicClaude");
  const auto folder = core::PathFromUtf8(image).parent_path();
  // Accepts the installation folder itself or one "app-" folder directly inside it, ignoring case;
  // a deeper folder such as app-1.0/x is refused.
  if (Lower(folder) == installation ||
      (Lower(folder.parent_path()) == installation &&
       core::AsciiLower(core::Utf8(folder.filename())).starts_with("app-"))) {
    return {image, ""};
  }
  return {};
}

VerifiedProcess DesktopControl::VerifiedChatGPTUpgradeProcess(platform::OpenProcess& process,
                                                              const std::string& packageFolder) {
  // Without a registered package folder, upgrade verification falls back to normal verification.
  if (packageFolder.empty()) return VerifiedDesktopProcess(process, "codex");
  const std::string image = process.ImagePath();
  // Appending the separator stops a sibling folder such as /pkgother from matching the prefix
  // /pkg; below the folder any executable name passes and is labelled with kChatGPTAppId.
  const std::string prefix = Lower(core::PathFromUtf8(packageFolder)) +
                             static_cast<char>(std::filesystem::path::preferred_separator);
  if (!Lower(core::PathFromUtf8(image)).starts_with(prefix)) return {};
  return {image, std::string(kChatGPTAppId)};
}

core::Result<std::vector<DesktopProcess>> DesktopControl::FindDesktopProcesses(
    std::string_view clientId, bool upgrade) {
  const std::string exe = DesktopExecutable(clientId);
  if (exe.empty()) return std::vector<DesktopProcess>{};
  // Upgrade mode applies only to "codex"; for other clients the flag is ignored.
  const bool upgradeMode = upgrade && clientId == "codex";
  const std::string packageFolder = upgradeMode ? ChatGPTRegisteredPackageRoot(f_) : "";
  // The installed program's file name is a second accepted snapshot name, compared with exact
  // case, unlike the executable name.
  const std::string installedName = core::Utf8(InstalledDesktopProgram(clientId).filename());
  // A failure to read the current session or to take the snapshot aborts the whole search with
  // that error.
  auto session = processes_.CurrentSessionId();
  if (!session) return std::unexpected(session.error());
  auto snapshot = processes_.Snapshot();
  if (!snapshot) return std::unexpected(snapshot.error());
  std::vector<DesktopProcess> found;
  // Walks the snapshot until ErrNoMoreProcesses; any other error in the walk discards what was
  // found and fails the search.
  for (;;) {
    auto entry = (*snapshot)->Next();
    if (!entry) {
      if (entry.error().Is(platform::ErrNoMoreProcesses)) return found;
      return std::unexpected(entry.error());
    }
    // Cheap name filter before opening anything; upgrade mode skips it because helpers inside the
    // package carry other names.
    if (!upgradeMode && !EqualFold(entry->exeName, exe) &&
        (installedName.empty() || entry->exeName != installedName)) {
      continue;
    }
    auto processSession = processes_.SessionId(entry->pid);
    // Processes of other sessions, or whose session cannot be read, are skipped silently.
    if (!processSession || *processSession != *session) continue;
    auto process = processes_.Open(entry->pid, platform::ProcessAccess::kQuery);
    // A process that cannot be opened for query, such as one that just exited, is skipped instead
    // of failing the search.
    if (!process) continue;
    auto verified = upgradeMode ? VerifiedChatGPTUpgradeProcess(**process, packageFolder)
                                : VerifiedDesktopProcess(**process, clientId);
    if (verified.image.empty()) continue;
    found.push_back(
        {entry->pid, entry->parent, std::move(verified.image), std::move(verified.appId)});
  }
}

core::Result<std::vector<DesktopProcess>> DesktopControl::DesktopProcesses(
    std::string_view clientId) {
  return FindDesktopProcesses(clientId, false);
}

// A lookup error counts as not running, so a broken snapshot gives false instead of an error.
bool DesktopControl::DesktopRunning(const core::Context&, std::string_view clientId) {
  auto list = DesktopProcesses(clientId);
  return list && !list->empty();
}

DesktopProbe DesktopControl::DesktopProcessProbe(std::string_view clientId) {
  // The probe keeps this and a copy of the id, so it must not outlive the control; each call
  // searches again and passes errors on to WaitDesktop.
  return [this, id = std::string(clientId)](const core::Context&) -> core::Result<bool> {
    auto list = FindDesktopProcesses(id, false);
    if (!list) return std::unexpected(list.error());
    return !list->empty();
  };
}

DesktopProbe DesktopControl::UpgradeProcessProbe(std::string_view clientId) {
  // Like DesktopProcessProbe, but every process under the package folder counts as still present.
  return [this, id = std::string(clientId)](const core::Context&) -> core::Result<bool> {
    auto list = FindDesktopProcesses(id, true);
    if (!list) return std::unexpected(list.error());
    return !list->empty();
  };
}

core::Result<DesktopProcess> DesktopControl::StopDesktop(const core::Context& ctx,
                                                         std::string_view clientId) {
  auto list = DesktopProcesses(clientId);
  if (!list) {
    return std::unexpected(core::Error::Wrap("无法检查桌面应用是否已退出", {list.error()}));
  }
  // Nothing running is not an error: an empty DesktopProcess with pid 0 tells the caller so.
  if (list->empty()) return DesktopProcess{};
  const auto roots = Roots(*list);
  // Several roots mean several separate instances; closing just one would leave the others, so the
  // stop is refused before any close request.
  if (roots.size() != 1) return std::unexpected(errDesktopStillRunning);
  const DesktopProcess& root = roots.front();
  // Opened after the listing, so the id may name another process by now; hence the second
  // verification.
  auto process = processes_.Open(root.pid, platform::ProcessAccess::kWait);
  if (!process) {
    return std::unexpected(
        core::Error::Wrap("无法访问桌面应用，请从系统托盘完全退出应用后再试", {process.error()}));
  }
  // The freshly verified image and app id must equal those from the listing, otherwise the pid was
  // reused.
  if (VerifiedDesktopProcess(**process, clientId) != VerifiedProcess{root.image, root.appId}) {
    return std::unexpected(core::Error("桌面应用的进程已变化，请重试"));
  }
  auto [limited, cancel] = core::Context::WithTimeout(ctx, f_.clock, kStopLimit);
  // Whether the close request was taken is not looked at: the wait below tells.
  if (auto asked = (*process)->AskToClose(limited);
      !asked && asked.error().Is(platform::ErrCloseCommandMissing)) {
    cancel();
    return std::unexpected(core::Error::Wrap("无法定位 Windows 的退出命令", {asked.error()}));
  }
  // Waits under the 8 s limit with a probe that is true while any verified process of the client
  // remains.
  auto waited = WaitDesktop(f_, limited, DesktopProcessProbe(clientId), false);
  cancel();
  // A cancelled caller gets its own error; otherwise the processes that stayed give
  // errDesktopStillRunning.
  if (!waited) return std::unexpected(CallerErrorOr(ctx, errDesktopStillRunning));
  return root;
}

core::Status DesktopControl::ForceCloseDesktop(const core::Context& ctx,
                                               std::string_view clientId) {
  // Always the upgrade-mode search, so for "codex" every process under the package folder is
  // terminated, helpers included.
  auto list = FindDesktopProcesses(clientId, true);
  if (!list) return std::unexpected(list.error());
  const std::string packageFolder = clientId == "codex" ? ChatGPTRegisteredPackageRoot(f_) : "";
  // All processes are opened and verified first and only then terminated, so one changed pid
  // aborts before anything is killed.
  std::vector<std::unique_ptr<platform::OpenProcess>> opened;
  for (const auto& p : *list) {
    auto process = processes_.Open(p.pid, platform::ProcessAccess::kTerminate);
    if (!process) {
      // A process that exited since the listing is skipped.
      if (process.error().Is(platform::ErrProcessGone)) continue;
      return std::unexpected(core::Error::Wrap("无法访问桌面应用的进程", {process.error()}));
    }
    const auto verified = clientId == "codex"
                              ? VerifiedChatGPTUpgradeProcess(**process, packageFolder)
                              : VerifiedDesktopProcess(**process, clientId);
    if (verified != VerifiedProcess{p.image, p.appId}) {
      return std::unexpected(core::Error("桌面应用进程已变化，请重试"));
    }
    opened.push_back(std::move(*process));
  }
  // Last point at which a cancelled caller stops the close, before anything is terminated.
  if (auto err = ctx.Err()) return std::unexpected(*err);
  for (auto& process : opened) {
    // A failed Terminate matters only while the process still runs; one that exited meanwhile is
    // accepted.
    if (auto ended = process->Terminate(1); !ended && process->Running()) {
      return std::unexpected(core::Error::Wrap("无法结束仍在运行的桌面应用进程", {ended.error()}));
    }
  }
  // Terminated processes may take a while to vanish: one gone after 1 s passes, one gone after 9 s
  // ends in errDesktopStillRunning.
  auto [limited, cancel] = core::Context::WithTimeout(ctx, f_.clock, kStopLimit);
  auto waited = WaitDesktop(f_, limited, UpgradeProcessProbe(clientId), false);
  cancel();
  if (!waited) return std::unexpected(CallerErrorOr(ctx, errDesktopStillRunning));
  return core::Ok();
}

core::Status DesktopControl::RestartDesktop(const core::Context& ctx, std::string_view clientId) {
  auto stopped = StopDesktop(ctx, clientId);
  if (!stopped) return std::unexpected(stopped.error());
  // pid 0 is StopDesktop's sign that nothing ran, so there is nothing to relaunch.
  if (stopped->pid == 0) {
    return std::unexpected(core::Error("未检测到该桌面应用仍在运行，请从开始菜单打开"));
  }
  // The target comes from the stopped root: its app id, a launcher above an "app-" folder, or its
  // image.
  if (auto opened = f_.shell.Execute(ctx, RelaunchTarget(f_, *stopped)); !opened) {
    return std::unexpected(core::Error::Wrap("应用已退出，请从开始菜单重新打开", {opened.error()}));
  }
  auto [limited, cancel] = core::Context::WithTimeout(ctx, f_.clock, kRelaunchLimit);
  // Waits up to 15 s for the probe to see the application running again.
  auto waited = WaitDesktop(f_, limited, DesktopProcessProbe(clientId), true);
  cancel();
  if (!waited) {
    return std::unexpected(
        core::Error::Wrap("无法确认应用已重新打开，请检查任务栏", {waited.error()}));
  }
  return core::Ok();
}

core::Status DesktopControl::PrepareDesktopUpgrade(const core::Context& ctx,
                                                   std::string_view clientId, bool force) {
  RestartLock lock;
  // Fails at once while a restart or another preparation holds the flag.
  if (!lock.held()) return std::unexpected(core::Error("已有客户端正在重启，请稍后再试"));
  // force terminates every package process; without it only the single root is asked to close.
  if (force) {
    if (auto closed = ForceCloseDesktop(ctx, clientId); !closed) return closed;
  } else if (auto stopped = StopDesktop(ctx, clientId); !stopped) {
    return std::unexpected(stopped.error());
  }
  if (clientId == "claude-desktop") {
    // The matcher decides whether the service's command line belongs to this installation; without
    // force a running service is not stopped.
    return PreparePackagedDesktopService(
        f_, ctx, force, "CoworkVMService", "Claude Cowork 服务",
        [this](std::string_view line) { return CurrentClaudeCoworkService(f_, line); });
  }
  if (clientId == "codex") {
    // The sandbox service matches by its program path inside the registered package, ignoring
    // case, so "/PKG/..." matches "/pkg/..."; without a registered package this step is skipped.
    if (const std::string root = ChatGPTRegisteredPackageRoot(f_); !root.empty()) {
      const auto service =
          core::PathFromUtf8(root) / "app" / "resources" / "codex-windows-sandbox-service.exe";
      auto prepared = PreparePackagedDesktopService(
          f_, ctx, force, "CodexSandboxService.OpenAI.Codex", "ChatGPT Sandbox 服务",
          [&](std::string_view line) {
            const auto program = CommandLineProgram(line);
            return program && Lower(core::PathFromUtf8(*program)) == Lower(service);
          });
      if (!prepared) return prepared;
    }
  }
  // A polite stop closes only the root, so the whole package is checked once more for 3 s.
  auto [limited, cancel] = core::Context::WithTimeout(ctx, f_.clock, kUpgradeCheckLimit);
  auto waited = WaitDesktop(f_, limited, UpgradeProcessProbe(clientId), false);
  cancel();
  // Only a deadline hit while the caller is still live means processes linger; a cancelled
  // caller's error, or any other error, is returned as it is.
  if (!waited && waited.error().Is(core::ErrDeadlineExceeded) && !ctx.Done()) {
    return std::unexpected(errDesktopStillRunning);
  }
  return waited;
}

std::vector<std::string> DesktopControl::RestartOptions(const core::Context& ctx,
                                                        std::string_view clientId) {
  std::vector<std::string> options;
  if (DesktopRunning(ctx, clientId)) options.emplace_back("desktop");
  // The daemon option needs the "codex" client, a recognised daemon and the codex tool on the
  // path, and always comes after "desktop".
  if (clientId == "codex" && DaemonRunning(ctx) && tools_.LookPath("codex")) {
    options.emplace_back("daemon");
  }
  return options;
}

core::Status DesktopControl::Restart(const core::Context& ctx, std::string_view clientId,
                                     std::string_view action) {
  // Held for the whole restart; the destructor releases it on every return, failures included.
  RestartLock lock;
  if (!lock.held()) return std::unexpected(core::Error("已有客户端正在重启"));
  // Any other pairing of client and action reaches the unsupported error, still under the lock.
  if (action == "desktop" && (clientId == "codex" || clientId == "claude-desktop")) {
    return RestartDesktop(ctx, clientId);
  }
  if (action == "daemon" && clientId == "codex") return RestartDaemon(ctx);
  return std::unexpected(core::Error("该客户端不支持这个重启操作"));
}

bool DesktopControl::DaemonRunning(const core::Context& ctx) {
  // The home is asked for again on every call.
  const auto home = core::PathFromUtf8(codexHome_());
  auto text = f_.fs.ReadFile(home / "app-server-daemon" / "daemon.pid");
  if (!text) return false;
  auto record = json::Decode(*text);
  if (!record || !record->AsObject()) return false;
  const json::Value* pid = record->Find("pid");
  // A missing pid member becomes 0 and is refused with the other invalid ids.
  const auto pidNumber = pid ? JSONUnsigned(*pid) : std::optional<std::uint64_t>(0);
  // Refuses zero, negative or fractional values and ids above 32 bits, such as 4294967336.
  if (!pidNumber || *pidNumber == 0 || *pidNumber > UINT32_MAX) return false;
  return CodexDaemonProcess(ctx, static_cast<std::uint32_t>(*pidNumber), RecordedStart(*record));
}

bool DesktopControl::CodexDaemonProcess(const core::Context&, std::uint32_t pid,
                                        const DaemonStart& start) {
  // A record with neither start form cannot show the process is the same one, so it names no
  // daemon.
  if (!start.identity && !start.fileTime) return false;
  auto process = processes_.Open(pid, platform::ProcessAccess::kWait);
  if (!process || !(*process)->Running()) return false;
  // A recorded identity decides alone; the file time is not consulted even when both are present.
  if (start.identity) {
    auto identity = (*process)->StartIdentity();
    if (!identity || *identity != *start.identity) return false;
  } else {
    auto created = (*process)->CreationTime();
    if (!created || *created != *start.fileTime) return false;
  }
  // Finally the image name must be "codex" plus this system's suffix, ignoring case, so an id
  // reused by another program fails.
  return EqualFold(FileName((*process)->ImagePath()), "codex" + ExecutableSuffix());
}

core::Status DesktopControl::RestartDaemon(const core::Context& ctx) {
  // Refuses unless the recorded daemon is still the live process.
  if (!DaemonRunning(ctx)) return std::unexpected(ErrNotRunningDaemon);
  auto codex = tools_.LookPath("codex");
  if (!codex) return std::unexpected(core::Error::Wrap("未找到 Codex 命令行程序", {codex.error()}));
  const auto configured = core::PathFromUtf8(codexHome_());
  // An empty configured home is not made absolute; the resulting empty path is refused just below,
  // together with resolution failures.
  auto absolute =
      configured.empty() ? core::Result<std::filesystem::path>() : f_.fs.Absolute(configured);
  if (!absolute || absolute->empty())
    return std::unexpected(core::Error("无法定位 Codex 配置目录"));
  const std::filesystem::path home = *std::move(absolute);
  // Limit is the grace plus 75 s: a grace of 30 gives 105 s.
  const auto limit = std::chrono::seconds(DaemonGraceSeconds(f_, home)) + kDaemonExtraTime;
  auto [limited, cancel] = core::Context::WithTimeout(ctx, f_.clock, limit);
  auto cmd = tools_.Command(limited, *codex, {"app-server", "daemon", "restart"});
  // Runs in the home with CODEX_HOME set, so the command addresses this daemon.
  cmd.dir = home;
  cmd.env.push_back("CODEX_HOME=" + core::Utf8(home));
  const proc::Outcome outcome = cmd.Run();
  // Read before cancel(), which would mark the context done anyway and hide whether the deadline
  // expired.
  const bool ended = limited.Done();
  cancel();
  if (!outcome.status) {
    if (ended) {
      return std::unexpected(core::Error::Wrap("等待 Codex 守护进程重启超时，请在终端确认它的状态",
                                               {outcome.status.error()}));
    }
    return std::unexpected(core::Error::Wrap(
        "Codex 守护进程未能重启，请在终端检查该版本是否支持重启命令", {outcome.status.error()}));
  }
  // A successful exit can still report that no daemon ran, which is treated like a daemon that has
  // already exited.
  if (AnswersNotRunning(outcome.out)) return std::unexpected(ErrNotRunningDaemon);
  return core::Ok();
}

}  // namespace quorvex::desktop
