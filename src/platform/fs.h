// The file system as the configuration engine needs it: stats with and without following links,
// links read one at a time or resolved whole, exclusive creation, flushing, truncation, a rename
// that replaces its target, folder listings with modification times and hard-link counts.
//
// Errors carry an FsError payload, so callers can tell a missing file in an existing folder
// from a missing folder, and a refusal from other failures, whatever the platform's codes are.
// Their texts are the platform's own style: "open /a/b.json: No such file or directory".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace quorvex::platform {

// The permission bits of a file or folder only its owner may read and write.
inline constexpr std::uint32_t kPrivateFile = 0600;
inline constexpr std::uint32_t kPrivateFolder = 0700;

enum class FsErrorKind {
  kFileNotFound,  // the file is missing, its folder exists
  kPathNotFound,  // a folder on the way is missing or is not a folder
  kAccessDenied,
  kExists,  // the name is taken (exclusive creation)
  // The name leads to something other than a regular file (a FIFO, a device, a socket, a
  // folder) where a file's bytes were wanted: it is never opened for them, since reading a FIFO
  // waits for a writer that may never come. Trying again changes nothing.
  kNotRegular,
  // The file is larger than any configuration or state file the program reads whole
  // (kMaxReadSize): it is not read, since holding it in memory could take all there is.
  kTooLarge,
  // Another program holds the file for the moment (a lock, a lease, a sharing violation, a
  // mapping): trying again once it lets go may succeed.
  kBusy,
  kOther,
};

// The payload of every error of a FileSystem.
struct FsError {
  FsErrorKind kind = FsErrorKind::kOther;
  int code = 0;  // the platform's own error code (errno on Linux, the system error on Windows)
  // The platform's words for the failure, without the operation and the path ("Permission
  // denied"), for a caller that tells the failure by another name than the one it happened on.
  std::string reason;
};

// An error of `op` on `path` with the message for `code`, an errno value, e.g. "open /a: ...".
core::Error MakeFsError(std::string_view op, const std::filesystem::path& path, FsErrorKind kind,
                        int code);
// The refusal of `op` on `path`, which is not a regular file: "open /a: not a regular file";
// `code` is the platform's code for it, 0 for a refusal of the program's own.
core::Error NotRegularError(std::string_view op, const std::filesystem::path& path, int code = 0);

// The most bytes a whole-file read takes. No client writes a configuration or state file of
// nearly this size (the editors are measured at 32 MiB); one larger is refused unread.
inline constexpr std::int64_t kMaxReadSize = std::int64_t{256} << 20;
// The refusal of a whole-file read of `path`, which holds `size` bytes, more than kMaxReadSize:
// "read /a: file too large (300000000 bytes, at most 256 MiB)".
core::Error TooLargeError(const std::filesystem::path& path, std::int64_t size);
// TooLargeError when `size` is more than kMaxReadSize.
core::Status CheckReadSize(const std::filesystem::path& path, std::int64_t size);

// The kind of a file-system error, kOther for any other error.
FsErrorKind KindOf(const core::Error& err);
// A missing file or a missing folder on the way.
bool IsNotFound(const core::Error& err);
// A missing folder on the way (not just the file).
bool IsPathNotFound(const core::Error& err);
bool IsAccessDenied(const core::Error& err);
// Whether a file-system error may be another program's passing hold on the file, worth trying
// again in a moment: a busy file, and on Windows also a refusal, which a file being deleted or
// replaced gives every open until the last handle on it closes (elsewhere a refusal is the
// file's permissions). A missing file, a link loop, a folder or a device where a file should be,
// a file too large, a failing disk stay however long one waits.
bool MayPass(const core::Error& err);
// The platform's words for a file-system error without its operation and path; the whole text
// of any other error.
std::string FsReason(const core::Error& err);

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

// Which file a name leads to: the volume and the file's number on it (device and inode here,
// volume serial number and file index on Windows). Every name of one file, its hard links and
// the links that lead to it, gives the same identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
  FileType type = FileType::kOther;
  std::uint32_t mode = 0;  // permission bits only (0777)
  std::int64_t size = 0;
  core::TimePoint modTime;
  std::uint64_t links = 1;  // hard links to the file
  FileIdentity identity;
  // A folder that is the root of another mounted file system (a bind mount, a Windows mount
  // point); set only by the folder handles, which look for it.
  bool mountPoint = false;
  // The file belongs to another user than the one the program runs as. Windows leaves it unset:
  // there the folders the program sweeps (the temporary folder, the data folder) lie in the
  // user's own profile, which other users cannot write to.
  bool foreignOwner = false;

  bool IsRegular() const { return type == FileType::kRegular; }
  bool IsDir() const { return type == FileType::kDirectory; }
  bool IsSymlink() const { return type == FileType::kSymlink; }
};

// One name in a folder with what a stat that does not follow links says about it; `info`
// holds the error when that stat failed.
struct DirEntry {
  std::string name;
  core::Result<FileInfo> info;
};

