// The backup store: before the program replaces or deletes a file of a client, the previous
// content is kept here, encrypted, so that any earlier state can be restored. It also seals the
// small state records that adapters keep beside a client's files.
//
// On disk, under the store's folder: one folder per owner (a client id, or "codex-history"),
// in it one folder per entry named by its id (folders 0700), and in each entry "manifest.json"
// and one blob per file, "0.bin", "1.bin", ... (files 0600). A blob is a 12-byte nonce followed
// by the AES-256-GCM ciphertext and tag; its additional data binds it to its owner, entry and
// path, so it opens nowhere else.
//
// An entry appears whole or not at all: it is built under a hidden name, its files flushed, and
// renamed into place; a pruned entry is renamed aside before it is removed. What a crash leaves
// under such names is removed by Sweep.
//
// The store's folder must be a folder, not a link to one: every operation refuses to work
// through a link (with an error naming it), and the sweep leaves it alone.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/entry.h"
#include "backup/key_store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/random.h"
#include "crypto/random.h"
#include "platform/fs.h"

namespace quorvex::backup {

// Entries that are not baselines kept per owner when the store is given 0 or less.
inline constexpr int kDefaultKeep = 30;

// "backup entry damaged": a listed entry whose file is gone, cut short or fails its checks (sealed
// under another key, or changed since). Unlike a file that cannot be read now or a key that is
// out of reach, reading it again cannot help. Compared by identity.
extern const core::Error ErrEntryDamaged;

class Store {
 public:
  // `keep`: entries other than baselines kept per owner (0 or less: kDefaultKeep). The clock
  // dates entries; the random source draws the key, nonces and id suffixes.
  Store(std::filesystem::path dir, KeyStore& keys, int keep = 0,
        core::Clock& clock = core::SystemClock(), core::Random& random = crypto::SecureRandom());

  const std::filesystem::path& Dir() const { return dir_; }

  // Saves one entry of `owner` with the files' Path, Existed, Internal and Data, creating the
  // backup key on first use. The owner's first entry that holds one of its files (not only the
  // program's own records, such as removed environment variables) is its baseline. The result
  // carries each file's Hash and Blob and no Data. No error means the entry is complete on disk; a
  // failure leaves no part of it.
  core::Result<Entry> Save(std::string_view owner, std::string_view reason,
                           std::vector<File> files);
  // One entry of SaveAll.
  struct NewEntry {
    std::string owner;
    std::string reason;
    std::vector<File> files;
  };
  // Saves each entry as Save does, and in their order; an apply that backs up several clients
  // waits for the disk twice (all the entries' files, then all their folders) rather than for
  // every file and every folder in turn. No error means every entry is complete on disk; a
  // failure leaves no part of any.
  core::Result<std::vector<Entry>> SaveAll(std::vector<NewEntry> entries);
  // The owner's readable entries, newest first, without content. Needs no key.
  core::Result<std::vector<Entry>> List(std::string_view owner);
  // The entry with every file's content, decrypted and checked. ErrKeyMissing without a key,
  // ErrEntryDamaged for an entry that does not hold what its manifest lists.
  core::Result<Entry> Load(std::string_view owner, std::string_view id);
  // The owner's baseline entry, loaded; nothing when it has none.
  core::Result<std::optional<Entry>> Baseline(std::string_view owner);

  // Removes what a crash left: entries built or pruned part-way, and folders that never got a
  // manifest. For the start, before anything else uses the store; never fails (what stays is
  // tried again next time).
  void Sweep();

  // `plain` sealed under the record name, creating the backup key on first use.
  core::Result<std::string> SealState(std::string_view name, std::string_view plain);
  // The plain bytes of a record sealed under `name`.
  core::Result<std::string> OpenState(std::string_view name, std::string_view sealed);

 private:
  core::Result<std::string> KeyLocked(bool create);
  // A manifest as a listing read it, and its entry folder as it was then.
  struct KnownManifest {
    platform::FileIdentity folder;
    core::TimePoint modTime;
    Entry entry;
  };
  // An owner's readable entries by folder name.
  using Manifests = std::map<std::string, KnownManifest, std::less<>>;
  // With `remembered`, a manifest is taken from it while its entry folder is the same one,
  // unchanged, and the listing's manifests are left in it for the next time.
  core::Result<std::vector<Entry>> ListLocked(std::string_view owner,
                                              Manifests* remembered = nullptr);
  // Renames the entries beyond what is kept aside and drops them from `entries`; returns their
  // new folders.
  std::vector<std::filesystem::path> PruneLocked(std::string_view owner,
                                                 std::vector<Entry>& entries);
  // The owner's entries for a save: as the last save left them while the owner's folder is
  // unchanged since, else listed.
  core::Result<std::vector<Entry>> SavedLocked(std::string_view owner);
  // What a save left of the owner's entries, with its folder as it is now.
  void RememberLocked(const std::string& owner, std::vector<Entry> entries);

  const std::filesystem::path dir_;
  KeyStore& keys_;
  const int keep_;
  core::Clock& clock_;
  core::Random& random_;
  std::mutex mu_;
  // Read or created once, then kept for the life of the process.
  std::optional<std::string> key_;
  // What each save last listed of each owner. Names alone cannot spare the reads: whether an
  // entry is a baseline is only in its manifest, and pruning needs that of every entry beyond
  // the kept count, and each save needs to know whether any is one. Where the folder is listed,
  // entries that others add, rename or remove are seen as before; only a manifest rewritten
  // where it lies, which leaves its folder's time alone, is not read again.
  std::map<std::string, Manifests, std::less<>> listed_;
  // An owner's entries as the last save left them, and its folder then. A save lists the folder
  // only when a stat of it says that something changed there since: in the program every save
  // goes through this store, so an apply does not list thirty entries per client again.
  struct SavedListing {
    platform::FileInfo folder;
    std::vector<Entry> entries;
  };
  std::map<std::string, SavedListing, std::less<>> saved_;
};

}  // namespace quorvex::backup
