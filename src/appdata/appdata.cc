/*
 * Finds the program's data and local folders, either from a non-empty data variable or from the
 * platform's folders, and makes sure the data directory is a folder only its user may enter. Dir
 * and LocalDir share one lookup and differ only in the base folder and the error text.
 * DataDirExisting decides whether MakePrivateDir may tighten a folder that already exists.
 * LoadJSON reads its file from the folder that Dir resolves.
 */
#include "appdata/appdata.h"

#include "core/format.h"
#include "core/path.h"
#include "json/decode.h"
#include "platform/fs.h"

namespace quorvex::appdata {

namespace {

// The folder the variable names, else kFolderName in `base`; `unknown` when `base` is not known.
core::Result<std::filesystem::path> VariableOr(const platform::Environment& env,
                                               const std::filesystem::path& base,
                                               std::string_view unknown) {
  // A variable that is set but empty counts as unset, so the default folder is used rather than an
  // empty path.
  if (auto set = env.Get(std::string(kDataVariable)); set && !set->empty()) {
    return core::PathFromUtf8(*set);
  }
  // An empty base means the platform could not find that folder; the error carries the caller's
  // text, so Dir and LocalDir each say which folder was missing.
  if (base.empty()) return std::unexpected(core::Error(std::string(unknown)));
  return base / core::PathFromUtf8(kFolderName);
}

}  // namespace

core::Result<std::filesystem::path> Dir(const platform::Environment& env,
                                        const platform::Folders& folders) {
  return VariableOr(env, folders.RoamingConfig(), "cannot find the user's configuration folder");
}

core::Result<std::filesystem::path> LocalDir(const platform::Environment& env,
                                             const platform::Folders& folders) {
  return VariableOr(env, folders.LocalData(),
                    "cannot find the user's local application data folder");
}

Existing DataDirExisting(const platform::Environment& env) {
  const auto set = env.Get(std::string(kDataVariable));
  // The same test as VariableOr: only a non-empty variable makes the directory the user's, so an
  // empty one still gets kTighten.
  return set && !set->empty() ? Existing::kKeep : Existing::kTighten;
}

namespace {

constexpr std::uint32_t kPrivate = 0700;

// Whether nobody but the user may enter a folder of `mode`, as this system keeps folder modes
// (Windows keeps none: its folders are guarded by their access lists).
bool IsPrivate(std::uint32_t mode) {
  // Only the group and other bits are compared, each against what KeptMode gives for 0700, so a
  // folder counts as private when those bits match what this system keeps for a private folder.
  const std::uint32_t kept = platform::KeptMode(kPrivate, platform::FileType::kDirectory);
  return (mode & 0077) == (kept & 0077);
}

core::Error OpenToOthers(const std::filesystem::path& dir, Existing existing) {
  if (existing == Existing::kKeep) {
    return core::Error(
        core::Sprintf("数据目录 %s 其他用户也能访问，工具箱不会更改不是自己建立的文件夹；"
                      "请让 %s 指向只有你能访问的文件夹",
                      dir, kDataVariable));
  }
  return core::Error(
      core::Sprintf("数据目录 %s 是一个链接，指向其他用户也能访问的文件夹，工具箱不会更改它", dir));
}

}  // namespace

core::Status MakePrivateDir(const std::filesystem::path& dir, Existing existing) {
  platform::FileSystem& fs = platform::Fs();
  // Lstat looks at the path itself, not at a link's target, so itself->IsDir() below is false for
  // a link even when the link points at a folder.
  auto itself = fs.Lstat(dir);
  if (!itself) {
    if (!platform::IsNotFound(itself.error())) return std::unexpected(itself.error());
    return fs.MkdirAll(dir, kPrivate);
  }
  // Stat follows a link, so the folder and mode checks below judge the folder it points to.
  auto info = fs.Stat(dir);
  if (!info) return std::unexpected(info.error());
  if (!info->IsDir()) return std::unexpected(core::Errorf("数据目录 %s 不是文件夹", dir));
  if (IsPrivate(info->mode)) return core::Ok();
  // Only a real folder under kTighten is changed; a link is refused even then, because chmod would
  // change the folder it points to. For example, mode 0755 & 0700 gives 0700: the user's bits stay
  // and the group and other bits go.
  if (existing == Existing::kTighten && itself->IsDir()) {
    return fs.Chmod(dir, info->mode & kPrivate);
  }
  return std::unexpected(OpenToOthers(dir, existing));
}

core::Result<std::optional<json::Value>> LoadJSON(std::string_view name,
                                                  const platform::Environment& env,
                                                  const platform::Folders& folders) {
  auto dir = Dir(env, folders);
  if (!dir) return std::unexpected(dir.error());
  auto data = platform::Fs().ReadFile(*dir / core::PathFromUtf8(name));
  if (!data) {
    // A missing file, or a missing data folder, gives an empty optional rather than an error.
    if (platform::IsNotFound(data.error())) return std::optional<json::Value>();
    return std::unexpected(data.error());
  }
  auto value = json::Decode(*data);
  if (!value) return std::unexpected(value.error());
  return std::optional<json::Value>(std::move(*value));
}

}  // namespace quorvex::appdata
