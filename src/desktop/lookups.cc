/*
 * Windows-side lookups for desktop clients, through the Facilities' registry, package list, known
 * folders and file stats. They find each client's version and executable, answering "?" when a
 * client is found but its version is unknown and "" when nothing is found. Claude's and DeepSeek's
 * lookups try several sources in a fixed order and stop at the first hit. The remaining helpers
 * tell whether a service command line is the current Claude package's service, and stop a packaged
 * service. Stopping polls the service through WaitDesktop, bounded by the caller's context and a
 * 15-second limit.
 */
#include "desktop/lookups.h"

#include <algorithm>
#include <chrono>

#include "core/path.h"
#include "core/strings.h"
#include "desktop/installations.h"
#include "desktop/names.h"

namespace quorvex::desktop {

// Returned when the service is still running and the caller did not ask to force it to stop.
const core::Error errDesktopStillRunning("应用仍在运行，请从系统托盘完全退出应用后再试");

namespace {

using platform::RegistryAccess;
using platform::RegistryRoot;
using platform::RegistryView;
using namespace std::chrono_literals;

using namespace detail;

// The subkey name under which DeepSeek Harness' uninstall entry and its Software key are read.
constexpr std::string_view kDeepSeekId = "1bf39983-50d0-5fe0-9ef4-cece76f67c5e";
constexpr std::string_view kDeepSeekExe = "DeepSeek Harness.exe";
// The pause between two probes in WaitDesktop.
constexpr auto kPollInterval = 250ms;
// The longest PreparePackagedDesktopService waits for a service to report stopped after asking it
// to stop.
constexpr auto kServiceStopLimit = 15s;

std::string StringOrEmpty(const platform::RegistryKey& key, const std::string& name) {
  // A missing value or a failed read gives "".
  return key.StringValue(name).value_or("");
}

// A registry text without surrounding white space and double quotes.
std::string Unquoted(std::string_view text) {
  // Quotes are stripped repeatedly from both ends, after trimming, so `""C:\a""` gives C:\a.
  // Quotes inside the text are kept.
  text = core::TrimSpace(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

std::string ReadRegistryText(const Facilities& f, RegistryRoot root, RegistryView view,
                             const std::string& path, const std::string& name) {
  // A key that cannot be opened reads as "".
  auto key = f.registry.Open(root, path, view, RegistryAccess::QueryValues);
  return key ? Unquoted(StringOrEmpty(**key, name)) : "";
}

using core::EqualFold;

// A version of dot-separated decimal numbers; none for any other text.
std::optional<std::vector<unsigned long long>> NumericVersion(std::string_view text) {
  // For example, "1.0.10" gives {1, 0, 10}. "", "1..0", "1.0." and "1.0-beta" give none.
  std::vector<unsigned long long> parts;
  for (;;) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    // The 18-digit cap keeps every part within std::stoull's range, so the call cannot throw.
    if (part.empty() || part.size() > 18 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    parts.push_back(std::stoull(std::string(part)));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Orders "app-" folder versions: numbers compare as numbers ("1.0.10" above "1.0.9"), names that
// are not versions sort below every version and lexically among themselves.
bool VersionBefore(const std::string& a, const std::string& b) {
  const auto va = NumericVersion(a);
  const auto vb = NumericVersion(b);
  // A non-version sorts below a version, so "beta" comes before "1.0". Equal numbers with
  // different text, such as "1.01" and "1.1", fall through to comparing the text.
  if (va.has_value() != vb.has_value()) return !va.has_value();
  if (va && *va != *vb) return *va < *vb;
  return a < b;
}

// The newest "app-<version>" folder of an unpackaged Claude installation that holds claude.exe.
std::string NewestClaudeAppFolderVersion(const Facilities& f, const std::filesystem::path& root) {
  auto entries = f.fs.ReadDir(root);
  // The caller has already seen claude.exe, so an unreadable folder still means installed, with
  // version "?".
  if (!entries) return "?";
  std::optional<std::string> newest;
  for (const auto& entry : *entries) {
    if (!entry.name.starts_with("app-")) continue;
    // Only "app-" folders that hold their own claude.exe count, so a leftover empty folder cannot
    // win.
    if (!DesktopExeExists(f, root / core::PathFromUtf8(entry.name) / "claude.exe")) continue;
    std::string version = entry.name.substr(4);
    // VersionBefore keeps the highest version seen. With no qualifying folder, the answer is "?".
    if (!newest || VersionBefore(*newest, version)) newest = std::move(version);
  }
  return newest.value_or("?");
}

// The file named `name` in `folder`, cleaned and as text, when it is a regular file; "" unless the
// folder is absolute.
std::string ExeNamedIn(const Facilities& f, const std::filesystem::path& folder,
                       std::string_view name) {
  // A relative folder, such as the empty path made from a blank registry value, is never probed
  // against the working directory.
  if (!folder.is_absolute()) return "";
  const auto exe = (folder / core::PathFromUtf8(name)).lexically_normal();
  return DesktopExeExists(f, exe) ? core::Utf8(exe) : "";
}

std::string DeepSeekExeIn(const Facilities& f, const std::filesystem::path& folder) {
  return ExeNamedIn(f, folder, kDeepSeekExe);
}

// The folder of the executable a "DisplayIcon" names: the text cut after its first ".exe".
std::filesystem::path IconFolder(const std::string& icon) {
  // The search ignores case, so `C:\App\Tool.EXE,0` gives C:\App. The cut happens at the first
  // ".exe" in the text.
  const auto at = core::AsciiLower(icon).find(".exe");
  if (at == std::string::npos) return {};
  return core::PathFromUtf8(icon.substr(0, at + 4)).parent_path();
}

core::Error Labelled(std::string text, const core::Error& cause) {
  // The cause stays attached, so callers can still match it with Is.
  return core::Error::Wrap(std::move(text), {cause});
}

}  // namespace

bool DesktopExeExists(const Facilities& f, const std::filesystem::path& path) {
  auto info = f.fs.Stat(path);
  // A missing path or a directory both count as absent.
  return info && info->IsRegular();
}

std::string DesktopExeIn(const Facilities& f, const DesktopSpec& spec,
                         const std::filesystem::path& folder) {
  // The names are tried in the spec's order, each with ".exe" appended, and the first existing
  // file wins.
  for (const auto& name : spec.exeNames) {
    if (auto exe = ExeNamedIn(f, folder, name + ".exe"); !exe.empty()) return exe;
  }
  return "";
}

// Visits each uninstall subkey that opens for reading and skips the rest. visit returns false to
// stop, and a failure to open or list the parent key visits nothing.
void WalkDesktopUninstallEntries(const Facilities& f, RegistryRoot root, RegistryView view,
                                 const std::function<bool(const platform::RegistryKey&)>& visit) {
  const std::string uninstall(kUninstallKey);
  auto key = f.registry.Open(root, uninstall, view, RegistryAccess::EnumerateSubKeys);
  if (!key) return;
  auto names = (*key)->SubKeyNames();
  if (!names) return;
  for (const auto& name : *names) {
    auto entry = f.registry.Open(root, uninstall + "\\" + name, view, RegistryAccess::QueryValues);
    if (!entry) continue;
    if (!visit(**entry)) return;
  }
}

std::string BuddyInstalledVersion(const Facilities& f, RegistryRoot root, RegistryView view,
                                  std::string_view displayName) {
  std::string version;
  WalkDesktopUninstallEntries(f, root, view, [&](const platform::RegistryKey& entry) {
    // The first entry whose trimmed DisplayName equals displayName, ignoring case, decides. An
    // empty DisplayVersion becomes "?", and no match leaves "".
    if (!EqualFold(core::TrimSpace(StringOrEmpty(entry, "DisplayName")), displayName)) return true;
    version = StringOrEmpty(entry, "DisplayVersion");
    if (version.empty()) version = "?";
    return false;
  });
  return version;
}

std::string BuddyDesktop(const Facilities& f, const DesktopSpec& spec) {
  for (const auto& [root, view] : kRegistryOrder) {
    if (auto version = BuddyInstalledVersion(f, root, view, spec.displayName); !version.empty()) {
      return version;
    }
  }
  // With no registry entry in any root or view, finding the executable in a program folder means
  // installed with version "?".
  return BuddyDesktopExe(f, std::span(&spec, 1)).empty() ? "" : "?";
}

std::string BuddyDesktopExe(const Facilities& f, std::span<const DesktopSpec> specs) {
  const std::filesystem::path bases[] = {f.knownFolders.ProgramFiles(),
                                         f.knownFolders.ProgramFilesX86(),
                                         f.folders.LocalData() / "Programs"};
  // Bases form the outer loop, so a match under Program Files beats a later spec's match under
  // LocalData. An empty base, such as a machine with no x86 folder, is skipped.
  for (const auto& base : bases) {
    if (base.empty()) continue;
    for (const auto& spec : specs) {
      if (auto exe = DesktopExeIn(f, spec, base / core::PathFromUtf8(spec.displayName));
          !exe.empty())
        return exe;
    }
  }
  return "";
}

std::vector<std::string> CurrentUserDesktopPackages(const Facilities& f) {
  return f.packages.RegisteredPackages();
}

PackageFamilyVersion ClaudeDesktopRegisteredPackage(const Facilities& f) {
  PackageFamilyVersion store;
  // Names that do not parse or carry no version are skipped. The Claude family returns at once,
  // while the store family is kept as a fallback, the last one seen winning.
  for (const auto& fullName : CurrentUserDesktopPackages(f)) {
    auto parts = platform::ParsePackageFullName(fullName);
    if (!parts || parts->version.empty()) continue;
    const std::string family = parts->Family();
    if (family == kClaudeFamily) return {family, parts->version};
    if (family == kClaudeStoreFamily) store = {family, parts->version};
  }
  return store;
}

std::optional<platform::RegisteredPackage> ChatGPTRegisteredPackage(const Facilities& f) {
  // Only x64 and arm64 registrations of the ChatGPT family are considered.
  constexpr std::string_view kArchitectures[] = {"x64", "arm64"};
  return platform::NewestRegisteredPackage(f.packages, kChatGPTFamily, kArchitectures);
}

std::string ChatGPTRegisteredPackageRoot(const Facilities& f) {
  const auto package = ChatGPTRegisteredPackage(f);
  // With no registration, the answer is "" and the package list is not asked for a path.
  return package ? f.packages.StagedPackagePath(package->fullName) : "";
}

std::string ClaudeDesktopVersion(const Facilities& f) {
  // The sources are tried in order: the registered package, LocalData's AnthropicClaude,
  // LocalData's Programs\Claude, the registry or program folders, then the installed-apps listing.
  if (auto version = ClaudeDesktopRegisteredPackage(f).version; !version.empty()) return version;
  const auto local = f.folders.LocalData();
  // Without a local data folder, the lookup answers "" at once and never reaches the registry or
  // the listing.
  if (local.empty()) return "";
  const auto anthropic = local / "AnthropicClaude";
  if (DesktopExeExists(f, anthropic / "claude.exe"))
    return NewestClaudeAppFolderVersion(f, anthropic);
  if (DesktopExeExists(f, local / "Programs" / "Claude" / "Claude.exe")) return "?";
  if (auto version = BuddyDesktop(f, ClaudeDesktopSpec()); !version.empty()) return version;
  return FindInstalledApp(f, ClaudeDesktopSpec()).version;
}

DesktopInstallation DeepSeekDesktopInstallation(const Facilities& f) {
  const std::string uninstallKey = std::string(kUninstallKey) + "\\" + std::string(kDeepSeekId);
  const std::string appKey = "Software\\" + std::string(kDeepSeekId);
  // Each root and view reads its own DisplayVersion, so the version reported is the one from the
  // same place the executable was found.
  for (const auto& [root, view] : kRegistryOrder) {
    std::string version = ReadRegistryText(f, root, view, uninstallKey, "DisplayVersion");
    if (version.empty()) version = "?";
    // The application key's InstallLocation is tried before the uninstall entry's, then the folder
    // of DisplayIcon.
    const std::string locations[] = {
        ReadRegistryText(f, root, view, appKey, "InstallLocation"),
        ReadRegistryText(f, root, view, uninstallKey, "InstallLocation")};
    for (const auto& location : locations) {
      if (auto exe = DeepSeekExeIn(f, core::PathFromUtf8(location)); !exe.empty())
        return {version, exe};
    }
    const auto icon = ReadRegistryText(f, root, view, uninstallKey, "DisplayIcon");
    if (auto exe = DeepSeekExeIn(f, IconFolder(icon)); !exe.empty()) return {version, exe};
  }
  const auto local = f.folders.LocalData();
  // The per-user Programs folder is probed only when LocalData is absolute. Found there, the
  // version is "?".
  if (auto exe = DeepSeekExeIn(f, local.is_absolute() ? local / "Programs" / "DeepSeek Harness"
                                                      : std::filesystem::path());
      !exe.empty()) {
    return {"?", exe};
  }
  return FindInstalledApp(f, DeepSeekDesktopSpec());
}

// `"C:\Program Files\a.exe" -k` gives `C:\Program Files\a.exe`, and `C:\a.exe -k` gives
// `C:\a.exe`. An unclosed quote takes the rest of the text, and an empty line gives none.
std::optional<std::string> CommandLineProgram(std::string_view commandLine) {
  if (commandLine.empty()) return std::nullopt;
  if (commandLine.front() == '"') {
    commandLine.remove_prefix(1);
    return std::string(commandLine.substr(0, commandLine.find('"')));
  }
  return std::string(commandLine.substr(0, commandLine.find_first_of(" \t")));
}

bool CurrentClaudeCoworkService(const Facilities& f, std::string_view commandLine) {
  const auto program = CommandLineProgram(commandLine);
  if (!program) return false;
  const auto exe = core::PathFromUtf8(*program).lexically_normal();
  if (!exe.is_absolute()) return false;
  const auto packageFolder = core::Utf8(exe.parent_path().parent_path().parent_path().filename());
  const auto lowered = core::AsciiLower(packageFolder);
  if (!lowered.starts_with("claude_") || !lowered.ends_with("_pzs8sxrjxfjjc")) return false;
  // The folder name is asked for its package root, and a non-absolute answer, such as "", rejects
  // it. Otherwise the program must equal that root's app\resources\cowork-svc.exe, ignoring case.
  const auto root = core::PathFromUtf8(f.packages.PackageRootFolder(packageFolder));
  if (!root.is_absolute()) return false;
  const auto expected = (root / "app" / "resources" / "cowork-svc.exe").lexically_normal();
  return EqualFold(core::Utf8(exe), core::Utf8(expected));
}

core::Status WaitDesktop(const Facilities& f, const core::Context& ctx, const DesktopProbe& probe,
                         bool running) {
  // The context is checked before every probe, and a probe error ends the wait. Sleep returns the
  // context's error if the context ends while waiting.
  for (;;) {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    auto state = probe(ctx);
    if (!state) return std::unexpected(state.error());
    if (*state == running) return core::Ok();
    if (auto slept = core::Sleep(ctx, f.clock, kPollInterval); !slept) return slept;
  }
}

core::Status PreparePackagedDesktopService(const Facilities& f, const core::Context& ctx,
                                           bool force, const std::string& serviceName,
                                           std::string_view label,
                                           const std::function<bool(std::string_view)>& belongs) {
  using platform::ServiceFailure;
  using platform::ServiceState;
  const std::string x(label);
  auto manager = f.services.Connect();
  if (!manager)
    return std::unexpected(Labelled("无法连接 Windows 服务管理器以检查 " + x, manager.error()));
  auto service = (*manager)->Open(serviceName, platform::ServiceAccess::kQuery);
  if (!service) {
    // A service that does not exist needs no stopping.
    if (platform::ServiceFailureOf(service.error()) == ServiceFailure::kNotFound) return core::Ok();
    return std::unexpected(Labelled("无法查询 " + x, service.error()));
  }
  auto commandLine = (*service)->BinaryCommandLine();
  if (!commandLine)
    return std::unexpected(Labelled("无法读取 " + x + "的配置", commandLine.error()));
  // A service whose command line is not the client's is left alone.
  if (!belongs(*commandLine)) return core::Ok();
  auto state = (*service)->State();
  if (!state) return std::unexpected(Labelled("无法读取 " + x + "的运行状态", state.error()));
  if (*state == ServiceState::kStopped) return core::Ok();
  // A service already stopping is waited for even without force. A running one without force is
  // refused.
  if (!force && *state != ServiceState::kStopPending) {
    return std::unexpected(errDesktopStillRunning);
  }
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (*state != ServiceState::kStopPending) {
    // Stopping needs a second handle with stop rights. Access denied gets the administrator
    // message.
    auto stopper = (*manager)->Open(serviceName, platform::ServiceAccess::kStop);
    if (!stopper) {
      if (platform::ServiceFailureOf(stopper.error()) == ServiceFailure::kAccessDenied) {
        return std::unexpected(
            Labelled("停止 " + x + "需要 Windows 管理员权限，请以管理员身份打开工具箱后重试",
                     stopper.error()));
      }
      return std::unexpected(Labelled("无法停止 " + x, stopper.error()));
    }
    // NotActive means the service stopped between the state query and the stop request, so it is
    // not an error.
    if (auto stopped = (*stopper)->Stop();
        !stopped && platform::ServiceFailureOf(stopped.error()) != ServiceFailure::kNotActive) {
      return std::unexpected(Labelled("Windows 未能停止 " + x, stopped.error()));
    }
  }
  auto [limited, cancel] = core::Context::WithTimeout(ctx, f.clock, kServiceStopLimit);
  auto waited = WaitDesktop(
      f, limited,
      [&](const core::Context&) -> core::Result<bool> {
        auto now = (*service)->State();
        if (!now) return std::unexpected(now.error());
        // The probe reports "running" until the service reads stopped, and WaitDesktop waits for
        // false.
        return *now != ServiceState::kStopped;
      },
      false);
  // Ends the timeout context once the wait is over.
  cancel();
  if (!waited) {
    // The caller's own cancellation is returned unlabelled. Hitting the 15-second limit, or a
    // failed state read, gets the labelled message.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    return std::unexpected(Labelled("无法确认 " + x + "已停止", waited.error()));
  }
  return core::Ok();
}

}  // namespace quorvex::desktop
