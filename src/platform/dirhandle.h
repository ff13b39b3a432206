// Folders opened once and then worked on by names relative to them, so that a folder swapped
// for another (or for a link) after it was checked is never acted on. A name is one path
// element: "..", "." and names with a separator are refused, and no link is ever followed,
// neither to open a folder nor at the last element of a name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::platform {

// A regular file read through its folder's handle: what it was when opened, and its bytes.
struct OpenedFile {
  FileInfo info;
  std::string data;
};

class Directory {
 public:
  virtual ~Directory() = default;
  // The folder itself, as opened.
  virtual core::Result<FileInfo> Info() = 0;
  // The entry `name`, its last element not followed.
  virtual core::Result<FileInfo> Lstat(std::string_view name) = 0;
  // The subfolder `name`; a link, a file or a missing name fails.
  virtual core::Result<std::unique_ptr<Directory>> OpenDir(std::string_view name) = 0;
  // The regular file `name`, opened without following a link (a link, a folder or another kind
  // fails); `info` describes the very file whose bytes were read.
  virtual core::Result<OpenedFile> ReadFile(std::string_view name) = 0;
  // The entries, without "." and "..".
  virtual core::Result<std::vector<DirEntry>> List() = 0;
  // Renames an entry within this folder; a link is renamed as the link. The target must be free.
  virtual core::Status Rename(std::string_view from, std::string_view to) = 0;
  // Deletes a file or link, or an empty folder.
  virtual core::Status Remove(std::string_view name) = 0;
};

class Directories {
 public:
  virtual ~Directories() = default;
  // Opens the folder at `path`; its last element must be a real folder, not a link.
  virtual core::Result<std::unique_ptr<Directory>> Open(const std::filesystem::path& path) = 0;
  // The bytes the calling user may still write on the volume that holds `path`; nothing when
  // that cannot be measured.
  virtual std::optional<std::uint64_t> FreeBytes(const std::filesystem::path& path) = 0;
};

Directories& SystemDirectories();

}  // namespace quorvex::platform