// An open file. Reads and writes move one position that starts at the file's beginning.
class File {
 public:
  virtual ~File() = default;
  // The path the file was opened with.
  virtual const std::filesystem::path& Path() const = 0;
  // Up to `buffer.size()` bytes; 0 at the end of the file.
  virtual core::Result<std::size_t> Read(std::span<char> buffer) = 0;
  // All of `data`, or an error.
  virtual core::Status Write(std::string_view data) = 0;
  virtual core::Status Truncate(std::int64_t size) = 0;
  // Flushes the content to the disk.
  virtual core::Status Sync() = 0;
  // Starts writing the content to the disk and returns at once; only Sync says that it is there.
  // Several files each started before the first is synced reach the disk together, where one
  // Sync after the other would wait for each file's writes in turn. By default nothing.
  virtual void StartSync() {}
  virtual core::Status Chmod(std::uint32_t mode) = 0;
  // What the platform reports for the open file (its link count included).
  virtual core::Result<FileInfo> Stat() = 0;
  // Closes the file; later calls fail. The destructor closes a file not closed yet.
  virtual core::Status Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Follows links.
  virtual core::Result<FileInfo> Stat(const std::filesystem::path& path) = 0;
  // What Stat says of a file that is there; nothing when the name leads to none or cannot be
  // looked at. For searches that try many names and need no reason for a miss, which Stat
  // spends work on. By default through Stat.
  virtual std::optional<FileInfo> Probe(const std::filesystem::path& path);
  // Describes a link itself.
  virtual core::Result<FileInfo> Lstat(const std::filesystem::path& path) = 0;
  // The target a link holds, as written in it.
  virtual core::Result<std::filesystem::path> ReadLink(const std::filesystem::path& path) = 0;
  // The path with every link resolved; the whole chain and the final file must exist.
  virtual core::Result<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) = 0;
  // The path made absolute against the process's current folder, as the platform does it:
  // nothing on the way is resolved and the file need not exist.
  virtual core::Result<std::filesystem::path> Absolute(const std::filesystem::path& path) = 0;

  virtual core::Result<std::unique_ptr<File>> OpenRead(const std::filesystem::path& path) = 0;
  // An existing file for writing, not truncated.
  virtual core::Result<std::unique_ptr<File>> OpenWrite(const std::filesystem::path& path) = 0;
  // A new file for writing with permission bits `mode`; fails when the name exists.
  virtual core::Result<std::unique_ptr<File>> CreateExclusive(const std::filesystem::path& path,
                                                              std::uint32_t mode) = 0;

  // Moves `from` to `to`, replacing a file at `to`.
  virtual core::Status Rename(const std::filesystem::path& from,
                              const std::filesystem::path& to) = 0;
  // Flushes a folder's entries to the disk, so that a rename or a new name in it survives a
  // power loss.
  virtual core::Status SyncDir(const std::filesystem::path& path) = 0;
  // Deletes a file or an empty folder.
  virtual core::Status Remove(const std::filesystem::path& path) = 0;
  // Sets the permission bits, following links.
  virtual core::Status Chmod(const std::filesystem::path& path, std::uint32_t mode) = 0;
  // Sets the access and modification times, following links.
  virtual core::Status SetTimes(const std::filesystem::path& path, core::TimePoint access,
                                core::TimePoint modification) = 0;
  // Creates the folder and any missing parents with permission bits `mode`; an existing folder
  // is fine.
  virtual core::Status MkdirAll(const std::filesystem::path& path, std::uint32_t mode) = 0;
  // The names in a folder ("." and ".." left out), in no particular order.
  virtual core::Result<std::vector<DirEntry>> ReadDir(const std::filesystem::path& path) = 0;
  // The same names without a stat of each, for a look for a few names in a large folder.
  virtual core::Result<std::vector<std::string>> ReadDirNames(
      const std::filesystem::path& path) = 0;
  // The system's temporary folder.
  virtual std::filesystem::path TempDir() = 0;

  // The whole content of a file, read directly.
  core::Result<std::string> ReadFile(const std::filesystem::path& path);

 protected:
  // ReadDir as ReadDirNames and an Lstat of each name, for systems that list names alone.
  core::Result<std::vector<DirEntry>> ReadDirByNames(const std::filesystem::path& path);
};

// The rest of `file` read into `buffer` from the buffer's start, reusing its capacity (made room
// for the file's size at once) and growing it when full; returns the filled buffer. A file of
// more than kMaxReadSize bytes, by its size or by what it gives, is refused (TooLargeError).
core::Result<std::string> ReadAll(File& file, std::string buffer);

// The permission bits that a file of `type` given `mode` reports on this system: all of them
// where the system keeps them; Windows keeps only whether a file may be written (0666 or 0444)
// and none of a folder's (0777).
std::uint32_t KeptMode(std::uint32_t mode, FileType type = FileType::kRegular);

// Whether the platform's file names are compared without regard to letter case (Windows), so
// that two spellings of one path that differ only in case name the same file.
bool FileNamesIgnoreCase();

// The real file system.
FileSystem& SystemFileSystem();

// The file system the program's file layer uses: the real one, or a test's override.
FileSystem& Fs();

// Makes `fs` the process's file system until destroyed; scopes nest.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace quorvex::platform
