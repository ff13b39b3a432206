#include "platform/fs.h"

#include <algorithm>
#include <system_error>

#include "core/format.h"
#include "core/path.h"

// What every file system shares, whatever the platform: its errors and whole-file reads. The
// fakes link this without any system file system.
namespace quorvex::platform {

namespace fs = std::filesystem;

// The codes given here are errno values (the Linux implementation's and the fakes'), whose
// texts the generic category gives on every system; the Windows implementation words the
// system's own codes itself.
core::Error MakeFsError(std::string_view op, const fs::path& path, FsErrorKind kind, int code) {
  std::string reason = std::generic_category().message(code);
  return core::Error::WithPayload(core::Sprintf("%s %s: %s", op, core::Utf8(path), reason),
                                  FsError{kind, code, reason});
}

core::Error NotRegularError(std::string_view op, const fs::path& path, int code) {
  std::string reason = "not a regular file";
  return core::Error::WithPayload(core::Sprintf("%s %s: %s", op, core::Utf8(path), reason),
                                  FsError{FsErrorKind::kNotRegular, code, reason});
}

core::Error TooLargeError(const fs::path& path, std::int64_t size) {
  std::string reason =
      core::Sprintf("file too large (%d bytes, at most %d MiB)", size, kMaxReadSize >> 20);
  return core::Error::WithPayload(core::Sprintf("read %s: %s", core::Utf8(path), reason),
                                  FsError{FsErrorKind::kTooLarge, 0, reason});
}

core::Status CheckReadSize(const fs::path& path, std::int64_t size) {
  if (size <= kMaxReadSize) return core::Ok();
  return std::unexpected(TooLargeError(path, size));
}

FsErrorKind KindOf(const core::Error& err) {
  const FsError* fsErr = err.As<FsError>();
  return fsErr ? fsErr->kind : FsErrorKind::kOther;
}

bool IsNotFound(const core::Error& err) {
  const FsErrorKind kind = KindOf(err);
  return kind == FsErrorKind::kFileNotFound || kind == FsErrorKind::kPathNotFound;
}

bool IsPathNotFound(const core::Error& err) { return KindOf(err) == FsErrorKind::kPathNotFound; }

bool IsAccessDenied(const core::Error& err) { return KindOf(err) == FsErrorKind::kAccessDenied; }

std::string FsReason(const core::Error& err) {
  const FsError* fsErr = err.As<FsError>();
  return fsErr && !fsErr->reason.empty() ? fsErr->reason : err.Text();
}

namespace {

// The most bytes a whole-file read holds: one more than it takes, which tells a file too large
// from one of exactly kMaxReadSize.
constexpr std::size_t kReadRoom = static_cast<std::size_t>(kMaxReadSize) + 1;

// Gives `buffer` room for `n` bytes in all and no more, where reserve would take at least twice
// the capacity it had: the growth past half the limit would take twice the limit.
void MakeRoom(std::string& buffer, std::size_t n) {
  if (n <= buffer.capacity()) return;
  std::string bigger;
  bigger.reserve(n);
  bigger.append(buffer);
  buffer = std::move(bigger);
}

}  // namespace

core::Result<std::string> ReadAll(File& file, std::string buffer) {
  buffer.clear();
  // Room for the whole file and one byte more (to see its end) from the start: grown by
  // doubling, a large file would be copied several times into memory touched for the first time.
  if (auto info = file.Stat(); info && info->size > 0) {
    if (auto ok = CheckReadSize(file.Path(), info->size); !ok) return std::unexpected(ok.error());
    MakeRoom(buffer, static_cast<std::size_t>(info->size) + 1);
  }
  MakeRoom(buffer, 512);
  for (;;) {
    // A file that grows while it is read, or reports no size (as /proc's do), is bounded too,
    // and never read into more memory than the limit.
    const auto read = static_cast<std::int64_t>(buffer.size());
    if (auto ok = CheckReadSize(file.Path(), read); !ok) return std::unexpected(ok.error());
    if (buffer.size() == buffer.capacity()) {
      MakeRoom(buffer, std::min(buffer.capacity() * 2, kReadRoom));
    }
    const std::size_t have = buffer.size();
    core::Result<std::size_t> got = 0;
    buffer.resize_and_overwrite(std::min(buffer.capacity(), kReadRoom),
                                [&](char* data, std::size_t size) {
                                  got = file.Read(std::span<char>(data + have, size - have));
                                  return got ? have + *got : have;
                                });
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return buffer;
  }
}

std::optional<FileInfo> FileSystem::Probe(const fs::path& path) {
  auto info = Stat(path);
  if (!info) return std::nullopt;
  return *info;
}

core::Result<std::vector<DirEntry>> FileSystem::ReadDirByNames(const fs::path& path) {
  auto names = ReadDirNames(path);
  if (!names) return std::unexpected(names.error());
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  for (std::string& name : *names) {
    auto info = Lstat(path / core::PathFromUtf8(name));
    entries.push_back(DirEntry{std::move(name), std::move(info)});
  }
  return entries;
}

core::Result<std::string> FileSystem::ReadFile(const fs::path& path) {
  auto file = OpenRead(path);
  if (!file) return std::unexpected(file.error());
  // Closing a file that was only read loses nothing, so its error does not matter.
  return ReadAll(**file, {});
}

}  // namespace quorvex::platform
