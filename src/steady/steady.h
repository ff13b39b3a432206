// File operations that ride out transient failures. Another program (an editor, a sync client,
// a virus scanner) may hold a file or swap it for a new one at the very moment we look, so
// stats and reads are retried while its hold lasts (platform::MayPass) and while a file is
// briefly missing from a folder that exists; any other error is returned at once. Errors are the
// platform's own, unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::steady {

// The platform stat (following links), under the missing-file wait.
core::Result<platform::FileInfo> Stat(const std::filesystem::path& path);

// The whole file, under the missing-file wait.
core::Result<std::string> ReadThere(const std::filesystem::path& path);

// The whole file read into `buffer` from its start, reusing its capacity (it grows when full);
// under the missing-file wait. Returns the filled buffer.
core::Result<std::string> ReadThereInto(const std::filesystem::path& path, std::string buffer);

// The platform rename that replaces `to`, retried while another program's hold lasts; a
// missing file is never retried.
core::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the file at `path` with `data` through a temporary sibling in the same folder (which
// must exist). The sibling is created readable by the owner only, written and flushed, and only
// then given the permission bits `perm`, so a secret is never readable by others on its way.
// After the rename the folder is flushed too; a failure of that is returned, the file being
// replaced all the same. Errors name `path`, as WriteTempSibling's do.
core::Status WriteFile(const std::filesystem::path& path, std::string_view data,
                       std::uint32_t perm);

// WriteFile for a file that keeps a given access and modification time: the sibling has it before
// it replaces the file, so the file never shows the time of the write, also after a crash.
core::Status WriteFileWithTime(const std::filesystem::path& path, std::string_view data,
                               std::uint32_t perm, core::TimePoint modified);

// A text given as the pieces it is made of, in order: an edit of a large file writes the
// unchanged parts around its change where they lie, without joining a copy of the whole text.
using Pieces = std::span<const std::string_view>;

// The pieces' size together.
std::size_t SizeOf(Pieces data);
// Writes the pieces one after the other.
core::Status WritePieces(platform::File& file, Pieces data);

// Replaces the file at `path` with `data` as WriteFile does, through a sibling named "." + the
// file name + "." + a random decimal number + `suffix`.
core::Status ReplaceThroughSibling(const std::filesystem::path& path, std::string_view data,
                                   std::uint32_t perm, std::string_view suffix);
// The same for a text in pieces.
core::Status ReplaceThroughSibling(const std::filesystem::path& path, Pieces data,
                                   std::uint32_t perm, std::string_view suffix);

// Deletes temporary siblings of `path` older than 10 minutes, as left behind by a crash or by a
// failed in-place rewrite: "." + the file name + "." + decimal digits, optionally + ".tmp".
// Never fails.
void RemoveStaleTemps(const std::filesystem::path& path);

// The file name that a temporary sibling's name stands for ("config.toml" for
// ".config.toml.123"); none when the name is not one of a temporary sibling.
std::optional<std::string> TempSiblingTarget(std::string_view name);

// Creates a new temporary sibling of `path` ("." + its file name + "." + a random decimal number
// + `suffix`) exclusively, readable by the owner only, drawing a new number when the name is
// taken.
core::Result<std::unique_ptr<platform::File>> CreateTempSibling(const std::filesystem::path& path,
                                                                std::string_view suffix);

// A new temporary sibling of `path` (as CreateTempSibling makes it) holding `data`, flushed to
// the disk (unless below a scratch folder), given the permission bits `perm` when set and
// closed; returns its path. An error names `path` and the step that failed, never the sibling,
// which the user does not know of: "write /a/config.json: write the new content: No space left
// on device". A sibling that could not be finished is deleted.
core::Result<std::filesystem::path> WriteTempSibling(const std::filesystem::path& path, Pieces data,
                                                     std::string_view suffix,
                                                     std::optional<std::uint32_t> perm);

// Marks `folder` as scratch while it lives: a file replaced below it is neither flushed to the
// disk nor is its folder, since nothing there has to survive a power loss (a plan's staged copies
// are read back and thrown away). Scopes nest; safe from several threads.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::filesystem::path folder);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path folder_;
};

// While it lives, a file that this thread replaces through a sibling has its folder flushed
// not after each rename but once per folder, by Flush (or, its result dropped, at the end of the
// scope): several files written in one folder flush it once, and the folder is listed once for
// the temporary siblings a crash left of them. What must survive a power loss is on the disk
// only once Flush has succeeded. Scopes nest (the outer one flushes).
class FolderFlushes {
 public:
  FolderFlushes();
  ~FolderFlushes();
  FolderFlushes(const FolderFlushes&) = delete;
  FolderFlushes& operator=(const FolderFlushes&) = delete;

  // Flushes each folder written in so far once; the first failure, naming the folder.
  core::Status Flush();

 private:
  // A folder written in, and the names of the files replaced in it.
  struct Folder {
    std::filesystem::path path;
    std::vector<std::string> files;
  };
  FolderFlushes* outer_;
  std::vector<Folder> folders_;
  friend core::Status FlushFolderOf(const std::filesystem::path& path);
};

// The waits between retries; tests replace it so that they need not sleep.
using SleepFunc = std::function<void(core::Duration)>;

// Makes `sleep` the retries' wait until destroyed; scopes nest.
class ScopedSleep {
 public:
  explicit ScopedSleep(SleepFunc sleep);
  ~ScopedSleep();
  ScopedSleep(const ScopedSleep&) = delete;
  ScopedSleep& operator=(const ScopedSleep&) = delete;

 private:
  SleepFunc previous_;
};

}  // namespace quorvex::steady
