/*
 * Finds where each described desktop application is installed, with one DesktopInstallation per
 * DesktopSpec in the caller's order. DesktopInstallations tries its sources in a fixed order and
 * returns as soon as every spec has an executable: uninstall entries walked over
 * detail::kRegistryOrder, then program folders, then the system's list of installed applications,
 * then shortcuts in the desktop and Start-menu folders. Each stage fills only slots that still
 * lack a path, and "?" stands for a version that is not known. Specs are looked up by display
 * name, ignoring case, and also with a " (user)" suffix.
 */
#include "desktop/installations.h"

#include <algorithm>

#include "core/path.h"
#include "core/strings.h"
#include "desktop/names.h"

namespace quorvex::desktop {

namespace {

// The names Windows gives a shortcut copied by hand, in the user's language.
constexpr std::string_view kShortcutSuffixes[] = {" - 快捷方式", " - 捷徑", " - Shortcut"};
// ShortcutName cuts this many characters without checking, so it relies on CollectShortcuts having
// already matched the extension, ignoring case.
constexpr std::string_view kShortcutExtension = ".lnk";

// A string value of an uninstall entry, its environment references expanded when it is of the
// expandable kind; "" for any other value or failure.
std::string ReadUninstallValue(const Facilities& f, const platform::RegistryKey& entry,
                               const std::string& name) {
  auto value = entry.Value(name);
  if (!value) return "";
  using Type = platform::RegistryValue::Type;
  // Plain strings come back as stored. Expandable ones are expanded, so "%LOCALAPPDATA%\App"
  // becomes the variable's value followed by "\App".
  if (value->type == Type::String) return value->text;
  if (value->type == Type::ExpandString) return ExpandEnvironmentReferences(f.env, value->text);
  return "";
}

// The program a "DisplayIcon" or "UninstallString" names: a quoted path, else the text up to
// its last ".exe" (dropping an icon index or arguments); "" unless it ends with ".exe".
std::filesystem::path NamedProgram(std::string_view text) {
  text = core::TrimSpace(text);
  std::string_view program = text;
  // A quoted path ends at the next quote, so "\"C:\A b\x.exe\" /S" yields C:\A b\x.exe.
  if (text.starts_with('"')) {
    program = text.substr(1);
    program = program.substr(0, program.find('"'));
  } else if (const auto at = core::AsciiLower(text).rfind(".exe"); at != std::string::npos) {
    program = text.substr(0, at + 4);
  }
  // Text without ".exe", or a quoted path that ends in something else, gives an empty path, which
  // RegisteredDesktopExe skips.
  if (!core::HasSuffixFold(program, ".exe")) return {};
  return core::PathFromUtf8(program);
}

// State of one DesktopInstallations run. It holds one result slot per spec, and missing counts the
// slots still without an executable path, starting at specs.size().
struct Search {
  const Facilities& f;
  std::span<const DesktopSpec> specs;
  std::vector<DesktopInstallation> results;
  std::size_t missing;

  // One uninstall entry; false once every spec has an executable.
  bool Visit(const platform::RegistryKey& entry) {
    const int index = DesktopSpecIndex(specs, ReadUninstallValue(f, entry, "DisplayName"));
    // Entries naming no spec, or a spec already resolved, are passed over. Returning true keeps
    // the walk going.
    if (index < 0 || !results[index].path.empty()) return true;
    std::string version = ReadUninstallValue(f, entry, "DisplayVersion");
    const std::string exe = RegisteredDesktopExe(f, specs[index], [&](const std::string& name) {
      return ReadUninstallValue(f, entry, name);
    });
    // A found executable always takes the slot. An entry without one records its version only when
    // no earlier entry did, so the first version seen stands until an executable turns up.
    if (!exe.empty() || results[index].version.empty()) {
      results[index] = {version.empty() ? "?" : std::move(version), exe};
    }
    if (!exe.empty()) --missing;
    return missing > 0;
  }

