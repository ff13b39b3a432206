// What an apply cannot beat, given the backup store's format: for each client a new entry folder
// (0700) in its folder of the store holding one blob per file (the nonce, the old content sealed
// and the tag: the content's size and 28 bytes) and "manifest.json" (0600), each file flushed and
// the client's folder of the store flushed (the entry folder's own names reach the disk with its
// files' flushes on a journaling file system, as the store relies on too); then each client's file
// and "records.json" written to a flushed sibling renamed over it, and each folder they are in
// flushed once. Every file is read once, as the check against the preview must. The store keeps 30
// entries per client, so the entry made 30 passes before goes (its removal needs no flush).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/floor_pass.h"

namespace quorvex::bench {

inline constexpr int kFloorKept = 30;
inline constexpr std::size_t kSealedExtra = 12 + 16;  // the nonce and the tag

// The whole file; nothing when it cannot be read.
inline std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::nullopt;
  std::string bytes;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  ::close(in);
  return bytes;
}

// A new file holding `bytes`, flushed; false when a step fails.
inline bool WriteFlushed(const std::filesystem::path& path, const std::string& bytes, int flags,
                         mode_t mode) {
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
  if (out < 0) return false;
  bool ok = ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(out) == 0 && ok;
  return ::close(out) == 0 && ok;
}

struct FloorClient {
  std::filesystem::path file;   // the client's file an import rewrites
  std::filesystem::path store;  // the client's folder in the backup store
};

class ApplyFloor {
 public:
  // `manifest`: the text of an entry's "manifest.json" as the store writes it for one file.
  ApplyFloor(std::vector<FloorClient> clients, std::filesystem::path records, std::string manifest)
      : clients_(std::move(clients)),
        records_(std::move(records)),
        manifest_(std::move(manifest)) {}

  // One apply's floor; false when a step fails.
  bool Pass() {
    const std::string entry = "floor-" + std::to_string(pass_);
    const std::string pruned = "floor-" + std::to_string(pass_ - kFloorKept);
    ++pass_;
    std::vector<std::string> contents;
    for (const FloorClient& client : clients_) {
      auto bytes = ReadWhole(client.file);
      if (!bytes) return false;
      const std::filesystem::path folder = client.store / entry;
      if (::mkdir(folder.c_str(), 0700) != 0) return false;
      if (!WriteFlushed(folder / "0.bin", std::string(bytes->size() + kSealedExtra, 'x'), O_EXCL,
                        0600) ||
          !WriteFlushed(folder / "manifest.json", manifest_, O_EXCL, 0600) ||
          !FlushFolder(folder)) {  // the folder the entry is in, for the entry's name
        return false;
      }
      RemoveEntry(client.store / pruned);
      contents.push_back(std::move(*bytes));
    }
    auto records = ReadWhole(records_);
    if (!records) return false;
    std::vector<std::filesystem::path> folders;
    const auto replace = [&](const std::filesystem::path& path, const std::string& bytes) {
      const std::filesystem::path temp = path.string() + ".floor";
      if (!WriteFlushed(temp, bytes, O_TRUNC, 0644) || ::rename(temp.c_str(), path.c_str()) != 0) {
        return false;
      }
      if (std::find(folders.begin(), folders.end(), path.parent_path()) == folders.end()) {
        folders.push_back(path.parent_path());
      }
      return true;
    };
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (!replace(clients_[i].file, contents[i])) return false;
    }
    if (!replace(records_, *records)) return false;
    return std::all_of(folders.begin(), folders.end(), [](const std::filesystem::path& folder) {
      return FlushFolder(folder / ".");
    });
  }

 private:
  static void RemoveEntry(const std::filesystem::path& folder) {
    ::unlink((folder / "0.bin").c_str());
    ::unlink((folder / "manifest.json").c_str());
    ::rmdir(folder.c_str());
  }

  std::vector<FloorClient> clients_;
  std::filesystem::path records_;
  std::string manifest_;
  int pass_ = 0;
};

}  // namespace quorvex::bench
