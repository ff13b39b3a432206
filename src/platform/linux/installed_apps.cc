/*
 * Lists the applications installed on a Linux machine from two sources: the ".desktop" entries in
 * the entry folders, each classified as Flatpak, Snap, AppImage or plain entry by its keys and its
 * program, and loose AppImage files in the AppImage folders that no entry already launches.
 * SystemInstalledAppRoots builds the folder lists from the environment and the user's folders, in
 * priority order with repeats removed. For plain entries, PackageVersion asks dpkg-query which
 * package owns the entry file and what version that package has, and it keeps the answers under a
 * mutex until dpkg's status file changes time. SystemInstalledApps builds one instance on first
 * use and never frees it.
 */
#include "platform/installed_apps.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "core/clock.h"
#include "core/strings.h"
#include "platform/fs.h"
#include "platform/known_folders.h"

namespace quorvex::platform {

namespace {

namespace fs = std::filesystem;
using Packaging = InstalledApp::Packaging;

// A launcher or metadata file is small; anything larger is not one.
constexpr std::uintmax_t kMaxTextFile = 256 * 1024;
// Each dpkg-query run gets this long through a timeout context; DpkgQuery turns any run that fails
// or is stopped into "".
constexpr auto kDpkgLimit = std::chrono::seconds(10);

// "" for a file that is larger, missing, unreadable or not a regular file (a FIFO is never
// opened for reading, which would wait for a writer for ever).
std::string ReadSmallFile(const fs::path& path) {
  const std::optional<FileInfo> info = Fs().Probe(path);
  // A file of exactly 262144 bytes still passes; one byte more gives "".
  if (!info || info->size > static_cast<std::int64_t>(kMaxTextFile)) return "";
  return Fs().ReadFile(path).value_or("");
}

bool IsRegularFile(const fs::path& path) {
  // The error_code overload turns a missing path or an unreadable folder into false instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool EndsWithFold(std::string_view text, std::string_view suffix) {
  // Compared through core::EqualFold, which lets a file ending ".AppImage" match the lowercase
  // suffix.
  return text.size() >= suffix.size() &&
         core::EqualFold(text.substr(text.size() - suffix.size()), suffix);
}

bool IsAppImage(const fs::path& path) {
  return EndsWithFold(path.filename().string(), ".appimage");
}

// Only ASCII digits and letters count; the bytes of other characters, as in UTF-8 names, are
// neither.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first dotted run of numbers that stands on its own in a file name ("1.4.2" in
// "Cherry-Studio-1.4.2-x86_64.AppImage"; "x86_64" is none); "" when there is none.
std::string FileNameVersion(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsDigit(name[i])) continue;
    // A run stands apart when nothing alphanumeric comes before it, or when a lone "v" or "V"
    // does. In "tool_v2.0.1_amd64" the "v" follows "_", so "2.0.1" counts, while in "x86_64" the
    // "8" follows "x" and the run "64" after "_" has no dot.
    const bool apart =
        i == 0 || !IsAlnum(name[i - 1]) ||
        ((name[i - 1] == 'v' || name[i - 1] == 'V') && (i == 1 || !IsAlnum(name[i - 2])));
    std::size_t end = i;
    while (end < name.size() && (IsDigit(name[end]) || name[end] == '.')) ++end;
    std::string_view run = name.substr(i, end - i);
    while (run.ends_with('.')) run.remove_suffix(1);
    // A run needs at least one dot and no empty part, so "2021" alone or "1..2" is skipped and the
    // scan goes on.
    if (apart && run.find('.') != std::string_view::npos &&
        run.find("..") == std::string_view::npos) {
      return std::string(run);
    }
    // The scan resumes after the run, so no digit inside it is tried again as a start; the loop's
    // ++i also passes the character that ended the run, which is never a digit or a dot.
    i = end;
  }
  return "";
}