  void ProgramFolders() {
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (!results[i].path.empty()) continue;
      // The buddy lookup is tried first. Otherwise the folder named after the display name under
      // local application data is searched, for example LocalData/Cherry Studio.
      std::string exe = BuddyDesktopExe(f, specs.subspan(i, 1));
      if (exe.empty())
        exe = DesktopExeIn(f, specs[i],
                           f.folders.LocalData() / core::PathFromUtf8(specs[i].displayName));
      if (exe.empty()) continue;
      results[i].path = std::move(exe);
      if (results[i].version.empty()) results[i].version = "?";
      --missing;
    }
  }
};

// A shortcut whose name matched a spec. The field spec indexes both specs and results.
struct ShortcutCandidate {
  std::filesystem::path path;
  std::size_t spec;
};

// The shortcut's name without its extension and the copy suffixes, each removed once in order.
std::string ShortcutName(std::string name) {
  // Each suffix is tried once, in array order, so "Cline - Shortcut.lnk" gives "Cline", while
  // "Cline - Shortcut - Shortcut.lnk" keeps one " - Shortcut".
  name.resize(name.size() - kShortcutExtension.size());
  for (auto suffix : kShortcutSuffixes) {
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

// Queues the .lnk files whose stripped names match a still-unresolved spec, descending into
// subfolders only when nested. Unreadable folders and entries without info are skipped.
void CollectShortcuts(const Facilities& f, std::span<const DesktopSpec> specs,
                      const std::vector<DesktopInstallation>& results,
                      const std::filesystem::path& folder, bool nested,
                      std::vector<ShortcutCandidate>& candidates) {
  auto entries = f.fs.ReadDir(folder);
  if (!entries) return;
  // Sorting by name makes the candidate order predictable. For each spec, the first candidate that
  // resolves wins.
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : *entries) {
    if (!entry.info) continue;
    const auto path = folder / core::PathFromUtf8(entry.name);
    if (entry.info->IsDir()) {
      if (nested) CollectShortcuts(f, specs, results, path, nested, candidates);
      continue;
    }
    if (!entry.info->IsRegular() || !core::HasSuffixFold(entry.name, kShortcutExtension)) continue;
    const int index = DesktopSpecIndex(specs, ShortcutName(entry.name));
    if (index >= 0 && results[index].path.empty()) {
      candidates.push_back({path, static_cast<std::size_t>(index)});
    }
  }
}

// Comparison ignores case, so the later stages never give another spec an executable already
// chosen for one spec.
bool ExecutableTaken(const std::vector<DesktopInstallation>& results, const std::string& exe) {
  const std::string lowered = core::AsciiLower(exe);
  return std::any_of(results.begin(), results.end(), [&](const DesktopInstallation& r) {
    return !r.path.empty() && core::AsciiLower(r.path) == lowered;
  });
}

// The names a description's Linux builds go by: its own Linux names, else its display name and
// executable names as written, in lower case with hyphens for spaces, and without spaces.
std::vector<std::string> LinuxNames(const DesktopSpec& spec) {
  // Explicit Linux names replace the derived ones. For DeepSeek Harness, the derived list is
  // "DeepSeek Harness", "deepseek-harness" and "deepseekharness", with duplicates dropped by exact
  // comparison.
  if (!spec.linuxNames.empty()) return spec.linuxNames;
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  };
  std::vector<std::string> bases = {spec.displayName};
  bases.insert(bases.end(), spec.exeNames.begin(), spec.exeNames.end());
  for (const std::string& base : bases) {
    const std::string lower = core::AsciiLower(base);
    std::string hyphens = lower, joined;
    std::replace(hyphens.begin(), hyphens.end(), ' ', '-');
    std::copy_if(lower.begin(), lower.end(), std::back_inserter(joined),
                 [](char c) { return c != ' '; });
    add(base);
    add(hyphens);
    add(joined);
  }
  return names;
}

bool AnyEqualFold(const std::vector<std::string>& names, std::string_view text) {
  // Empty text matches nothing, so an app with no window class or program name cannot match
  // through that field.
  return !text.empty() && std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return core::EqualFold(name, text);
  });
}

