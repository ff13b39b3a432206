// The clean-up of the caches a Hermes uninstall leaves in the default Hermes home. Everything
// below the home is reached through one handle on the home folder, by names relative to it, and
// no link is followed; a folder on another file system (a mount point) is never entered, so a
// recursive delete cannot reach beyond the home's own volume.
#include "core/path.h"
#include "crypto/sha256.h"
#include "uninstall/uninstall.h"

namespace quorvex::uninstall {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kCacheFolders = {"tools", "installs", "cache"};

// A folder that belongs to the home's own file system: not a mount point, not another volume.
bool SameVolume(const platform::FileInfo& info, std::uint64_t volume) {
  return !info.mountPoint && info.identity.volume == volume;
}

// Whether the home serves this installation alone. Strict: its "installs" folder must hold
// exactly this installation's folder with its "facts.json"; otherwise (after the uninstall)
// "installs" may also be gone or empty.
bool OnlyHermesInstall(platform::Directory& home, std::string_view key, bool strict) {
  auto installs = home.Lstat("installs");
  if (!installs) return !strict && platform::IsNotFound(installs.error());
  if (!installs->IsDir()) return false;
  auto folder = home.OpenDir("installs");
  if (!folder) return false;
  auto entries = (*folder)->List();
  if (!entries) return false;
  if (!strict && entries->empty()) return true;
  if (entries->size() != 1 || (*entries)[0].name != key || !(*entries)[0].info ||
      !(*entries)[0].info->IsDir()) {
    return false;
  }
  if (!strict) return true;
  auto install = (*folder)->OpenDir(key);
  if (!install) return false;
  auto facts = (*install)->Lstat("facts.json");
  return facts && facts->IsRegular();
}

// The total size of the regular files below `dir`; nothing when any part cannot be read or the
// context ends.
std::optional<std::int64_t> TreeBytes(const core::Context& ctx, platform::Directory& dir,
                                      std::uint64_t volume) {
  auto entries = dir.List();
  if (!entries) return std::nullopt;
  std::int64_t total = 0;
  for (const platform::DirEntry& entry : *entries) {
    if (ctx.Err()) return std::nullopt;
    if (!entry.info) return std::nullopt;
    if (entry.info->IsRegular()) {
      total += entry.info->size;
    } else if (entry.info->IsDir() && SameVolume(*entry.info, volume)) {
      auto sub = dir.OpenDir(entry.name);
      if (!sub) return std::nullopt;
      auto bytes = TreeBytes(ctx, **sub, volume);
      if (!bytes) return std::nullopt;
      total += *bytes;
    }
  }
  return total;
}

bool EmptyTree(platform::Directory& dir, std::uint64_t volume);

// Deletes everything below the folder `name` of `dir` and then the folder itself. Its handle is
// let go first: Windows does not remove a folder that is held open (a folder swapped in after
// that is either not empty or a link, and removing either leaves its content alone).
bool RemoveTree(platform::Directory& dir, std::string_view name, std::uint64_t volume) {
  {
    auto sub = dir.OpenDir(name);
    if (!sub || !EmptyTree(**sub, volume)) return false;
  }
  return dir.Remove(name).has_value();
}

// Deletes everything below `dir` that lies on `volume`; false when anything stays.
bool EmptyTree(platform::Directory& dir, std::uint64_t volume) {
  auto entries = dir.List();
  if (!entries) return false;
  bool all = true;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.info) {
      all = false;
      continue;
    }
    if (entry.info->IsDir()) {
      if (!SameVolume(*entry.info, volume) || !RemoveTree(dir, entry.name, volume)) all = false;
      continue;
    }
    if (!dir.Remove(entry.name)) all = false;
  }
  return all;
}

}  // namespace

namespace detail {

std::optional<std::int64_t> DirectoryBytes(const core::Context& ctx, platform::Directory& home,
                                           std::string_view name) {
  auto info = home.Info();
  auto dir = home.OpenDir(name);
  if (!info || !dir) return std::nullopt;
  return TreeBytes(ctx, **dir, info->identity.volume);
}

}  // namespace detail