// The keys of an entry's "[Desktop Entry]" group (untranslated keys only).
std::map<std::string, std::string> DesktopEntryKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    std::string_view l = core::TrimSpace(line);
    if (l.empty() || l.front() == '#') continue;
    if (l.front() == '[') {
      // The scan stops at the group that follows "[Desktop Entry]", so keys of later groups never
      // mix in; groups before it are skipped.
      if (inGroup) break;
      inGroup = l == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(core::TrimSpace(l.substr(0, eq)));
    // Translated keys such as "Name[zh_CN]" are dropped, so "Name" keeps the untranslated value
    // whichever comes first.
    if (key.find('[') != std::string::npos) continue;
    // emplace keeps the first value of a repeated key.
    keys.emplace(key, std::string(core::TrimSpace(l.substr(eq + 1))));
  }
  return keys;
}

// The arguments of an "Exec" value: separated by spaces, a double-quoted stretch is one argument
// in which a backslash takes the next character as it is.
std::vector<std::string> ExecArguments(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      // A backslash that is the very last character has nothing to escape and is kept as it is.
      if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      // Setting any lets an empty quoted argument count: the text a "" b gives three arguments,
      // the middle one empty; a quote inside a word joins onto it, so foo"bar baz" is the single
      // argument foobar baz.
      quoted = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) args.push_back(std::move(current));
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(std::move(current));
  return args;
}

// The program an "Exec" line starts: after "env" and its NAME=value settings, the first
// argument.
std::string ExecProgram(std::string_view exec) {
  const auto args = ExecArguments(exec);
  std::size_t at = 0;
  if (at < args.size() && (args[at] == "env" || args[at] == "/usr/bin/env")) {
    ++at;
    // A setting holds "=" and does not start with "/": "env A=1 B=2 workbuddy %U" gives
    // "workbuddy", and "env HINT=/x.desktop /snap/bin/x" gives "/snap/bin/x"; a path such as
    // "/opt/a=b/prog" is taken as the program.
    while (at < args.size() && args[at].find('=') != std::string::npos &&
           !args[at].starts_with('/')) {
      ++at;
    }
  }
  return at < args.size() ? args[at] : "";
}

// "version: 1.2.3" of a snap's snap.yaml, quotes removed.
std::string SnapVersion(const fs::path& snapYaml) {
  std::istringstream lines(ReadSmallFile(snapYaml));
  for (std::string line; std::getline(lines, line);) {
    // Only lines that start at the first column match, so an indented "version:" nested deeper in
    // the YAML is ignored.
    if (!line.starts_with("version:")) continue;
    // substr(8) skips "version:"; the value "'0.9.4'" loses its quotes only because the same quote
    // closes it.
    std::string_view v = core::TrimSpace(std::string_view(line).substr(8));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
  }
  return "";
}

// The version of the first (newest) <release> of an AppStream file.
std::string AppStreamVersion(const std::string& xml) {
  // The space after "release" keeps "<releases>" from matching, so the search lands on the first
  // real release tag.
  const auto release = xml.find("<release ");
  if (release == std::string::npos) return "";
  const auto end = xml.find('>', release);
  // With no '>' after it, end is npos and the tag runs to the end of the text.
  const std::string_view tag = std::string_view(xml).substr(release, end - release);
  const auto attr = tag.find(" version=");
  // " version=" is 9 characters, so attr + 9 is the opening quote and attr + 10 the first
  // character of the value; a tag that ends right after the quote gives "".
  if (attr == std::string_view::npos || attr + 10 >= tag.size()) return "";
  const char quote = tag[attr + 9];
  const auto close = tag.find(quote, attr + 10);
  if (close == std::string_view::npos) return "";
  return std::string(tag.substr(attr + 10, close - attr - 10));
}

// Scans the roots afresh on every List call; only the dpkg answers are kept between calls.
class LinuxInstalledApps final : public InstalledApps {
 public:
  LinuxInstalledApps(InstalledAppRoots roots, Processes& processes)
      : roots_(std::move(roots)), processes_(processes) {}

  std::vector<InstalledApp> List() const override {
    std::vector<InstalledApp> apps;
    std::set<std::string> ids;
    // Entry folders come first, in root order, and ids holds each entry's file name, so an earlier
    // folder's "cline.desktop" hides a later one with the same name.
    for (const fs::path& folder : roots_.entryFolders) Entries(folder, ids, apps);
    // Programs that entries already launch are collected so that the AppImage scan does not list
    // the same file a second time.
    std::set<fs::path> reached;
    for (const auto& app : apps) {
      if (!app.program.empty()) reached.insert(app.program);
    }
    for (const fs::path& folder : roots_.appImageFolders) AppImages(folder, reached, apps);
    return apps;
  }

