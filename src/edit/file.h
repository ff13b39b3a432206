// The file layer of the editors: how a configuration file is read for editing and how a new
// text replaces it without ever leaving a half-written file, a stray temporary file or a broken
// link behind. It writes the bytes it is given, except that it keeps a byte-order mark the file
// already has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "steady/steady.h"

namespace quorvex::edit {

// The UTF-8 byte-order mark.
inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// The file's content through the read cache, without a leading byte-order mark: a copy the
// caller owns. A missing file gives no content and no error (an existing empty file gives empty
// content); other errors are returned.
core::Result<std::optional<std::string>> Read(const std::filesystem::path& path);

// The file's bytes as they are now (a byte-order mark included), read once into memory of
// their own for an editor, which is about to replace them and takes what it needs without a
// copy; nullptr for a missing file. The read cache is left out: it would keep a second copy.
core::Result<std::shared_ptr<const std::string>> ReadForEdit(const std::filesystem::path& path);

// `data` without a leading byte-order mark.
std::string_view TrimBOM(std::string_view data);

struct WriteOptions {
  // The permission bits of a file that does not exist yet; an existing file keeps its own.
  // Files that hold secrets pass 0600.
  std::uint32_t newFileMode = 0644;
  // When set, the permission bits the file gets whether it exists or not; they are in place
  // before the new content is, so a file made private never shows that content to others.
  std::optional<std::uint32_t> mode;
};

// Makes the file behind `path` (links followed) hold `data`. Content equal to the file's is not
// written. A file with several hard links is rewritten in place so that every name sees the new
// text; any other file is replaced whole by a rename, so no failure leaves it half-written.
core::Status WriteAtomic(const std::filesystem::path& path, std::string_view data,
                         const WriteOptions& options = {});
// The same for a text in pieces, written as they lie.
using steady::Pieces;
core::Status WriteAtomic(const std::filesystem::path& path, Pieces data,
                         const WriteOptions& options = {});

// The file that a write to `path` lands in, following symbolic links; where the file would be
// when the chain ends in a missing one.
core::Result<std::filesystem::path> Target(const std::filesystem::path& path);

// The path itself (not followed) is a symbolic link; false when it cannot be examined.
bool IsLink(const std::filesystem::path& path);

// Deletes a file; a file shared through a symbolic or a hard link is emptied instead, so that
// every link stays.
core::Status Remove(const std::filesystem::path& path);

// A file that Atomically's `fn` may write, and what it writes there: none when it removes it.
struct Planned {
  std::filesystem::path path;
  std::optional<std::string_view> data;
};

// Runs `fn`; when it fails, puts every file of `files` back as it was before (content and
// permission bits, or absent again) and returns `fn`'s error joined with any failure of that.
// Only a file that holds what `fn` left there is put back (what it wrote, with the mark
// WriteAtomic keeps; for a removal no file, or an empty one where a link keeps the name). One
// that holds neither that nor its content before was changed by someone else meanwhile: it is
// left as it is and named among the joined errors, as the recovery of an apply names it.
core::Status Atomically(const std::function<core::Status()>& fn, const std::vector<Planned>& files);

}  // namespace quorvex::edit
