// The installation layouts the toolkit can remove by itself: a global npm package, the native
// Hermes installation and the native launcher files of Grok Build, Codex, OpenCode and Claude
// Code. A path that cannot be resolved, read or decoded simply does not match.
#include <algorithm>

#include "core/strings.h"
#include "json/decode.h"
#include "lazyre/lazyre.h"
#include "platform/app_data.h"
#include "uninstall/planning.h"

namespace quorvex::uninstall {

namespace fs = std::filesystem;

namespace {

const lazyre::RE kVersionName = lazyre::New(R"(^[0-9]+\.[0-9]+\.[0-9]+[A-Za-z0-9.+\-]*$)");
const lazyre::RE kGrokDownload = lazyre::New(
    R"(^grok-(?:[0-9][A-Za-z0-9.+\-]*-)?(?:macos|linux|windows)-(?:aarch64|x86_64)(?:\.exe)?$)");

constexpr std::string_view kNpmNotHere =
    "已确认是 npm 全局包。请在原来的 Node.js 环境中运行 npm 卸载。";
constexpr std::string_view kNpmElsewhere = "已确认是 npm 全局包。请在对应的终端里用 npm 卸载。";
constexpr std::string_view kHermesElsewhere =
    "请在该安装对应的终端运行 hermes uninstall --yes，保留配置和数据。";

std::optional<std::string> Resolved(const fs::path& path) {
  auto real = platform::Fs().ResolveLinks(path);
  if (!real) return std::nullopt;
  return real->string();
}

bool Regular(const fs::path& path) {
  auto info = platform::Fs().Stat(path);
  return info && info->IsRegular();
}

std::string Lower(const fs::path& p) { return core::AsciiLower(p.string()); }

std::string WithoutExe(std::string name) {
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

std::string Dir(std::string_view path) { return fs::path(path).parent_path().string(); }

struct NpmOwner {
  std::string prefix;
  std::string package;
  std::string packageJSON;
  std::string script;
};

std::vector<std::string> NpmPackages(std::string_view clientID) {
  std::vector<std::string> names;
  if (auto row = install::SourceFor(clientID, ""); row && !row->npm.empty()) {
    names.push_back(row->npm);
  }
  if (!names.empty() && clientID == "opencode") names.push_back("opencode-ai");
  return names;
}

// OpenClaw's own command script of the package, kept only when it stays inside the package.
std::string OpenClawScript(const fs::path& package, const json::Value& manifest) {
  const json::Value* bin = manifest.Find("bin");
  if (!bin) return {};
  const std::string* rel = bin->String();
  if (!rel && bin->AsObject()) {
    if (const json::Value* member = bin->Find("openclaw")) rel = member->String();
  }
  if (!rel) return {};
  auto script = Resolved(package / *rel);
  if (!script || !detail::InDir(package, *script) || !Regular(*script)) return {};
  return *script;
}

}  // namespace

namespace detail {

bool VersionName(std::string_view name) { return kVersionName.MatchString(name); }
bool GrokDownloadName(std::string_view name) { return kGrokDownload.MatchString(name); }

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
  fs::path prefix = fs::path(command).parent_path();
  if (Lower(prefix.filename()) == ".bin") return std::nullopt;
  std::string shim;
  fs::path modules = "node_modules";
  if (windows) {
    const std::string ext = Lower(fs::path(command).extension());
    auto info = platform::Fs().Stat(command);
    if ((ext == ".cmd" || ext == ".bat") && info && info->size <= 16384) {
      shim = platform::Fs().ReadFile(command).value_or("");
      std::replace(shim.begin(), shim.end(), '\\', '/');
    }
  } else {
    if (prefix.filename() != "bin") return std::nullopt;
    prefix = prefix.parent_path();
    modules = fs::path("lib") / "node_modules";
  }
  auto resolvedPrefix = Resolved(prefix);
  if (!resolvedPrefix) return std::nullopt;
  for (const std::string& name : names) {
    const fs::path package = fs::path(*resolvedPrefix) / modules / name;
    auto self = Resolved(package);
    if (!self || !u.SamePath(*self, package.string())) continue;
    if (!detail::InDir(package, real) &&
        shim.find("node_modules/" + name + "/") == std::string::npos) {
      continue;
    }
    const fs::path manifestPath = package / "package.json";
    auto text = platform::Fs().ReadFile(manifestPath);
    if (!text) continue;
    auto manifest = json::Decode(*text);
    if (!manifest || !manifest->AsObject()) continue;
    const json::Value* packageName = manifest->Find("name");
    if (!packageName || !packageName->String() || *packageName->String() != name) continue;
    NpmOwner owner{prefix.string(), name, manifestPath.string(), ""};
    if (clientID == "openclaw") owner.script = OpenClawScript(package, *manifest);
    return owner;
  }
  return std::nullopt;
}

// The links in the command's folders and the tool search folders that lead to the command.
std::vector<std::string> Links(const Uninstaller& u, proc::Tools& tools, const Removal& r,
                               const std::vector<std::string>& names) {
  std::vector<std::string> folders = {Dir(r.Path), Dir(r.Real)};
  for (std::string& dir : tools.Dirs()) folders.push_back(std::move(dir));
  std::vector<std::string> kept;
  for (const std::string& folder : folders) {
    if (!fs::path(folder).is_absolute()) continue;
    for (const std::string& name : names) {
      const std::string entry = (fs::path(folder) / name).string();
      auto info = platform::Fs().Lstat(entry);
      if (!info || !info->IsSymlink()) continue;
      if (std::any_of(kept.begin(), kept.end(),
                      [&](const std::string& k) { return u.SamePath(k, entry); })) {
        continue;
      }
      auto target = Resolved(entry);
      if (target && u.SamePath(*target, r.Real)) kept.push_back(entry);
    }
  }
  return kept;
}

bool CodexRelease(const Uninstaller& u, const fs::path& releases, const fs::path& real,
                  std::string_view exe) {
  if (!detail::InDir(releases, real) || Lower(real.filename()) != core::AsciiLower(exe)) {
    return false;
  }
  fs::path folder = real.parent_path();
  if (Lower(folder.filename()) == "bin") folder = folder.parent_path();
  return u.SamePath(folder.parent_path().string(), releases.string()) &&
         detail::VersionName(folder.filename().string());
}

// OpenCode's second Windows launcher, a small ".cmd" that starts the same executable.
std::string OpenCodeShim(const Removal& r) {
  const fs::path shim = fs::path(r.Real).parent_path() / "opencode2.cmd";
  auto info = platform::Fs().Lstat(shim);
  if (!info || !info->IsRegular() || info->size > 512) return {};
  auto text = platform::Fs().ReadFile(shim);
  if (!text || text->find("\"%~dp0opencode.exe\" %*") == std::string::npos) return {};
  return shim.string();
}

}  // namespace

bool Uninstaller::Planning::Npm() {
  auto owner = FindNpmOwner(u, Windows(), clientID, r.Path, r.Real);
  if (!owner) return false;
  const std::vector<std::string> own = {Dir(r.Path)};
  auto npm = u.tools_.LookPathIn("npm", own);
  if (!npm) npm = u.tools_.LookPath("npm");
  if (!npm || !fs::path(*npm).is_absolute()) {
    r.Reason = kNpmNotHere;
    return true;
  }
  auto node = u.tools_.LookPathIn("node", {Dir(*npm)});
  if (!node) node = u.tools_.LookPath("node");
  std::string script;
  if (Windows()) {
    script = (fs::path(*npm).parent_path() / "node_modules/npm/bin/npm-cli.js").string();
  } else {
    // npm is itself a link to its script, wherever the Node.js distribution put it.
    auto target = Resolved(*npm);
    script = target && fs::path(*target).filename() == "npm-cli.js"
                 ? *target
                 : (fs::path(*npm).parent_path() / "../lib/node_modules/npm/bin/npm-cli.js")
                       .lexically_normal()
                       .string();
  }
  const bool nodeUsable =
      node && fs::path(*node).is_absolute() &&
      (Windows() ? Lower(fs::path(*node).extension()) == ".exe" : Regular(*node));
  if (!nodeUsable || !Regular(script) || (clientID == "openclaw" && owner->script.empty())) {
    r.Reason = kNpmElsewhere;
    return true;
  }
  Watch({*node, script});
  if (clientID == "openclaw") {
    r.Steps.push_back(detail::RemovalStep(
        "移除 OpenClaw Gateway 服务", *node,
        {owner->script, "uninstall", "--service", "--yes", "--non-interactive"}));
    Watch({owner->script});
  }
  r.Steps.push_back(detail::RemovalStep("卸载 npm 全局包", *node,
                                        {script, "uninstall", "-g", "--prefix", owner->prefix,
                                         "--ignore-scripts", "--offline", owner->package}));
  Watch({*npm, owner->packageJSON});
  r.Reason.clear();
  return true;
}

bool Uninstaller::Planning::Hermes() {
  if (clientID != "hermes") return false;
  fs::path home = fs::path(configPath).parent_path();
  if (home.parent_path().filename() == "profiles") home = home.parent_path().parent_path();
  const fs::path agent = home / "hermes-agent";
  const bool recognised =
      home.is_absolute() &&
      (u.SamePath(Dir(r.Path), (home / "bin").string()) || detail::InDir(agent, r.Real)) &&
      (!Windows() || Lower(fs::path(r.Path).extension()) == ".exe");
  if (!recognised) {
    r.Reason = kHermesElsewhere;
    return true;
  }
  r.Steps = {detail::RemovalStep("Hermes 保留数据卸载", r.Path, {"uninstall", "--yes"})};
  r.Reason.clear();
  const std::string defaultHome = u.DefaultHermesCleanupHome();
  const bool ownLauncher =
      u.SamePath(r.Path, (home / "bin" / ("hermes" + Exe())).string()) && r.Path == r.Real;
  if (!defaultHome.empty() && u.SamePath(home.string(), defaultHome) &&
      (detail::InDir(agent, r.Real) || ownLauncher)) {
    r.CleanupHome = home.string();
  }
  return true;
}

void Uninstaller::Planning::Native() {
  auto home = Resolved(u.tools_.Home());
  if (u.tools_.Home().empty() || !home || !fs::path(*home).is_absolute()) return;
  const fs::path real(r.Real);
  if (!Regular(real) || (Windows() && Lower(real.extension()) != ".exe")) return;
  const fs::path h(*home);
  const std::string name = real.filename().string();
  const std::string folder = real.parent_path().string();
  auto links = [&](std::vector<std::string> names) { return Links(u, u.tools_, r, names); };

  std::vector<std::string> files;
  if (clientID == "grok") {
    const fs::path bin = h / ".grok" / "bin";
    const std::string bare = WithoutExe(name);
    const bool launcher = u.SamePath(r.Real, (bin / ("grok" + Exe())).string());
    const bool matches = (u.SamePath(folder, bin.string()) && bare.starts_with("grok-") &&
                          detail::VersionName(bare.substr(5))) ||
                         (u.SamePath(folder, (h / ".grok" / "downloads").string()) &&
                          detail::GrokDownloadName(name)) ||
                         launcher;
    if (!matches) return;
    files = links({"grok" + Exe(), "agent" + Exe()});
    const fs::path agentFile = bin / ("agent" + Exe());
    if (launcher && detail::IdenticalFile(real, agentFile) &&
        std::find(files.begin(), files.end(), agentFile.string()) == files.end()) {
      files.push_back(agentFile.string());
    }
  } else if (clientID == "codex") {
    auto config = Resolved(fs::path(configPath).parent_path());
    if (!config || !fs::path(*config).is_absolute()) return;
    const fs::path releases = fs::path(*config) / "packages" / "standalone" / "releases";
    if (!CodexRelease(u, releases, real, "codex" + Exe())) return;
    files = links({"codex" + Exe()});
  } else if (clientID == "opencode") {
    if (!u.SamePath(r.Real, (h / ".opencode" / "bin" / ("opencode" + Exe())).string())) return;
    files = links({"opencode" + Exe()});
    if (Windows()) {
      if (std::string shim = OpenCodeShim(r); !shim.empty()) files.push_back(shim);
    }
  } else if (clientID == "claude-code") {
    const bool version = u.SamePath(folder, (h / ".local/share/claude/versions").string()) &&
                         detail::VersionName(WithoutExe(name));
    if (!version && !u.SamePath(r.Real, (h / ".local/bin" / ("claude" + Exe())).string())) {
      return;
    }
    files = links({"claude" + Exe()});
  } else {
    return;
  }
  files.push_back(r.Real);
  r.Files = std::move(files);
}

std::string Uninstaller::DefaultHermesCleanupHome() const {
  return platform::HermesDefaultHome(folders_).string();
}

}  // namespace quorvex::uninstall
