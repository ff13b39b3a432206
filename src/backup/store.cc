#include "backup/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "core/format.h"
#include "core/path.h"
#include "crypto/aes_gcm.h"
#include "crypto/sha256.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/tree.h"
#include "platform/fs.h"
#include "steady/steady.h"
#include "steady/together.h"

namespace quorvex::backup {

const core::Error ErrEntryDamaged("backup entry damaged");

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::string_view kManifest = "manifest.json";
constexpr std::string_view kStatePrefix = "config-state:";

// A name used as one folder under the store: anything that a path would read as more than one
// element, or as a step up, could reach outside the store.
bool PlainElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The store's folder as the folder itself: through a link, a save would write and the sweep
// delete wherever the link leads. A folder not made yet is fine (a save makes it).
core::Status NotALink(const fs::path& dir) {
  auto info = platform::Fs().Lstat(dir);
  if (!info || !info->IsSymlink()) return core::Ok();
  const std::string reason = "是一个链接，工具箱不通过链接读写备份；请把它换成一个真正的文件夹";
  return std::unexpected(core::Error::WithPayload(
      core::Sprintf("备份目录 %s %s", dir, reason),
      platform::FsError{.kind = platform::FsErrorKind::kOther, .reason = reason}));
}

// The failure as ErrEntryDamaged, its text kept.
core::Error Damaged(const core::Error& cause) {
  return core::Error::Wrap(cause.Text(), {ErrEntryDamaged, cause});
}

core::Status CheckOwner(std::string_view owner) {
  if (PlainElement(owner)) return core::Ok();
  return std::unexpected(core::Errorf("bad backup owner %q", owner));
}

std::string Nonce(core::Random& random) {
  return crypto::RandomBytes(crypto::kGcmNonceSize, random);
}

// "20240501-102030.123456" for the time, then "-" and the random suffix.
std::string MakeID(core::TimePoint created, std::string_view suffix) {
  const auto us = floor<microseconds>(created);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const hh_mm_ss hms{us - day};
  return fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}.{:06d}-{}", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count(),
                     suffix);
}

std::string BlobData(std::string_view owner, std::string_view id, std::string_view path) {
  std::string data;
  data.append(owner).push_back('\0');
  data.append(id).push_back('\0');
  data.append(path);
  return data;
}

core::Result<Entry> ReadManifest(const fs::path& folder) {
  auto text = platform::Fs().ReadFile(folder / core::PathFromUtf8(kManifest));
  if (!text) return std::unexpected(text.error());
  auto value = json::Decode(*text);
  if (!value) return std::unexpected(value.error());
  return EntryFromJSON(*value);
}

void SortNewestFirst(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.ID > b.ID; });
}

// An entry of nothing but the program's own records (removed environment variables) says nothing
// of the client's files, which its baseline must hold as they were before the first change.
bool OnlyOwnRecords(const std::vector<File>& files) {
  return !files.empty() && std::ranges::all_of(files, [](const File& f) { return f.Internal; });
}

// An entry is built under this name beside its final one and renamed into place once whole, so
// that it appears complete or not at all.
std::string BuildingName(std::string_view id) { return core::Sprintf(".%s.new", id); }
// A pruned entry is renamed to this before its removal.
std::string RemovedName(std::string_view id) { return core::Sprintf(".%s.old", id); }

// A new file of an entry being built, written and left open in `open` for the flush. The folder
// is new and private, so no other name can be there and no temporary sibling is needed: the
// entry's rename into place is what makes it visible.
core::Status WriteNew(const fs::path& path, steady::Pieces data,
                      std::vector<std::unique_ptr<platform::File>>& open) {
  auto file = platform::Fs().CreateExclusive(path, platform::kPrivateFile);
  if (!file) return std::unexpected(file.error());
  core::Status written = steady::WritePieces(**file, data);
  open.push_back(std::move(*file));
  return written;
}

// Closes the files; the first failure.
core::Status CloseAll(std::vector<std::unique_ptr<platform::File>>& files) {
  core::Status result;
  for (const auto& file : std::exchange(files, {})) {
    if (auto closed = file->Close(); !closed && result) result = closed;
  }
  return result;
}

