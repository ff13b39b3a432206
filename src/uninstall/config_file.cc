/*
 * Reads, backs up and deletes a client's configuration file through a handle on its parent folder,
 * each time comparing against the identities and hash recorded at the preview. PreviewConfig
 * records them; BackUpConfig and RemoveConfig then reopen the folder and go through
 * ReadAsPreviewed, so both refuse a folder or file that changed in between.
 */
#include "uninstall/config_file.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "core/path.h"
#include "plan/plan.h"

namespace quorvex::uninstall {

const core::Error ErrConfigBackupFailed("the configuration file's backup failed");

namespace {

namespace fs = std::filesystem;

// The file's content, provided folder and file are still those of the preview.
core::Result<std::string> ReadAsPreviewed(platform::Directory& folder, const ConfigFile& config) {
  // Three checks in turn: the folder's identity, the entry found without following a link, and the
  // identity and hash of the bytes actually read, which also catches a swap between the lookup and
  // the read.
  auto folderInfo = folder.Info();
  if (!folderInfo || folderInfo->identity != config.Parent) {
    return std::unexpected(plan::ErrFileChanged);
  }
  const std::string name = core::Utf8(core::PathFromUtf8(config.Path).filename());
  auto entry = folder.Lstat(name);
  // A lookup error such as not-found is passed on unchanged; RemoveConfig counts that as already
  // deleted.
  if (!entry) return std::unexpected(entry.error());
  if (!entry->IsRegular() || entry->identity != config.File) {
    return std::unexpected(plan::ErrFileChanged);
  }
  auto file = folder.ReadFile(name);
  if (!file) return std::unexpected(file.error());
  if (file->info.identity != config.File || plan::Hash(file->data) != config.Hash) {
    return std::unexpected(plan::ErrFileChanged);
  }
  return std::move(file->data);
}

}  // namespace

std::string CleanPath(std::string_view path) {
  fs::path clean = core::PathFromUtf8(path).lexically_normal();
  // A trailing separator leaves an empty filename, so "/a/b/" becomes "/a/b", while a root such as
  // "/" has no relative part and is kept as it is.
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  return core::Utf8(clean);
}

std::optional<ConfigFile> PreviewConfig(platform::Directories& dirs, std::string_view path) {
  if (path.empty() || !core::PathFromUtf8(path).is_absolute()) return std::nullopt;
  ConfigFile config{.Path = CleanPath(path), .File = {}, .Parent = {}, .Hash = {}};
  const fs::path clean = core::PathFromUtf8(config.Path);
  auto folder = dirs.Open(clean.parent_path());
  if (!folder) return std::nullopt;
  auto folderInfo = (*folder)->Info();
  if (!folderInfo) return std::nullopt;
  auto file = (*folder)->ReadFile(core::Utf8(clean.filename()));
  if (!file) return std::nullopt;
  config.Parent = folderInfo->identity;
  config.File = file->info.identity;
  config.Hash = plan::Hash(file->data);
  return config;
}

core::Status BackUpConfig(platform::Directories& dirs, backup::Store& store, std::string_view id,
                          const ConfigFile& config) {
  std::string data;
  {
    auto folder = dirs.Open(core::PathFromUtf8(config.Path).parent_path());
    // Any failure to reopen or read, including a missing file, is reported as a change; the folder
    // handle is released at the end of this block, before the store is written.
    if (!folder) return std::unexpected(plan::ErrFileChanged);
    auto read = ReadAsPreviewed(**folder, config);
    if (!read) return std::unexpected(plan::ErrFileChanged);
    data = std::move(*read);
  }
  std::vector<backup::File> files;
  files.push_back({.Path = config.Path, .Existed = true, .Data = std::move(data)});
  if (auto saved = store.Save(id, "uninstall", std::move(files)); !saved) {
    return std::unexpected(ErrConfigBackupFailed);
  }
  return core::Ok();
}

core::Status RemoveConfig(platform::Directories& dirs, const ConfigFile& config) {
  const fs::path path = core::PathFromUtf8(config.Path);
  auto folder = dirs.Open(path.parent_path());
  if (!folder) {
    if (platform::IsNotFound(folder.error())) return core::Ok();
    return std::unexpected(folder.error());
  }
  auto read = ReadAsPreviewed(**folder, config);
  if (!read) {
    if (platform::IsNotFound(read.error())) return core::Ok();
    return std::unexpected(read.error());
  }
  return (*folder)->Remove(core::Utf8(path.filename()));
}

}  // namespace quorvex::uninstall