// How strongly an installed application answers a description (FindInstalledApps); 0 when not
// at all.
int MatchStrength(const DesktopSpec& spec, const std::vector<std::string>& names,
                  const platform::InstalledApp& app) {
  // Match tiers, strongest first: the entry's name equals the display name, then the window class,
  // then the program file name, then an AppImage file name prefix.
  constexpr int kByName = 4000, kByWindowClass = 3000, kByProgram = 2000, kByAppImage = 1000;
  // A name match counts only for an app that has a non-empty entry.
  if (!app.entry.empty() && core::EqualFold(core::TrimSpace(app.name), spec.displayName)) {
    return kByName;
  }
  if (AnyEqualFold(names, app.wmClass)) return kByWindowClass;
  const std::string program = core::Utf8(app.program.filename());
  if (AnyEqualFold(names, program)) return kByProgram;
  if (app.packaging != platform::InstalledApp::Packaging::kAppImage) return 0;
  // The prefix must be followed by '-', '_' or '.'. The longer prefix scores higher, so
  // "workbuddy-ai-2.0.appimage" scores 1012 for "workbuddy-ai" and 1009 for "workbuddy", and the
  // AI spec wins.
  const std::string lower = core::AsciiLower(program);
  int best = 0;
  for (const std::string& name : names) {
    const std::string prefix = core::AsciiLower(name);
    if (lower.size() > prefix.size() && lower.starts_with(prefix) &&
        std::string_view("-_.").find(lower[prefix.size()]) != std::string_view::npos) {
      best = std::max(best, kByAppImage + static_cast<int>(prefix.size()));
    }
  }
  return best;
}

std::string InstalledVersion(const Facilities& f, const platform::InstalledApp& app) {
  // The app's own version comes first, then the package's version, then "?".
  if (!app.version.empty()) return app.version;
  std::string version = f.installedApps.PackageVersion(app);
  return version.empty() ? "?" : version;
}

bool NamesSpecExecutable(const DesktopSpec& spec, const std::filesystem::path& target) {
  // The target's file name must equal an executable name plus ".exe", ignoring case, for example
  // "cline-app.exe" for Cline.
  const std::string file = core::Utf8(target.filename());
  return std::any_of(spec.exeNames.begin(), spec.exeNames.end(),
                     [&](const std::string& name) { return core::EqualFold(file, name + ".exe"); });
}

}  // namespace

std::vector<DesktopSpec> WorkBuddyDesktopSpecs() {
  return {{"WorkBuddy", "ai.workbuddy.desktop", {"WorkBuddy"}},
          {"WorkBuddy AI", "ai.workbuddy.desktop.ai", {"WorkBuddy AI", "WorkBuddy"}}};
}

std::vector<DesktopSpec> CodeBuddyDesktopSpecs() {
  return {{"CodeBuddy", "ai.codebuddy.desktop", {"CodeBuddy"}},
          {"CodeBuddy CN", "cn.codebuddy.desktop", {"CodeBuddy CN", "CodeBuddy"}}};
}

DesktopSpec CherryStudioDesktopSpec() {
  return {"Cherry Studio", "com.kangfenmao.CherryStudio", {"Cherry Studio"}};
}

DesktopSpec ClineDesktopSpec() { return {"Cline", "bot.cline.desktop", {"Cline", "cline-app"}}; }

// Anthropic ships no Linux build; what the community packages go by is not certain, and
// "claude" alone is Claude Code's command, so only an entry named "Claude" and the name
// "claude-desktop" count.
DesktopSpec ClaudeDesktopSpec() {
  return {.displayName = "Claude", .exeNames = {"Claude"}, .linuxNames = {"claude-desktop"}};
}

// This spec has no linuxNames, so LinuxNames derives them from the display name.
DesktopSpec DeepSeekDesktopSpec() {
  return {.displayName = "DeepSeek Harness", .exeNames = {"DeepSeek Harness"}};
}

int DesktopSpecIndex(std::span<const DesktopSpec> specs, std::string_view name) {
  // Trimming and lowercasing let " cline (User) " match Cline's display name with the " (user)"
  // form. The first matching spec wins, and -1 means none matched.
  const std::string wanted = core::AsciiLower(core::TrimSpace(name));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const std::string display = core::AsciiLower(specs[i].displayName);
    if (wanted == display || wanted == display + " (user)") return static_cast<int>(i);
  }
  return -1;
}