// Renames the entry out of the listing; where it went, or nothing when the rename failed.
std::optional<fs::path> SetAside(const fs::path& ownerFolder, std::string_view id) {
  const fs::path removed = ownerFolder / core::PathFromUtf8(RemovedName(id));
  if (!steady::Rename(ownerFolder / core::PathFromUtf8(id), removed)) return std::nullopt;
  return removed;
}

// What a crash left in an owner's folder: an entry being built or removed, or a folder that an
// earlier version began without ever writing its manifest. An entry whose manifest is there,
// even one that cannot be read, is kept.
bool Leftover(const fs::path& folder, std::string_view name) {
  if (name.starts_with('.')) return name.ends_with(".new") || name.ends_with(".old");
  auto manifest = platform::Fs().Lstat(folder / core::PathFromUtf8(kManifest));
  return !manifest && platform::IsNotFound(manifest.error());
}

}  // namespace

Store::Store(fs::path dir, KeyStore& keys, int keep, core::Clock& clock, core::Random& random)
    : dir_(std::move(dir)),
      keys_(keys),
      keep_(keep > 0 ? keep : kDefaultKeep),
      clock_(clock),
      random_(random) {}

core::Result<std::string> Store::KeyLocked(bool create) {
  if (key_) return *key_;
  auto loaded = keys_.Load();
  if (!loaded) return std::unexpected(loaded.error());
  std::string key = loaded->value_or("");
  if (key.empty()) {
    if (!create) return std::unexpected(ErrKeyMissing);
    key = crypto::RandomBytes(crypto::kAesKeySize, random_);
    if (auto saved = keys_.Save(key); !saved) return std::unexpected(saved.error());
  }
  if (key.size() != crypto::kAesKeySize) {
    return std::unexpected(core::Errorf("backup key has %d bytes", key.size()));
  }
  key_ = key;
  return key;
}

namespace {

// An entry being saved: built under its hidden name, then put in place.
struct Building {
  std::string owner;
  Entry entry;
  fs::path folder;  // the hidden name it is built under
  std::vector<std::unique_ptr<platform::File>> files;
  bool placed = false;  // renamed into place
};

// Flushes the files of every entry together, then closes them; the first failure.
core::Status FlushAndClose(std::vector<Building>& buildings) {
  std::vector<platform::File*> files;
  for (const Building& building : buildings) {
    for (const auto& file : building.files) files.push_back(file.get());
  }
  core::Status result = steady::SyncTogether(files);
  for (Building& building : buildings) {
    if (auto closed = CloseAll(building.files); !closed && result) result = closed;
  }
  return result;
}

// What a failed save leaves of its entries: nothing, or for the sweep what cannot go now.
void Discard(const fs::path& dir, std::vector<Building>& buildings) {
  for (Building& building : buildings) {
    (void)CloseAll(building.files);  // before the removal, which an open file would stop
    if (!building.placed) {
      (void)plan::RemoveTree(building.folder);
    } else if (auto aside = SetAside(dir / core::PathFromUtf8(building.owner), building.entry.ID)) {
      (void)plan::RemoveTree(*aside);
    }
  }
}

// Writes the entry's blobs and manifest under its hidden name, not yet flushed: their files are
// left open in `building` for the flush.
core::Status BuildEntry(const std::string& key, core::Random& random, Building& building,
                        std::vector<File> files) {
  if (auto made = platform::Fs().MkdirAll(building.folder, platform::kPrivateFolder); !made)
    return made;
  Entry& entry = building.entry;
  for (std::size_t n = 0; n < files.size(); ++n) {
    File& file = files[n];
    file.Blob = std::to_string(n) + ".bin";
    file.Hash = crypto::Sha256Hex(file.Data);
    const std::string nonce = Nonce(random);
    auto sealed =
        crypto::Seal(key, nonce, file.Data, BlobData(building.owner, entry.ID, file.Path));
    if (!sealed) return std::unexpected(sealed.error());
    const fs::path blob = building.folder / core::PathFromUtf8(file.Blob);
    // The nonce and the sealed bytes where they lie: a large file is not copied once more.
    const std::array<std::string_view, 2> pieces = {nonce, *sealed};
    if (auto ok = WriteNew(blob, pieces, building.files); !ok) return ok;
    file.Data.clear();
  }
  entry.Files = std::move(files);
  auto manifest = json::EncodeIndent(ToJSON(entry), "", "  ");
  if (!manifest) return std::unexpected(manifest.error());
  const std::string_view text = *manifest;
  return WriteNew(building.folder / core::PathFromUtf8(kManifest), {&text, 1}, building.files);
}

}  // namespace