json::Value ToJSON(const CleanupDirectory& dir) {
  json::Object out{{"path", dir.Path}};
  if (dir.Bytes) out.emplace("bytes", *dir.Bytes);
  return out;
}

json::Value ToJSON(const HermesCleanup& cleanup) {
  if (cleanup.Directories.empty()) return json::Object{{"directories", nullptr}};
  json::Array dirs;
  for (const CleanupDirectory& dir : cleanup.Directories) dirs.push_back(ToJSON(dir));
  return json::Object{{"directories", std::move(dirs)}};
}

json::Value ToJSON(const CleanupResult& result) {
  json::Object out;
  if (result.FreedBytes) out.emplace("freedBytes", static_cast<std::int64_t>(*result.FreedBytes));
  if (!result.Failed.empty()) out.emplace("failed", json::StringList(result.Failed));
  return out;
}

std::optional<HermesCleanup> Uninstaller::CleanupPreview(const core::Context& ctx,
                                                         const Removal& removal) const {
  if (removal.CleanupHome.empty()) return std::nullopt;
  auto home = platform::Fs().ResolveLinks(core::PathFromUtf8(removal.CleanupHome));
  if (!home || !SamePath(core::Utf8(*home), removal.CleanupHome)) return std::nullopt;
  const fs::path agent = *home / "hermes-agent";
  auto agentReal = platform::Fs().ResolveLinks(agent);
  if (!agentReal || !SamePath(core::Utf8(*agentReal), core::Utf8(agent))) return std::nullopt;
  auto handle = directories_.Open(*home);
  if (!handle) return std::nullopt;
  auto homeInfo = (*handle)->Info();
  if (!homeInfo) return std::nullopt;
  HermesCleanup cleanup{.Home = core::Utf8(*home),
                        .HomeInfo = homeInfo->identity,
                        .InstallKey = crypto::Sha256Hex(core::Utf8(*agentReal))};
  if (!OnlyHermesInstall(**handle, cleanup.InstallKey, true)) return std::nullopt;
  for (std::string_view name : kCacheFolders) {
    auto info = (*handle)->Lstat(name);
    if (!info || !info->IsDir() || !SameVolume(*info, homeInfo->identity.volume)) continue;
    cleanup.Directories.push_back({.Path = core::Utf8(*home / core::PathFromUtf8(name)),
                                   .Bytes = detail::DirectoryBytes(ctx, **handle, name),
                                   .Info = info->identity});
  }
  return cleanup;
}

CleanupResult Uninstaller::Cleanup(const core::Context& ctx, const HermesCleanup& cleanup,
                                   std::string_view command) const {
  CleanupResult result;
  const fs::path home = core::PathFromUtf8(cleanup.Home);
  auto handle = directories_.Open(home);
  bool mayAct = false;
  if (handle) {
    auto info = (*handle)->Info();
    auto left = platform::Fs().Lstat(core::PathFromUtf8(command));
    mayAct = info && info->identity == cleanup.HomeInfo && !left &&
             platform::IsNotFound(left.error()) &&
             OnlyHermesInstall(**handle, cleanup.InstallKey, false);
  }
  std::optional<std::uint64_t> before;
  if (mayAct) before = directories_.FreeBytes(home);
  for (const CleanupDirectory& dir : cleanup.Directories) {
    if (!mayAct || ctx.Err()) {
      result.Failed.push_back(dir.Path);
      continue;
    }
    const std::string name = core::Utf8(core::PathFromUtf8(dir.Path).filename());
    auto info = (*handle)->Lstat(name);
    if (!info && platform::IsNotFound(info.error())) continue;
    if (!info || !info->IsDir() || !(info->identity == dir.Info)) {
      result.Failed.push_back(dir.Path);
      continue;
    }
    if (!RemoveTree(**handle, name, dir.Info.volume)) result.Failed.push_back(dir.Path);
  }
  if (before) {
    if (auto after = directories_.FreeBytes(home)) {
      result.FreedBytes = *after > *before ? *after - *before : 0;
    }
  }
  return result;
}

}  // namespace quorvex::uninstall
