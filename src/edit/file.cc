#include "edit/file.h"

#include "core/format.h"
#include "filememo/filememo.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::edit {
namespace {

namespace fs = std::filesystem;

// A longer chain is taken for a loop.
constexpr int kMaxLinks = 255;
constexpr std::uint32_t kFolderMode = 0755;
constexpr std::size_t kCompareChunk = 64 * 1024;

core::Result<std::string> CopyBytes(std::string_view bytes) { return std::string(bytes); }

using steady::SizeOf;
using steady::WritePieces;

// The link's target as seen from where the link is.
fs::path Follow(const fs::path& link, const fs::path& target) {
  if (target.is_absolute()) return target;
  const fs::path folder = link.parent_path();
  return folder.empty() ? target : folder / target;
}

// Hard-linked: the file opens for reading and reports more than one link; any failure means no.
// A folder's link count counts its subfolders, not names that share it.
bool HardLinked(const fs::path& path) {
  auto file = platform::Fs().OpenRead(path);
  if (!file) return false;
  auto info = (*file)->Stat();
  return info && info->IsRegular() && info->links > 1;
}

// Every name of the file must see the new text, so it is written where it is. A safety copy of
// the whole text is made first: if the rewrite fails halfway, the error says where it is.
core::Status RewriteInPlace(platform::File& file, const fs::path& target, Pieces data) {
  auto copy = steady::WriteTempSibling(target, data, ".tmp", std::nullopt);
  if (!copy) {
    (void)file.Close();
    return std::unexpected(copy.error());
  }
  const fs::path& copyPath = *copy;

  core::Status written = WritePieces(file, data);
  if (written) written = file.Truncate(static_cast<std::int64_t>(SizeOf(data)));
  if (written) written = file.Sync();
  core::Status closed = file.Close();
  if (written && closed) {
    (void)platform::Fs().Remove(copyPath);
    return core::Ok();
  }
  const core::Error& first = !written ? written.error() : closed.error();
  return std::unexpected(core::Errorf("%w; the new text is kept in %s", first, copyPath));
}

// The permission bits the written file gets: those of the file it replaces (`current`, what a
// stat of it said), or the caller's choice for a new one. An existing file whose bits cannot be
// learned is not replaced, lest a private file come back readable by everyone.
core::Result<std::uint32_t> ModeFor(const core::Result<platform::FileInfo>& current,
                                    std::uint32_t newFileMode) {
  if (current) return current->mode;
  if (platform::IsNotFound(current.error())) return newFileMode;
  return std::unexpected(current.error());
}

// Gives an existing file the permission bits asked for, when any are.
core::Status SetMode(const fs::path& target, std::optional<std::uint32_t> mode) {
  if (!mode) return core::Ok();
  auto info = platform::Fs().Stat(target);
  if (!info) return std::unexpected(info.error());
  if (info->mode == *mode) return core::Ok();
  return platform::Fs().Chmod(target, *mode);
}

// What one open of the file to be replaced tells: a stat of it (an error when it is not there
// or cannot be looked at), and the file, open for reading, when it could be opened.
struct Current {
  core::Result<platform::FileInfo> info;
  std::unique_ptr<platform::File> file;
};

Current Look(const fs::path& target) {
  auto file = platform::Fs().OpenRead(target);
  if (!file) {
    // A FIFO, a device or a folder where the file should be is nothing to replace by a file.
    if (platform::KindOf(file.error()) == platform::FsErrorKind::kNotRegular) {
      return {std::unexpected(platform::NotRegularError("write", target))};
    }
    // A file that may not be read may still be replaced: a stat learns its bits.
    if (!platform::IsNotFound(file.error())) return {platform::Fs().Stat(target)};
    return {std::unexpected(file.error())};
  }
  auto info = (*file)->Stat();
  return {std::move(info), std::move(*file)};
}

// Up to the mark's size of the file's first bytes.
std::string FirstBytes(platform::File& file) {
  char head[kBOM.size()];
  std::size_t got = 0;
  while (got < sizeof head) {
    auto n = file.Read(std::span<char>(head + got, sizeof head - got));
    if (!n || *n == 0) break;
    got += *n;
  }
  return std::string(head, got);
}

// Whether the file, of `size` bytes, whose `head` was read already, holds exactly `data`. Its
// size tells most changes at once; otherwise it is compared a chunk at a time, so that no copy
// of a large file is made only to learn that it changed.
bool Holds(platform::File& file, std::int64_t size, std::string_view head, Pieces data) {
  if (size != static_cast<std::int64_t>(SizeOf(data))) return false;
  auto piece = data.begin();
  std::size_t at = 0;  // into *piece
  const auto skipDone = [&] {
    while (piece != data.end() && at == piece->size()) {
      ++piece;
      at = 0;
    }
  };
  const auto matches = [&](std::string_view got) {
    while (!got.empty()) {
      skipDone();
      if (piece == data.end()) return false;  // the file is longer
      const std::size_t take = std::min(got.size(), piece->size() - at);
      if (piece->substr(at, take) != got.substr(0, take)) return false;
      got.remove_prefix(take);
      at += take;
    }
    return true;
  };
  if (!matches(head)) return false;
  char chunk[kCompareChunk];
  for (;;) {
    auto n = file.Read(chunk);
    if (!n) return false;
    if (*n == 0) break;
    if (!matches(std::string_view(chunk, *n))) return false;
  }
  skipDone();
  return piece == data.end();
}

// The first bytes of `data`, up to `n`.
std::string Head(Pieces data, std::size_t n) {
  std::string head;
  for (std::string_view piece : data) {
    if (head.size() >= n) break;
    head += piece.substr(0, n - head.size());
  }
  return head;
}

// WriteAtomic puts the mark of the file it replaces, whose first bytes are `head`, in front of
// `data`: a text that has none of its own over a file that has one.
bool AddsMark(std::string_view head, Pieces data) {
  return SizeOf(data) > 0 && Head(data, kBOM.size()) != kBOM && head == kBOM;
}

// WriteAtomic; `keepMark` false writes the bytes exactly as given, which a restore needs. The
// file is opened once for its mark, the comparison and its link count.
core::Status Write(const fs::path& path, Pieces data, const WriteOptions& options, bool keepMark) {
  auto target = Target(path);
  if (!target) return std::unexpected(target.error());
  Current current = Look(*target);
  if (!current.info &&
      platform::KindOf(current.info.error()) == platform::FsErrorKind::kNotRegular) {
    return std::unexpected(current.info.error());
  }
  const std::string head = current.file && current.info ? FirstBytes(*current.file) : std::string();
  std::vector<std::string_view> marked;
  if (keepMark && AddsMark(head, data)) {
    marked.push_back(kBOM);
    marked.insert(marked.end(), data.begin(), data.end());
    data = marked;
  }
  if (current.file) {
    const bool same = current.info && Holds(*current.file, current.info->size, head, data);
    (void)current.file->Close();  // only read from; closed before the file is replaced
    if (same) {
      if (!options.mode || current.info->mode == *options.mode) return core::Ok();
      return platform::Fs().Chmod(*target, *options.mode);
    }
  }

  // Hard-linked: the file opened for reading and reports more than one link.
  if (current.file && current.info && current.info->links > 1) {
    // Rewritten in place, the file loses access before its new content is there and gains
    // access only after: its old content never shows to more users than before, nor its new.
    const bool widens = options.mode && (*options.mode & ~current.info->mode) != 0;
    if (!widens) {
      if (auto set = SetMode(*target, options.mode); !set) return set;
    }
    auto file = platform::Fs().OpenWrite(*target);
    if (file) {
      if (auto s = RewriteInPlace(**file, *target, data); !s) return s;
      steady::RemoveStaleTemps(*target);
      return widens ? SetMode(*target, options.mode) : core::Ok();
    }
    // A file we may not write in place can still be replaced; its other names keep the old text.
    if (!platform::IsAccessDenied(file.error())) return std::unexpected(file.error());
  }

  auto mode = options.mode ? core::Result<std::uint32_t>(*options.mode)
                           : ModeFor(current.info, options.newFileMode);
  if (!mode) return std::unexpected(mode.error());
  // Where the file is there, so is its folder.
  if (const fs::path folder = target->parent_path(); !current.info && !folder.empty()) {
    if (auto made = platform::Fs().MkdirAll(folder, kFolderMode); !made) return made;
  }
  return steady::ReplaceThroughSibling(*target, data, *mode, ".tmp");
}

core::Status Write(const fs::path& path, std::string_view data, const WriteOptions& options,
                   bool keepMark) {
  return Write(path, Pieces(&data, 1), options, keepMark);
}

struct Saved {
  fs::path path;
  std::string data;
  std::uint32_t mode = 0;
  bool exists = false;
  // What `fn` of Atomically writes there; none for a removal.
  std::optional<std::string_view> written;
};

// Each file opened once: the open refuses what is not a regular file, and the open file tells
// its bits.
std::vector<Saved> Snapshot(const std::vector<Planned>& files) {
  std::vector<Saved> saved;
  for (const Planned& planned : files) {
    auto file = platform::Fs().OpenRead(planned.path);
    if (!file) {
      // A write through a link creates the file where the chain ends: that is what to remove.
      if (platform::IsNotFound(file.error())) {
        saved.push_back(
            {.path = Target(planned.path).value_or(planned.path), .written = planned.data});
      }
      continue;
    }
    auto info = (*file)->Stat();
    if (!info) continue;
    auto data = platform::ReadAll(**file, {});
    if (!data) continue;
    saved.push_back({planned.path, std::move(*data), info->mode, true, planned.data});
  }
  return saved;
}

// The file holds what `fn` left there (`now`, none when it is missing): the text it wrote, as
// WriteAtomic writes it over the content before; for a removal no file, or an empty one where
// Remove kept a link's or another name's file.
bool HoldsWritten(const Saved& s, const std::optional<std::string>& now) {
  if (!s.written) return !now || now->empty();
  if (!now) return false;
  const std::string_view head = std::string_view(s.data).substr(0, kBOM.size());
  if (AddsMark(head, Pieces(&*s.written, 1))) {
    return now->starts_with(kBOM) && std::string_view(*now).substr(kBOM.size()) == *s.written;
  }
  return *now == *s.written;
}

enum class PutBackOutcome { kAsBefore, kLeftAlone };

// The file as it was before `fn`, when it holds what `fn` left there or is as before already.
core::Result<PutBackOutcome> PutBack(const Saved& s) {
  auto read = platform::Fs().ReadFile(s.path);
  if (!read && !platform::IsNotFound(read.error())) return std::unexpected(read.error());
  const std::optional<std::string> now = read ? std::optional(std::move(*read)) : std::nullopt;
  if (s.exists ? now == s.data : !now) return PutBackOutcome::kAsBefore;
  if (!HoldsWritten(s, now)) return PutBackOutcome::kLeftAlone;
  if (!s.exists) {
    auto removed = platform::Fs().Remove(s.path);
    if (!removed && !platform::IsNotFound(removed.error())) return std::unexpected(removed.error());
    return PutBackOutcome::kAsBefore;
  }
  if (auto written = Write(s.path, s.data, {.newFileMode = s.mode}, false); !written) {
    return std::unexpected(written.error());
  }
  if (auto set = platform::Fs().Chmod(s.path, s.mode); !set) return std::unexpected(set.error());
  return PutBackOutcome::kAsBefore;
}

}  // namespace