core::Result<Entry> Store::Save(std::string_view owner, std::string_view reason,
                                std::vector<File> files) {
  std::vector<NewEntry> one;
  one.push_back(
      {.owner = std::string(owner), .reason = std::string(reason), .files = std::move(files)});
  auto saved = SaveAll(std::move(one));
  if (!saved) return std::unexpected(saved.error());
  return std::move(saved->front());
}

core::Result<std::vector<Entry>> Store::SaveAll(std::vector<NewEntry> entries) {
  for (const NewEntry& entry : entries) {
    if (auto ok = CheckOwner(entry.owner); !ok) return std::unexpected(ok.error());
  }
  if (entries.empty()) return std::vector<Entry>();  // and no key made for nothing
  std::lock_guard lock(mu_);
  auto key = KeyLocked(true);
  if (!key) return std::unexpected(key.error());
  // Each owner's entries, newest first, with those of this call as they are built.
  std::map<std::string, std::vector<Entry>> owners;
  std::vector<Building> buildings;
  const auto fail = [&](core::Error error) -> core::Result<std::vector<Entry>> {
    Discard(dir_, buildings);
    for (const auto& [owner, known] : owners) saved_.erase(owner);  // listed afresh next time
    return std::unexpected(std::move(error));
  };
  for (NewEntry& wanted : entries) {
    auto listed = owners.find(wanted.owner);
    if (listed == owners.end()) {
      auto read = SavedLocked(wanted.owner);
      if (!read) return fail(read.error());
      listed = owners.emplace(wanted.owner, std::move(*read)).first;
    }
    std::vector<Entry>& known = listed->second;
    // Times of one owner strictly increase, also when the clock goes back, so ids keep sorting
    // newest first.
    core::TimePoint created = floor<microseconds>(clock_.Now());
    if (!known.empty() && created <= known.front().Created) {
      created = known.front().Created + microseconds(1);
    }
    Entry entry{.ID = MakeID(created, random_.Hex(3)),
                .Agent = wanted.owner,
                .Created = created,
                .Baseline = std::none_of(known.begin(), known.end(),
                                         [](const Entry& e) { return e.Baseline; }) &&
                            !OnlyOwnRecords(wanted.files),
                .Reason = std::move(wanted.reason)};
    const fs::path folder =
        dir_ / core::PathFromUtf8(wanted.owner) / core::PathFromUtf8(BuildingName(entry.ID));
    Building& building = buildings.emplace_back(
        Building{.owner = wanted.owner, .entry = std::move(entry), .folder = folder});
    if (auto built = BuildEntry(*key, random_, building, std::move(wanted.files)); !built) {
      return fail(built.error());
    }
    known.insert(known.begin(), building.entry);
  }
  if (auto flushed = FlushAndClose(buildings); !flushed) return fail(flushed.error());
  for (Building& building : buildings) {
    const fs::path placed =
        dir_ / core::PathFromUtf8(building.owner) / core::PathFromUtf8(building.entry.ID);
    if (auto ok = steady::Rename(building.folder, placed); !ok) return fail(ok.error());
    building.placed = true;
    // Known as a listing would find it, so that its manifest need not be read when the owner's
    // folder must be listed again.
    if (auto info = platform::Fs().Lstat(placed)) {
      listed_[building.owner].insert_or_assign(
          building.entry.ID,
          KnownManifest{
              .folder = info->identity, .modTime = info->modTime, .entry = building.entry});
    }
  }
  std::vector<fs::path> pruned;
  for (auto& [owner, known] : owners) {
    std::ranges::move(PruneLocked(owner, known), std::back_inserter(pruned));
  }
  // One flush of each owner's folder makes its new entries' names and the prunings' renames
  // survive a power loss together; their files were flushed before they were put in place.
  // An entry that might not survive a power loss is not there for the caller either.
  for (const auto& [owner, known] : owners) {
    if (auto synced = platform::Fs().SyncDir(dir_ / core::PathFromUtf8(owner)); !synced) {
      return fail(synced.error());
    }
  }
  for (const fs::path& folder : pruned) (void)plan::RemoveTree(folder);  // else the sweep's
  for (auto& [owner, known] : owners) RememberLocked(owner, std::move(known));
  std::vector<Entry> saved;
  for (Building& building : buildings) saved.push_back(std::move(building.entry));
  return saved;
}