std::string RegisteredDesktopExe(const Facilities& f, const DesktopSpec& spec,
                                 const UninstallValueReader& value) {
  const std::string installLocation = value("InstallLocation");
  // The view points into installLocation, so that string has to stay alive while location is used.
  // Any quotes around the path are stripped.
  std::string_view location = core::TrimSpace(installLocation);
  while (location.starts_with('"')) location.remove_prefix(1);
  while (location.ends_with('"')) location.remove_suffix(1);
  if (auto exe = DesktopExeIn(f, spec, core::PathFromUtf8(location)); !exe.empty()) return exe;
  // The folders of the DisplayIcon program and then the UninstallString program are tried when
  // InstallLocation gives nothing.
  for (const char* name : {"DisplayIcon", "UninstallString"}) {
    const auto program = NamedProgram(value(name));
    if (program.empty()) continue;
    if (auto exe = DesktopExeIn(f, spec, program.parent_path()); !exe.empty()) return exe;
  }
  return "";
}

std::vector<DesktopInstallation> DesktopInstallations(const Facilities& f,
                                                      std::span<const DesktopSpec> specs) {
  Search search{f, specs, std::vector<DesktopInstallation>(specs.size()), specs.size()};
  for (const auto& [root, view] : detail::kRegistryOrder) {
    // The check runs before each root, so no further registry view is walked once every spec is
    // resolved.
    if (search.missing == 0) return std::move(search.results);
    WalkDesktopUninstallEntries(
        f, root, view, [&](const platform::RegistryKey& entry) { return search.Visit(entry); });
  }
  if (search.missing == 0) return std::move(search.results);
  search.ProgramFolders();
  if (search.missing == 0) return std::move(search.results);
  search.results = FindInstalledApps(f, specs, std::move(search.results));
  // FindInstalledApps does not update search.missing, so completeness is checked again on the
  // results themselves.
  if (std::all_of(search.results.begin(), search.results.end(),
                  [](const DesktopInstallation& r) { return !r.path.empty(); })) {
    return std::move(search.results);
  }
  std::vector<DesktopShortcutFolder> folders;
  // Desktop folders are scanned flat and Start-menu program folders recursively, with user folders
  // before common ones. Unknown folders are left out.
  for (auto [path, nested] : {std::pair{f.knownFolders.Desktop(), false},
                              std::pair{f.knownFolders.PublicDesktop(), false},
                              std::pair{f.knownFolders.Programs(), true},
                              std::pair{f.knownFolders.CommonPrograms(), true}}) {
    if (!path.empty()) folders.push_back({std::move(path), nested});
  }
  return FindDesktopShortcuts(f, specs, std::move(search.results), folders);
}

std::vector<DesktopInstallation> FindDesktopShortcuts(
    const Facilities& f, std::span<const DesktopSpec> specs,
    std::vector<DesktopInstallation> results, std::span<const DesktopShortcutFolder> folders) {
  std::vector<ShortcutCandidate> candidates;
  for (const auto& folder : folders) {
    CollectShortcuts(f, specs, results, folder.path, folder.nested, candidates);
  }
  // With no candidates, the shortcut shell is never set up.
  if (candidates.empty()) return results;
  // A shell that cannot be set up leaves the candidates unresolved, as a shortcut that cannot
  // be read does.
  (void)f.shortcuts.With([&](platform::ShortcutShell& shell) -> core::Status {
    for (const auto& candidate : candidates) {
      auto& result = results[candidate.spec];
      // An earlier candidate may already have resolved this spec.
      if (!result.path.empty()) continue;
      auto link = shell.Read(candidate.path);
      if (!link) continue;
      // The target is normalized before use. Relative targets are rejected, because they cannot be
      // checked as a fixed executable.
      const auto target = core::PathFromUtf8(link->target).lexically_normal();
      if (!target.is_absolute()) continue;
      const std::string exe = core::Utf8(target);
      if (ExecutableTaken(results, exe)) continue;
      if (NamesSpecExecutable(specs[candidate.spec], target) && DesktopExeExists(f, target)) {
        // A shortcut carries no version, so it is recorded as "?".
        result = {"?", exe};
      }
    }
    return core::Ok();
  });
  return results;
}