  // dpkg-query reads every package's file list: its answers are kept until dpkg's database
  // changes, since a listing asks again for each client.
  std::string PackageVersion(const InstalledApp& app) const override {
    // Only plain entries are asked about; Flatpak, Snap and AppImage apps, and loose AppImages
    // that have no entry, get "".
    if (app.packaging != Packaging::kEntry || app.entry.empty()) return "";
    std::error_code ec;
    const auto changed = fs::last_write_time(roots_.dpkgAdminDir / "status", ec);
    std::lock_guard lock(mu_);
    // When the status file can't be read for its time, the cache is cleared on every call and the
    // default time is stored, so nothing carries over while the file is missing.
    if (ec || changed != dpkgChanged_) {
      versions_.clear();
      dpkgChanged_ = ec ? fs::file_time_type() : changed;
    }
    // The empty slot is made under the lock and filled by DpkgVersion while the lock is still
    // held, so concurrent callers wait through both dpkg-query runs; a failed lookup is kept as ""
    // too.
    auto [it, added] = versions_.try_emplace(app.entry);
    if (added) it->second = DpkgVersion(app.entry);
    return it->second;
  }

 private:
  std::string DpkgVersion(const fs::path& entry) const {
    const std::string owner = DpkgQuery({"-S", entry.string()});
    // "name[:arch][, other]: path"
    const auto colon = owner.find(": ");
    if (colon == std::string::npos) return "";
    // The name runs up to ": " or an earlier ",": "cherrystudio, other: /path" gives
    // "cherrystudio", and a ":arch" suffix stays in it because it has no space after its colon.
    std::string package = owner.substr(0, std::min(colon, owner.find(',')));
    // An empty name, or one that holds a space, is rejected so that no other kind of output line
    // is passed on as a package.
    if (package.empty() || package.find(' ') != std::string::npos) return "";
    // -f=${Version} prints only the version field; TrimSpace strips any whitespace around it.
    return std::string(core::TrimSpace(DpkgQuery({"-W", "-f=${Version}", package})));
  }

