// Codex's session files ("rollouts"): one JSON-lines file per thread below "sessions" and
// "archived_sessions" of its home, plain or Zstandard-compressed (".zst"). The first line names
// the thread and its model provider. This reads that line and produces a file in which only the
// provider's JSON token differs, for files Codex may be writing at the same moment: no link is
// followed, a file is read only while its size and time are the ones seen by the scan, every
// read is bounded, and anything that cannot be identified with certainty is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::history {

// "无法安全识别会话文件": a link, an unreadable or oversized file, undecodable data, a header that
// does not name the thread or has no string provider.
extern const core::Error ErrUnsafe;
// "会话或配置在预览后有变化，请重新预览": something changed since it was seen.
extern const core::Error ErrChanged;

// Limits, in bytes.
inline constexpr std::int64_t kMaxFileSize = 64 << 20;     // on disk
inline constexpr std::int64_t kMaxContentSize = 64 << 20;  // decompressed
inline constexpr std::int64_t kMaxHeaderLine = 1 << 20;    // first line, newline included
inline constexpr int kMaxDecoderWindowLog = 26;            // 64 MiB of decoder window

// Reads a file's plain content, decompressing when needed.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  // Up to `buffer.size()` bytes; 0 at the end of the content.
  virtual core::Result<std::size_t> Read(std::span<char> buffer) = 0;
};

// One session file as the scan saw it.
struct Rollout {
  std::string Path;
  std::int64_t Size = 0;  // on disk (compressed size for a compressed file)
  std::int64_t Time = 0;  // modification time, nanoseconds since the Unix epoch

  bool operator==(const Rollout&) const = default;
  bool Compressed() const;

  // The file opened for reading: ErrUnsafe when its path leads through a link, ErrChanged when
  // it is no longer a regular file of the seen size and time.
  core::Result<std::unique_ptr<platform::File>> Open() const;
  // The plain content of `source` (this file, opened), `prefix` being bytes already read from
  // its start. The reader borrows `source`.
  core::Result<std::unique_ptr<ContentReader>> Reader(platform::File& source,
                                                      std::string prefix = {}) const;
  // The provider named by the header line, which must name thread `id`.
  core::Result<std::string> Provider(std::string_view id) const;

  // Whether a rewrite can read the whole content: for a compressed file, that it decodes to its
  // end within the content limit (a file cut off after its first line, or a stream without a
  // declared size that grows beyond the limit, does not). ErrUnsafe when it cannot.
  core::Status CheckContent() const;

  struct Rewritten {
    std::string old;   // the file's bytes on disk
    std::string next;  // the bytes to write
  };
  // The file with its header's provider token replaced by `replacement`; ErrChanged unless the
  // header still names thread `id` and exactly the provider `expected`. A compressed file comes
  // back as one Zstandard frame.
  core::Result<Rewritten> Rewrite(std::string_view id, std::string_view expected,
                                  std::string_view replacement) const;
};

// Session files by lower-case thread id. An id carried by two or more files maps to an empty
// Rollout: no file of it is usable.
using Rollouts = std::map<std::string, Rollout, std::less<>>;

// Every regular file named like a session file below the home's two session folders. Links are
// never followed, a session folder that is itself a link is not walked. Any error of the walk
// ends it.
core::Result<Rollouts> ScanRollouts(const std::filesystem::path& home);

// Deletes the stale temporary siblings of session files below the home's session folders (a run
// killed while it rewrote a file leaves one), as a write of the file itself would. Never fails.
void RemoveStaleSessionTemps(const std::filesystem::path& home);

namespace detail {

// The thread id (lower case) of a session file name; empty when the name is not one.
std::string RolloutID(std::string_view name);

struct Header {
  std::string value;     // the provider
  std::string_view raw;  // its JSON token, quotes included
  std::size_t offset = 0;
};
// The provider of a header line that names thread `id`.
core::Result<Header> HeaderProvider(std::string_view line, std::string_view id);

// One Zstandard frame of the pieces joined, its size declared in its header, compressed on this
// thread.
core::Result<std::string> Compress(const std::vector<std::string_view>& pieces, int level);

}  // namespace detail
}  // namespace quorvex::history
