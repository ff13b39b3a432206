// The installation layouts the toolkit can remove by itself: a global npm package, the native
// Hermes installation and the native launcher files of Grok Build, Codex, OpenCode and Claude
// Code. A path that cannot be resolved, read or decoded simply does not match.
#include <algorithm>

#include "core/path.h"
#include "core/strings.h"
#include "delivery/sources.h"
#include "json/decode.h"
#include "lazyre/lazyre.h"
#include "platform/app_data.h"
#include "uninstall/planning.h"

namespace quorvex::uninstall {

namespace fs = std::filesystem;

namespace {

// Three dot-separated numbers, then any run of letters, digits, ".", "+" or "-": "1.2.3" and
// "1.2.3-beta.4" match, "1.2" and "v1.2.3" do not.
const lazyre::RE kVersionName = lazyre::New(R"(^[0-9]+\.[0-9]+\.[0-9]+[A-Za-z0-9.+\-]*$)");
// "grok-", an optional part that starts with a digit and ends in "-", a system, an architecture
// and an optional ".exe": "grok-linux-x86_64" and "grok-1.0.2-windows-aarch64.exe" both match.
const lazyre::RE kGrokDownload = lazyre::New(
    R"(^grok-(?:[0-9][A-Za-z0-9.+\-]*-)?(?:macos|linux|windows)-(?:aarch64|x86_64)(?:\.exe)?$)");

// Reasons left on the removal when the toolkit cannot run the uninstall itself: kNpmNotHere when
// no absolute npm path is found, kNpmElsewhere when node or npm's script is unusable,
// kHermesElsewhere when the Hermes layout is not recognised.
constexpr std::string_view kNpmNotHere =
    "已确认是 npm 全局包。请在原来的 Node.js 环境中运行 npm 卸载。";
constexpr std::string_view kNpmElsewhere = "已确认是 npm 全局包。请在对应的终端里用 npm 卸载。";
constexpr std::string_view kHermesElsewhere =
    "请在该安装对应的终端运行 hermes uninstall --yes，保留配置和数据。";

// Empty when resolving the links fails.
std::optional<std::string> Resolved(const fs::path& path) {
  auto real = platform::Fs().ResolveLinks(path);
  if (!real) return std::nullopt;
  return core::Utf8(*real);
}

bool Regular(const fs::path& path) {
  auto info = platform::Fs().Stat(path);
  return info && info->IsRegular();
}

std::string Lower(const fs::path& p) { return core::AsciiLower(core::Utf8(p)); }

// Only a lowercase ".exe" is stripped: "grok-1.2.3.exe" becomes "grok-1.2.3", while "GROK.EXE" is
// kept.
std::string WithoutExe(std::string name) {
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

std::string Dir(std::string_view path) {
  return core::Utf8(core::PathFromUtf8(path).parent_path());
}

// prefix is the command's npm prefix as found, before its links are resolved; script is filled
// only for OpenClaw.
struct NpmOwner {
  std::string prefix;
  std::string package;
  std::string packageJSON;
  std::string script;
};

// The client's npm package name from its delivery source, if any; OpenCode also tries
// "opencode-ai", but only when a first name exists.
std::vector<std::string> NpmPackages(std::string_view clientID) {
  std::vector<std::string> names;
  if (auto row = delivery::SourceFor(clientID, ""); row && !row->npm.empty()) {
    names.push_back(row->npm);
  }
  if (!names.empty() && clientID == "opencode") names.push_back("opencode-ai");
  return names;
}

// OpenClaw's own command script of the package, kept only when it stays inside the package.
std::string OpenClawScript(const fs::path& package, const json::Value& manifest) {
  // "bin" may be a single path string or an object whose "openclaw" member names the script; any
  // other shape gives no script.
  const json::Value* bin = manifest.Find("bin");
  if (!bin) return {};
  const std::string* rel = bin->String();
  if (!rel && bin->AsObject()) {
    if (const json::Value* member = bin->Find("openclaw")) rel = member->String();
  }
  if (!rel) return {};
  // Resolved relative to the package, then required to lie inside it and be a regular file, so a
  // bin entry reaching outside the package yields nothing.
  auto script = Resolved(package / core::PathFromUtf8(*rel));
  if (!script || !detail::InDir(package, core::PathFromUtf8(*script)) ||
      !Regular(core::PathFromUtf8(*script)))
    return {};
  return *script;
}

}  // namespace

namespace detail {

bool VersionName(std::string_view name) { return kVersionName.MatchString(name); }
bool GrokDownloadName(std::string_view name) { return kGrokDownload.MatchString(name); }

// a is followed through links, while b must itself be a regular file; equal sizes are required,
// the same identity settles it at once, and otherwise both are compared in 64 KiB chunks.
bool IdenticalFile(const fs::path& a, const fs::path& b) {
  auto infoA = platform::Fs().Stat(a);
  auto infoB = platform::Fs().Lstat(b);
  if (!infoA || !infoB || !infoB->IsRegular() || infoA->size != infoB->size) return false;
  if (infoA->identity == infoB->identity) return true;
  auto fileA = platform::Fs().OpenRead(a);
  auto fileB = platform::Fs().OpenRead(b);
  if (!fileA || !fileB) return false;
  std::string bufA(65536, '\0'), bufB(65536, '\0');
  while (true) {
    auto n = (*fileA)->Read(bufA);
    auto m = (*fileB)->Read(bufB);
    // Each pair of reads must return the same count; a count of 0 on both means both ended with
    // every chunk equal.
    if (!n || !m || *n != *m) return false;
    if (*n == 0) return true;
    if (std::string_view(bufA).substr(0, *n) != std::string_view(bufB).substr(0, *m)) return false;
  }
}

}  // namespace detail

namespace {

// Which npm package, if any, the command belongs to. Windows puts the launchers in the prefix
// folder beside its "node_modules" and may point to the package through a ".cmd" shim; Linux
// puts them in the prefix's "bin" as links into "lib/node_modules".
std::optional<NpmOwner> FindNpmOwner(const Uninstaller& u, bool windows, std::string_view clientID,
                                     const std::string& command, const std::string& real) {
  const std::vector<std::string> names = NpmPackages(clientID);
  if (names.empty()) return std::nullopt;
  const fs::path commandPath = core::PathFromUtf8(command);
  fs::path prefix = commandPath.parent_path();
  // A command in a ".bin" folder belongs to a project's local packages, not to a global prefix.
  if (Lower(prefix.filename()) == ".bin") return std::nullopt;
  std::string shim;
  fs::path modules = "node_modules";
  if (windows) {
    const std::string ext = Lower(commandPath.extension());
    auto info = platform::Fs().Stat(commandPath);
    // Only a small .cmd or .bat is read as a shim, with backslashes turned into slashes so the
    // search below for "node_modules/<name>/" works on its text.
    if ((ext == ".cmd" || ext == ".bat") && info && info->size <= 16384) {
      shim = platform::Fs().ReadFile(commandPath).value_or("");
      std::replace(shim.begin(), shim.end(), '\\', '/');
    }
  } else {
    // Elsewhere the command must sit in "bin" and its parent is the prefix: /usr/local/bin/codex
    // gives /usr/local, searched in /usr/local/lib/node_modules.
    if (prefix.filename() != "bin") return std::nullopt;
    prefix = prefix.parent_path();
    modules = fs::path("lib") / "node_modules";
  }
  auto resolvedPrefix = Resolved(prefix);
  if (!resolvedPrefix) return std::nullopt;
  for (const std::string& name : names) {
    // A scoped name keeps its "/", which is a separator on every system.
    const fs::path package =
        (core::PathFromUtf8(*resolvedPrefix) / modules / core::PathFromUtf8(name)).make_preferred();
    // The package folder must not itself be a link: its resolved path must equal the path built
    // from the resolved prefix.
    auto self = Resolved(package);
    if (!self || !u.SamePath(*self, core::Utf8(package))) continue;
    // The command must lead into the package, either because its real path lies inside it or
    // because the shim names it.
    if (!detail::InDir(package, core::PathFromUtf8(real)) &&
        shim.find("node_modules/" + name + "/") == std::string::npos) {
      continue;
    }
    const fs::path manifestPath = package / "package.json";
    auto text = platform::Fs().ReadFile(manifestPath);
    if (!text) continue;
    auto manifest = json::Decode(*text);
    if (!manifest || !manifest->AsObject()) continue;
    const json::Value* packageName = manifest->Find("name");
    // The manifest's name must equal the package name; owner.prefix keeps the unresolved prefix.
    if (!packageName || !packageName->String() || *packageName->String() != name) continue;
    NpmOwner owner{core::Utf8(prefix), name, core::Utf8(manifestPath), ""};
    if (clientID == "openclaw") owner.script = OpenClawScript(package, *manifest);
    return owner;
  }
  return std::nullopt;
}

// The links in the command's folders and the tool search folders that lead to the command.
std::vector<std::string> Links(const Uninstaller& u, proc::Tools& tools, const Removal& r,
                               const std::vector<std::string>& names) {
  // Searched: the command's folder, its real folder and every tool search folder, skipping
  // relative ones; only links that resolve to the real command are kept, each path once by
  // SamePath.
  std::vector<std::string> folders = {Dir(r.Path), Dir(r.Real)};
  for (std::string& dir : tools.Dirs()) folders.push_back(std::move(dir));
  std::vector<std::string> kept;
  for (const std::string& folder : folders) {
    if (!core::PathFromUtf8(folder).is_absolute()) continue;
    for (const std::string& name : names) {
      const fs::path path = core::PathFromUtf8(folder) / core::PathFromUtf8(name);
      const std::string entry = core::Utf8(path);
      auto info = platform::Fs().Lstat(path);
      if (!info || !info->IsSymlink()) continue;
      if (std::any_of(kept.begin(), kept.end(),
                      [&](const std::string& k) { return u.SamePath(k, entry); })) {
        continue;
      }
      auto target = Resolved(path);
      if (target && u.SamePath(*target, r.Real)) kept.push_back(entry);
    }
  }
  return kept;
}

// True when real is the named executable, compared without case, inside a version-named folder
// directly under releases, with an optional "bin" level: releases/1.2.3/bin/codex matches,
// releases/latest/codex does not.
bool CodexRelease(const Uninstaller& u, const fs::path& releases, const fs::path& real,
                  std::string_view exe) {
  if (!detail::InDir(releases, real) || Lower(real.filename()) != core::AsciiLower(exe)) {
    return false;
  }
  fs::path folder = real.parent_path();
  if (Lower(folder.filename()) == "bin") folder = folder.parent_path();
  return u.SamePath(core::Utf8(folder.parent_path()), core::Utf8(releases)) &&
         detail::VersionName(core::Utf8(folder.filename()));
}

// OpenCode's second Windows launcher, a small ".cmd" that starts the same executable.
std::string OpenCodeShim(const Removal& r) {
  const fs::path shim = core::PathFromUtf8(r.Real).parent_path() / "opencode2.cmd";
  auto info = platform::Fs().Lstat(shim);
  // Kept only when a regular file of at most 512 bytes contains the exact line that starts
  // opencode.exe from the shim's own folder.
  if (!info || !info->IsRegular() || info->size > 512) return {};
  auto text = platform::Fs().ReadFile(shim);
  if (!text || text->find("\"%~dp0opencode.exe\" %*") == std::string::npos) return {};
  return core::Utf8(shim);
}

}  // namespace

// Returns false when no owning package is found; once one is, true even when only a reason is left
// and no step is planned.
bool Uninstaller::Planning::Npm() {
  auto owner = FindNpmOwner(u, Windows(), clientID, r.Path, r.Real);
  if (!owner) return false;
  const std::vector<std::string> own = {Dir(r.Path)};
  // npm is sought first beside the command, then on the search path; node likewise beside npm
  // first.
  auto npm = u.tools_.LookPathIn("npm", own);
  if (!npm) npm = u.tools_.LookPath("npm");
  if (!npm || !core::PathFromUtf8(*npm).is_absolute()) {
    r.Reason = kNpmNotHere;
    return true;
  }
  auto node = u.tools_.LookPathIn("node", {Dir(*npm)});
  if (!node) node = u.tools_.LookPath("node");
  std::string script;
  const fs::path npmFolder = core::PathFromUtf8(*npm).parent_path();
  // On Windows npm-cli.js sits in node_modules beside npm; elsewhere npm's link target is used
  // when it is named npm-cli.js, or else the path from npm's folder, e.g. /usr/bin/npm gives
  // /usr/lib/node_modules/npm/bin/npm-cli.js.
  if (Windows()) {
    script = core::Utf8(npmFolder / "node_modules" / "npm" / "bin" / "npm-cli.js");
  } else {
    // npm is itself a link to its script, wherever the Node.js distribution put it.
    auto target = Resolved(core::PathFromUtf8(*npm));
    script =
        target && core::PathFromUtf8(*target).filename() == "npm-cli.js"
            ? *target
            : core::Utf8((npmFolder / ".." / "lib" / "node_modules" / "npm" / "bin" / "npm-cli.js")
                             .lexically_normal());
  }
  const bool nodeUsable = node && core::PathFromUtf8(*node).is_absolute() &&
                          (Windows() ? Lower(core::PathFromUtf8(*node).extension()) == ".exe"
                                     : Regular(core::PathFromUtf8(*node)));
  // Without a usable node and script, or without OpenClaw's own script, only the reason is set.
  if (!nodeUsable || !Regular(core::PathFromUtf8(script)) ||
      (clientID == "openclaw" && owner->script.empty())) {
    r.Reason = kNpmElsewhere;
    return true;
  }
  Watch({*node, script});
  // The OpenClaw service step is placed before the npm uninstall step.
  if (clientID == "openclaw") {
    r.Steps.push_back(detail::RemovalStep(
        "移除 OpenClaw Gateway 服务", *node,
        {owner->script, "uninstall", "--service", "--yes", "--non-interactive"}));
    Watch({owner->script});
  }
  // npm runs with the original prefix, without package scripts and without the network.
  r.Steps.push_back(detail::RemovalStep("卸载 npm 全局包", *node,
                                        {script, "uninstall", "-g", "--prefix", owner->prefix,
                                         "--ignore-scripts", "--offline", owner->package}));
  Watch({*npm, owner->packageJSON});
  r.Reason.clear();
  return true;
}

bool Uninstaller::Planning::Hermes() {
  if (clientID != "hermes") return false;
  // A profile's config moves the home up two levels: /h/profiles/work/config.yaml gives /h, just
  // as /h/config.yaml does.
  fs::path home = core::PathFromUtf8(configPath).parent_path();
  if (home.parent_path().filename() == "profiles") home = home.parent_path().parent_path();
  const fs::path agent = home / "hermes-agent";
  // Recognised when the command sits in home's bin or really lies under hermes-agent, and on
  // Windows only for an .exe.
  const bool recognised = home.is_absolute() &&
                          (u.SamePath(Dir(r.Path), core::Utf8(home / "bin")) ||
                           detail::InDir(agent, core::PathFromUtf8(r.Real))) &&
                          (!Windows() || Lower(core::PathFromUtf8(r.Path).extension()) == ".exe");
  if (!recognised) {
    r.Reason = kHermesElsewhere;
    return true;
  }
  // Hermes uninstalls itself with "uninstall --yes"; this replaces any earlier steps.
  r.Steps = {detail::RemovalStep("Hermes 保留数据卸载", r.Path, {"uninstall", "--yes"})};
  r.Reason.clear();
  const std::string defaultHome = u.DefaultHermesCleanupHome();
  // The launcher counts only when it is exactly home/bin/hermes and the command path and real path
  // are the same string.
  const bool ownLauncher =
      u.SamePath(r.Path, core::Utf8(home / "bin" / core::PathFromUtf8("hermes" + Exe()))) &&
      r.Path == r.Real;
  // Caches are offered for clean-up only for the default home; CleanupPreview then refuses that
  // home unless its own checks also hold.
  if (!defaultHome.empty() && u.SamePath(core::Utf8(home), defaultHome) &&
      (detail::InDir(agent, core::PathFromUtf8(r.Real)) || ownLauncher)) {
    r.CleanupHome = core::Utf8(home);
  }
  return true;
}

void Uninstaller::Planning::Native() {
  // Native files are recognised only relative to the resolved, absolute home folder, and only for
  // a regular real command, an .exe on Windows.
  auto home = Resolved(core::PathFromUtf8(u.tools_.Home()));
  if (u.tools_.Home().empty() || !home || !core::PathFromUtf8(*home).is_absolute()) return;
  const fs::path real = core::PathFromUtf8(r.Real);
  if (!Regular(real) || (Windows() && Lower(real.extension()) != ".exe")) return;
  const fs::path h = core::PathFromUtf8(*home);
  const std::string name = core::Utf8(real.filename());
  const std::string folder = core::Utf8(real.parent_path());
  auto links = [&](std::vector<std::string> names) { return Links(u, u.tools_, r, names); };

  std::vector<std::string> files;
  // Grok matches a versioned grok-<version> in ~/.grok/bin, a release download in
  // ~/.grok/downloads, or the grok launcher itself.
  if (clientID == "grok") {
    const fs::path bin = h / ".grok" / "bin";
    const std::string bare = WithoutExe(name);
    const bool launcher = u.SamePath(r.Real, core::Utf8(bin / core::PathFromUtf8("grok" + Exe())));
    const bool matches = (u.SamePath(folder, core::Utf8(bin)) && bare.starts_with("grok-") &&
                          detail::VersionName(bare.substr(5))) ||
                         (u.SamePath(folder, core::Utf8(h / ".grok" / "downloads")) &&
                          detail::GrokDownloadName(name)) ||
                         launcher;
    if (!matches) return;
    files = links({"grok" + Exe(), "agent" + Exe()});
    const fs::path agentFile = bin / core::PathFromUtf8("agent" + Exe());
    // agent is added beside the launcher only when it is byte for byte the same file and not
    // already among the found links.
    if (launcher && detail::IdenticalFile(real, agentFile) &&
        std::find(files.begin(), files.end(), core::Utf8(agentFile)) == files.end()) {
      files.push_back(core::Utf8(agentFile));
    }
  } else if (clientID == "codex") {
    // Codex releases lie under the resolved configuration folder's packages/standalone/releases.
    auto config = Resolved(core::PathFromUtf8(configPath).parent_path());
    if (!config || !core::PathFromUtf8(*config).is_absolute()) return;
    const fs::path releases = core::PathFromUtf8(*config) / "packages" / "standalone" / "releases";
    if (!CodexRelease(u, releases, real, "codex" + Exe())) return;
    files = links({"codex" + Exe()});
  } else if (clientID == "opencode") {
    if (!u.SamePath(r.Real,
                    core::Utf8(h / ".opencode" / "bin" / core::PathFromUtf8("opencode" + Exe()))))
      return;
    files = links({"opencode" + Exe()});
    // On Windows OpenCode's second launcher is removed with it when found.
    if (Windows()) {
      if (std::string shim = OpenCodeShim(r); !shim.empty()) files.push_back(shim);
    }
  } else if (clientID == "claude-code") {
    // Claude Code matches a version-named file in ~/.local/share/claude/versions or the
    // ~/.local/bin/claude launcher.
    const bool version =
        u.SamePath(folder, core::Utf8(h / ".local" / "share" / "claude" / "versions")) &&
        detail::VersionName(WithoutExe(name));
    if (!version && !u.SamePath(r.Real, core::Utf8(h / ".local" / "bin" /
                                                   core::PathFromUtf8("claude" + Exe())))) {
      return;
    }
    files = links({"claude" + Exe()});
  } else {
    return;
  }
  // The real command goes last, after its links.
  files.push_back(r.Real);
  r.Files = std::move(files);
}

std::string Uninstaller::DefaultHermesCleanupHome() const {
  return core::Utf8(platform::HermesDefaultHome(folders_));
}

}  // namespace quorvex::uninstall