std::vector<DesktopInstallation> FindInstalledApps(const Facilities& f,
                                                   std::span<const DesktopSpec> specs,
                                                   std::vector<DesktopInstallation> results) {
  // One candidate pairing of a spec index and an app index, with its MatchStrength.
  struct Match {
    int strength;
    std::size_t spec, app;
  };
  const std::vector<platform::InstalledApp> apps = f.installedApps.List();
  std::vector<Match> matches;
  for (std::size_t s = 0; s < specs.size(); ++s) {
    if (!results[s].path.empty()) continue;
    const std::vector<std::string> names = LinuxNames(specs[s]);
    for (std::size_t a = 0; a < apps.size(); ++a) {
      if (const int strength = MatchStrength(specs[s], names, apps[a]); strength > 0) {
        matches.push_back({strength, s, a});
      }
    }
  }
  // The strongest answers are given first; among equals the earlier spec and application.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.strength > b.strength; });
  // Each installed app is given to at most one spec, and each spec takes its strongest unused
  // match.
  std::vector<bool> used(apps.size());
  for (const Match& m : matches) {
    DesktopInstallation& result = results[m.spec];
    const platform::InstalledApp& app = apps[m.app];
    if (!result.path.empty() || used[m.app]) continue;
    const std::string exe = core::Utf8(app.program);
    // An app whose program another spec already holds is skipped, so a weaker candidate may still
    // fill this slot.
    if (!exe.empty() && ExecutableTaken(results, exe)) continue;
    // An entry whose program is gone still tells that the application is installed.
    if (exe.empty() && !result.version.empty()) continue;
    used[m.app] = true;
    // The app's config home is recorded with its version and program.
    result = {InstalledVersion(f, app), exe, core::Utf8(app.configHome)};
  }
  return results;
}

DesktopInstallation FindInstalledApp(const Facilities& f, const DesktopSpec& spec) {
  // Runs the full matching for a single spec, starting from an empty slot.
  return FindInstalledApps(f, std::span(&spec, 1), {DesktopInstallation{}}).front();
}

std::pair<DesktopInstallation, int> PreferredDesktopInstallation(
    std::span<const DesktopInstallation> results) {
  // Any executable path is preferred over a version-only entry, so {version "1.0" without path,
  // path "x.exe"} gives the second slot with index 1. When neither exists, the result is empty
  // with index -1.
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].path.empty()) return {results[i], static_cast<int>(i)};
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].version.empty()) return {results[i], static_cast<int>(i)};
  }
  return {{}, -1};
}

DesktopInstallation CodeBuddyDesktop(const Facilities& f) {
  const auto specs = CodeBuddyDesktopSpecs();
  // Among the CodeBuddy variants, the first one with an executable is chosen.
  return PreferredDesktopInstallation(DesktopInstallations(f, specs)).first;
}

std::string ExpandEnvironmentReferences(const platform::Environment& env, std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // References take the form %NAME%. With HOME set to /h, "%HOME%\x" becomes "/h\x".
    const auto open = text.find('%');
    const auto close = open == std::string_view::npos ? open : text.find('%', open + 1);
    // A '%' without a partner, and all text after it, is copied unchanged.
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const std::string name(text.substr(open + 1, close - open - 1));
    // Unknown and empty names are kept literally, so "%NOPE%x%HOME%" gives "%NOPE%x/h" and "%%"
    // stays "%%".
    if (auto value = name.empty() ? std::nullopt : env.Get(name)) {
      out += *value;
      text.remove_prefix(close + 1);
    } else {
      // The closing '%' may open the next reference.
      out += '%';
      out.append(name);
      text.remove_prefix(close);
    }
  }
  out.append(text);
  return out;
}

}  // namespace quorvex::desktop