core::Result<std::shared_ptr<const std::string>> ReadForEdit(const fs::path& path) {
  auto bytes = steady::ReadThere(path);
  if (bytes) return std::make_shared<const std::string>(std::move(*bytes));
  if (platform::IsNotFound(bytes.error())) return nullptr;
  return std::unexpected(bytes.error());
}

core::Result<std::optional<std::string>> Read(const fs::path& path) {
  auto bytes = filememo::Read<std::string>("bytes", path, CopyBytes);
  if (!bytes) {
    if (platform::IsNotFound(bytes.error())) return std::optional<std::string>();
    return std::unexpected(bytes.error());
  }
  return std::string(TrimBOM(**bytes));
}

std::string_view TrimBOM(std::string_view data) {
  if (data.starts_with(kBOM)) data.remove_prefix(kBOM.size());
  return data;
}

core::Status WriteAtomic(const fs::path& path, std::string_view data, const WriteOptions& options) {
  return Write(path, data, options, true);
}

core::Status WriteAtomic(const fs::path& path, Pieces data, const WriteOptions& options) {
  return Write(path, data, options, true);
}

core::Result<fs::path> Target(const fs::path& path) {
  if (auto resolved = platform::Fs().ResolveLinks(path)) return *resolved;
  // Some link of the chain or its end is missing: walk it to where the file would be.
  fs::path current = path;
  for (int links = 0;;) {
    auto info = platform::Fs().Lstat(current);
    if (!info || !info->IsSymlink()) return current;
    auto target = platform::Fs().ReadLink(current);
    if (!target) return std::unexpected(target.error());
    current = Follow(current, *target);
    if (++links == kMaxLinks) return std::unexpected(core::Errorf("%s: too many links", path));
  }
}

bool IsLink(const fs::path& path) {
  auto info = platform::Fs().Lstat(path);
  return info && info->IsSymlink();
}

core::Status Remove(const fs::path& path) {
  if (!IsLink(path) && !HardLinked(path)) return platform::Fs().Remove(path);
  if (!platform::Fs().Stat(path)) return core::Ok();
  return WriteAtomic(path, "");
}

core::Status Atomically(const std::function<core::Status()>& fn,
                        const std::vector<Planned>& files) {
  const std::vector<Saved> saved = Snapshot(files);
  auto result = fn();
  if (result) return core::Ok();
  std::vector<core::Error> errors{result.error()};
  for (const Saved& s : saved) {
    auto undone = PutBack(s);
    if (!undone) {
      errors.push_back(core::Errorf("put %s back: %w", s.path, undone.error()));
    } else if (*undone == PutBackOutcome::kLeftAlone) {
      errors.push_back(core::Errorf("%s changed after it was written: left as it is", s.path));
    }
  }
  if (errors.size() == 1) return result;
  return std::unexpected(core::Error::Join(std::move(errors)));
}

}  // namespace quorvex::edit