  void Entries(const fs::path& folder, std::set<std::string>& ids,
               std::vector<InstalledApp>& apps) const {
    std::error_code ec;
    std::vector<fs::path> files;
    // A missing or unreadable folder sets ec and yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".desktop") files.push_back(entry.path());
    }
    // Sorting gives a fixed order within a folder, since the order of a directory listing is not
    // defined.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The id is claimed before any other check, so a directory named "x.desktop", or a hidden or
      // non-application entry, still hides entries with the same name in later folders.
      if (!ids.insert(file.filename().string()).second || !IsRegularFile(file)) continue;
      if (auto app = Entry(file)) apps.push_back(std::move(*app));
    }
  }

  std::optional<InstalledApp> Entry(const fs::path& file) const {
    const auto keys = DesktopEntryKeys(ReadSmallFile(file));
    auto value = [&](const char* key) {
      auto it = keys.find(key);
      return it == keys.end() ? std::string() : it->second;
    };
    // A missing Type reads as "" and so is not an application.
    if (value("Type") != "Application" || value("Hidden") == "true") return std::nullopt;
    InstalledApp app{.entry = file, .name = value("Name"), .wmClass = value("StartupWMClass")};
    // The program is resolved before the branches, so Snap can fall back on it; a program that
    // can't be found comes out empty.
    const fs::path program = Program(ExecProgram(value("Exec")));
    // X-Flatpak wins over X-SnapInstanceName, and both win over the AppImage test on the program.
    if (const std::string id = value("X-Flatpak"); !id.empty()) {
      Flatpak(app, id);
    } else if (const std::string snap = value("X-SnapInstanceName"); !snap.empty()) {
      Snap(app, snap, program);
    } else if (IsAppImage(program)) {
      app.packaging = Packaging::kAppImage;
      app.program = program;
      app.version = FileNameVersion(program.filename().string());
    } else {
      // A plain entry whose program can't be found keeps an empty program and is still listed.
      app.program = program;
    }
    return app;
  }

  // An absolute program that exists, or a bare name found in the program folders; else "".
  fs::path Program(const std::string& named) const {
    if (named.empty()) return {};
    const fs::path path(named);
    if (path.is_absolute()) return IsRegularFile(path) ? path : fs::path();
    // A relative path that holds a slash, such as "bin/tool", is never searched for.
    if (named.find('/') != std::string::npos) return {};
    // The first folder that holds the name wins, so a copy in the home ".local/bin", which
    // SystemInstalledAppRoots puts first, shadows one in "/usr/bin".
    for (const fs::path& folder : roots_.programFolders) {
      if (IsRegularFile(folder / path)) return folder / path;
    }
    return {};
  }

  void Flatpak(InstalledApp& app, const std::string& id) const {
    app.packaging = Packaging::kFlatpak;
    app.packageId = id;
    if (!roots_.home.empty()) app.configHome = roots_.home / ".var/app" / id / "config";
    // The first root with an exported launcher gives the program and the version; with none, no
    // program is set.
    for (const fs::path& root : roots_.flatpakRoots) {
      const fs::path launcher = root / "exports/bin" / id;
      if (!IsRegularFile(launcher)) continue;
      app.program = launcher;
      const fs::path files = root / "app" / id / "current/active/files/share";
      for (const fs::path& meta :
           {files / "metainfo" / (id + ".metainfo.xml"), files / "metainfo" / (id + ".appdata.xml"),
            files / "appdata" / (id + ".appdata.xml")}) {
        // The three metadata names are tried in turn; a missing file reads as "", so the next is
        // tried until one yields a release version.
        if (app.version = AppStreamVersion(ReadSmallFile(meta)); !app.version.empty()) break;
      }
      return;
    }
  }

  void Snap(InstalledApp& app, const std::string& name, const fs::path& program) const {
    app.packaging = Packaging::kSnap;
    app.packageId = name;
    if (!roots_.home.empty()) app.configHome = roots_.home / "snap" / name / "current/.config";
    const fs::path command = roots_.snapRoot / "bin" / name;
    // The "bin/<name>" command under the snap root is preferred; otherwise the program from Exec
    // is used, which may be empty.
    app.program = IsRegularFile(command) ? command : program;
    app.version = SnapVersion(roots_.snapRoot / name / "current/meta/snap.yaml");
  }

  void AppImages(const fs::path& folder, const std::set<fs::path>& reached,
                 std::vector<InstalledApp>& apps) const {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      // Only regular files count, so a folder named "X.AppImage" is skipped; a file an entry
      // already launches is left out by its exact path.
      if (IsAppImage(entry.path()) && IsRegularFile(entry.path()) &&
          !reached.contains(entry.path())) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string name = file.filename().string();
      // A loose AppImage is named by its file name and has no entry, so PackageVersion returns ""
      // for it.
      apps.push_back({.packaging = Packaging::kAppImage,
                      .name = name,
                      .program = file,
                      .version = FileNameVersion(name)});
    }
  }

  // dpkg-query's output over the roots' database; "" when it fails.
  std::string DpkgQuery(std::vector<std::string> args) const {
    // When the dpkg-query file is absent, "" is returned without starting anything.
    if (!IsRegularFile(roots_.dpkgQuery)) return "";
    // --admindir goes first, so the query reads the database under the roots rather than any
    // default one.
    args.insert(args.begin(), "--admindir=" + roots_.dpkgAdminDir.string());
    auto [ctx, cancel] =
        core::Context::WithTimeout(core::Context::Background(), core::SystemClock(), kDpkgLimit);
    auto exit = processes_.Run(ctx, {.program = roots_.dpkgQuery,
                                     .args = std::move(args),
                                     .env = {"PATH=/usr/bin:/bin", "LC_ALL=C"}});
    // cancel releases the timeout context once the run has returned.
    cancel();
    // No exit, a non-zero code, a signal or a kill all give "".
    if (!exit || exit->code != 0 || exit->signal != 0 || exit->killedBy) return "";
    return exit->out;
  }

  InstalledAppRoots roots_;
  Processes& processes_;
  // These guard and hold the dpkg cache; they are mutable because PackageVersion is const.
  mutable std::mutex mu_;
  // The status file's time when versions_ was last cleared.
  mutable fs::file_time_type dpkgChanged_;
  // Versions keyed by entry path, with "" also kept for entries that no package owns.
  mutable std::map<fs::path, std::string> versions_;
};