// Baselines are never counted nor removed, and folders that List cannot read are never touched.
// An entry is first renamed aside, so that it is gone from the listing at once and a removal cut
// short leaves only a name that the next start's sweep knows for a leftover.
std::vector<fs::path> Store::PruneLocked(std::string_view owner, std::vector<Entry>& entries) {
  SortNewestFirst(entries);
  std::vector<fs::path> aside;
  int kept = 0;
  std::erase_if(entries, [&](const Entry& entry) {
    if (entry.Baseline || ++kept <= keep_) return false;
    auto removed = SetAside(dir_ / core::PathFromUtf8(owner), entry.ID);
    if (!removed) return false;  // still there
    aside.push_back(std::move(*removed));
    return true;
  });
  return aside;
}

namespace {

// The owner's folder as a stat sees it: any entry added, removed or renamed in it changes its
// time (and an added or removed folder its link count).
bool SameFolder(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.identity == b.identity && a.modTime == b.modTime && a.links == b.links;
}

}  // namespace

core::Result<std::vector<Entry>> Store::SavedLocked(std::string_view owner) {
  if (auto known = saved_.find(owner); known != saved_.end()) {
    auto folder = platform::Fs().Probe(dir_ / core::PathFromUtf8(owner));
    if (folder && SameFolder(*folder, known->second.folder)) return known->second.entries;
    saved_.erase(known);
  }
  return ListLocked(owner, &listed_[std::string(owner)]);
}

void Store::RememberLocked(const std::string& owner, std::vector<Entry> entries) {
  auto folder = platform::Fs().Probe(dir_ / core::PathFromUtf8(owner));
  if (!folder) {
    saved_.erase(owner);
    return;
  }
  saved_.insert_or_assign(owner, SavedListing{.folder = *folder, .entries = std::move(entries)});
}

void Store::Sweep() {
  std::lock_guard lock(mu_);
  if (!NotALink(dir_)) return;
  auto owners = platform::Fs().ReadDir(dir_);
  if (!owners) return;
  for (const platform::DirEntry& owner : *owners) {
    if (!owner.info || !owner.info->IsDir()) continue;
    const fs::path folder = dir_ / core::PathFromUtf8(owner.name);
    auto items = platform::Fs().ReadDir(folder);
    if (!items) continue;
    for (const platform::DirEntry& item : *items) {
      if (item.info && item.info->IsDir() &&
          Leftover(folder / core::PathFromUtf8(item.name), item.name)) {
        (void)plan::RemoveTree(folder / core::PathFromUtf8(item.name));  // tried again next start
      }
    }
  }
}

core::Result<std::vector<Entry>> Store::List(std::string_view owner) {
  if (auto ok = CheckOwner(owner); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mu_);
  return ListLocked(owner);
}

