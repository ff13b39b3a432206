// What an edit of a file cannot beat: reading the file and writing the same bytes back to a
// temporary sibling, flushed to the disk (unless `durable` is false) and renamed over it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvex::bench {

// The folder of `path` flushed to the disk, as a rename needs to survive a power loss.
inline bool FlushFolder(const std::filesystem::path& path) {
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool ok = ::fsync(folder) == 0;
  return ::close(folder) == 0 && ok;
}

// The floor for `path` once; false when a step fails.
inline bool FloorPass(const std::filesystem::path& path, bool durable = true) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string bytes;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  ::close(in);
  const std::string temp = path.string() + ".floor";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  bool ok = ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (durable) ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace quorvex::bench