// Splits a colon-separated list and keeps only the absolute parts; when none remain, also when the
// variable is unset, the fallback is returned, so "/usr/share:relative" gives just "/usr/share".
std::vector<fs::path> AbsoluteList(const std::optional<std::string>& list,
                                   std::vector<fs::path> fallback) {
  std::vector<fs::path> out;
  std::istringstream parts(list.value_or(""));
  for (std::string part; std::getline(parts, part, ':');) {
    if (fs::path(part).is_absolute()) out.emplace_back(part);
  }
  return out.empty() ? fallback : out;
}

}  // namespace

InstalledAppRoots SystemInstalledAppRoots(const Environment& env, const Folders& folders) {
  // A relative or empty home or data folder is treated as absent, so no folder is ever resolved
  // against the working directory.
  const fs::path home = folders.Home().is_absolute() ? folders.Home() : fs::path();
  const fs::path dataHome = folders.LocalData().is_absolute() ? folders.LocalData() : fs::path();
  InstalledAppRoots roots{.home = home,
                          .programFolders = {"/usr/local/bin", "/usr/bin", "/bin"},
                          .snapRoot = "/snap",
                          .dpkgAdminDir = "/var/lib/dpkg",
                          .dpkgQuery = "/usr/bin/dpkg-query"};
  if (!dataHome.empty()) {
    // The user's own entries and Flatpak installation come before the system's, so the first-id
    // rule lets the user's entry win.
    roots.entryFolders.push_back(dataHome / "applications");
    roots.flatpakRoots.push_back(dataHome / "flatpak");
  }
  roots.flatpakRoots.emplace_back("/var/lib/flatpak");
  for (const fs::path& dir :
       AbsoluteList(env.Get("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"})) {
    roots.entryFolders.push_back(dir / "applications");
  }
  // Each Flatpak root's exports come after the XDG data folders; a path already listed there, such
  // as "/var/lib/flatpak/exports/share", keeps its earlier place and the later copy is removed
  // below.
  for (const fs::path& root : roots.flatpakRoots) {
    roots.entryFolders.push_back(root / "exports/share/applications");
  }
  roots.entryFolders.emplace_back("/var/lib/snapd/desktop/applications");
  // The desktop folder comes last, so a launcher placed there loses to a menu entry with the same
  // file name.
  if (auto desktop = MakeKnownFolders(env)->Desktop(); desktop.is_absolute()) {
    roots.entryFolders.push_back(desktop);
  }
  // A folder named twice is read once, where it first stands.
  std::vector<fs::path> unique;
  for (auto& folder : roots.entryFolders) {
    if (std::find(unique.begin(), unique.end(), folder) == unique.end()) unique.push_back(folder);
  }
  roots.entryFolders = std::move(unique);
  if (!home.empty()) {
    // The home ".local/bin" is searched before the system program folders.
    roots.programFolders.insert(roots.programFolders.begin(), home / ".local/bin");
    for (const char* folder : {"Applications", ".local/bin", "Downloads"}) {
      roots.appImageFolders.push_back(home / folder);
    }
  }
  // "/opt" is scanned for AppImages even when there is no home.
  roots.appImageFolders.emplace_back("/opt");
  return roots;
}

std::unique_ptr<InstalledApps> MakeInstalledApps(InstalledAppRoots roots, Processes& processes) {
  return std::make_unique<LinuxInstalledApps>(std::move(roots), processes);
}

InstalledApps& SystemInstalledApps() {
  // Built on first use, once, as a function-local static, which the language makes thread-safe; it
  // is released so that it lives until the process ends.
  static auto* apps =
      MakeInstalledApps(SystemInstalledAppRoots(SystemEnvironment(), SystemFolders()),
                        SystemProcesses())
          .release();
  return *apps;
}

}  // namespace quorvex::platform