core::Result<std::vector<Entry>> Store::ListLocked(std::string_view owner, Manifests* remembered) {
  if (auto ok = NotALink(dir_); !ok) return std::unexpected(ok.error());
  const fs::path folder = dir_ / core::PathFromUtf8(owner);
  auto items = platform::Fs().ReadDir(folder);
  if (!items) {
    if (platform::IsNotFound(items.error())) {
      if (remembered) remembered->clear();
      return std::vector<Entry>();
    }
    return std::unexpected(items.error());
  }
  std::vector<Entry> entries;
  Manifests read;
  for (const platform::DirEntry& item : *items) {
    if (item.name.starts_with('.')) continue;  // an entry being built or removed
    // Only a plain folder can be known unchanged by its own identity and time.
    const bool plain = item.info && item.info->IsDir();
    if (remembered && plain) {
      if (auto known = remembered->find(item.name); known != remembered->end() &&
                                                    known->second.folder == item.info->identity &&
                                                    known->second.modTime == item.info->modTime) {
        entries.push_back(known->second.entry);
        read.insert(remembered->extract(known));
        continue;
      }
    }
    auto entry = ReadManifest(folder / core::PathFromUtf8(item.name));
    if (!entry || entry->ID != item.name) continue;
    if (remembered && plain) {
      read.emplace(item.name, Store::KnownManifest{.folder = item.info->identity,
                                                   .modTime = item.info->modTime,
                                                   .entry = *entry});
    }
    entries.push_back(std::move(*entry));
  }
  if (remembered) *remembered = std::move(read);
  SortNewestFirst(entries);
  return entries;
}

core::Result<Entry> Store::Load(std::string_view owner, std::string_view id) {
  if (auto ok = CheckOwner(owner); !ok) return std::unexpected(ok.error());
  if (!PlainElement(id)) return std::unexpected(core::Errorf("bad backup id %q", id));
  std::lock_guard lock(mu_);
  if (auto ok = NotALink(dir_); !ok) return std::unexpected(ok.error());
  const fs::path folder = dir_ / core::PathFromUtf8(owner) / core::PathFromUtf8(id);
  auto entry = ReadManifest(folder);
  if (!entry) return entry;
  auto key = KeyLocked(false);
  if (!key) return std::unexpected(key.error());
  for (File& file : entry->Files) {
    const fs::path blobName = core::PathFromUtf8(file.Blob).filename();
    auto blob = platform::Fs().ReadFile(folder / blobName);
    if (!blob) {
      if (platform::IsNotFound(blob.error())) return std::unexpected(Damaged(blob.error()));
      return std::unexpected(blob.error());
    }
    if (blob->size() < crypto::kGcmNonceSize) {
      return std::unexpected(Damaged(core::Errorf("backup %s/%s: file too short", id, file.Blob)));
    }
    const std::string_view data(*blob);
    auto plain = crypto::Open(*key, data.substr(0, crypto::kGcmNonceSize),
                              data.substr(crypto::kGcmNonceSize), BlobData(owner, id, file.Path));
    if (!plain) {
      return std::unexpected(
          Damaged(core::Errorf("backup %s: decrypt %s: %w", id, file.Path, plain.error())));
    }
    if (crypto::Sha256Hex(*plain) != file.Hash) {
      return std::unexpected(Damaged(core::Errorf("backup %s: %s hash mismatch", id, file.Path)));
    }
    file.Data = std::move(*plain);
  }
  return entry;
}

core::Result<std::optional<Entry>> Store::Baseline(std::string_view owner) {
  auto entries = List(owner);
  if (!entries) return std::unexpected(entries.error());
  for (const Entry& entry : *entries) {
    if (!entry.Baseline) continue;
    auto loaded = Load(owner, entry.ID);
    if (!loaded) return std::unexpected(loaded.error());
    return std::optional<Entry>(std::move(*loaded));
  }
  return std::optional<Entry>();
}

core::Result<std::string> Store::SealState(std::string_view name, std::string_view plain) {
  std::lock_guard lock(mu_);
  auto key = KeyLocked(true);
  if (!key) return std::unexpected(key.error());
  const std::string nonce = Nonce(random_);
  auto sealed = crypto::Seal(*key, nonce, plain, std::string(kStatePrefix) + std::string(name));
  if (!sealed) return std::unexpected(sealed.error());
  return nonce + *sealed;
}

core::Result<std::string> Store::OpenState(std::string_view name, std::string_view sealed) {
  std::lock_guard lock(mu_);
  auto key = KeyLocked(false);
  if (!key) return std::unexpected(key.error());
  if (sealed.size() < crypto::kGcmNonceSize) {
    return std::unexpected(core::Error("配置还原记录损坏"));
  }
  return crypto::Open(*key, sealed.substr(0, crypto::kGcmNonceSize),
                      sealed.substr(crypto::kGcmNonceSize),
                      std::string(kStatePrefix) + std::string(name));
}

}  // namespace quorvex::backup
