#include "backup/store.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/format.h"
#include "core/path.h"
#include "crypto/aes_gcm.h"
#include "crypto/sha256.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/tree.h"
#include "platform/fs.h"

namespace quorvex::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::uint32_t kPrivateFolder = 0700;
constexpr std::uint32_t kPrivateFile = 0600;
constexpr std::string_view kManifest = "manifest.json";
constexpr std::string_view kStatePrefix = "config-state:";

// A name used as one folder under the store: anything that a path would read as more than one
// element, or as a step up, could reach outside the store.
bool PlainElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

core::Status CheckOwner(std::string_view owner) {
  if (PlainElement(owner)) return core::Ok();
  return std::unexpected(core::Errorf("bad backup owner %q", owner));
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
  auto text = platform::Fs().ReadFile(folder / kManifest);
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

std::string Store::Nonce() { return crypto::RandomBytes(crypto::kGcmNonceSize, random_); }

core::Result<Entry> Store::Save(std::string_view owner, std::string_view reason,
                                std::vector<File> files) {
  if (auto ok = CheckOwner(owner); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mu_);
  auto key = KeyLocked(true);
  if (!key) return std::unexpected(key.error());
  auto entries = ListLocked(owner);
  if (!entries) return std::unexpected(entries.error());

  // Times of one owner strictly increase, also when the clock goes back, so ids keep sorting
  // newest first.
  core::TimePoint created = floor<microseconds>(clock_.Now());
  if (!entries->empty() && created <= entries->front().Created) {
    created = entries->front().Created + microseconds(1);
  }
  Entry entry{.ID = MakeID(created, random_.Hex(3)),
              .Agent = std::string(owner),
              .Created = created,
              .Baseline = std::none_of(entries->begin(), entries->end(),
                                       [](const Entry& e) { return e.Baseline; }) &&
                          !OnlyOwnRecords(files),
              .Reason = std::string(reason)};
  auto written = WriteEntryLocked(*key, owner, std::move(entry), std::move(files));
  if (!written) return written;
  entries->push_back(*written);
  PruneLocked(owner, std::move(*entries));
  return written;
}

core::Result<Entry> Store::WriteEntryLocked(const std::string& key, std::string_view owner,
                                            Entry entry, std::vector<File> files) {
  const fs::path folder = dir_ / owner / entry.ID;
  if (auto made = platform::Fs().MkdirAll(folder, kPrivateFolder); !made) {
    return std::unexpected(made.error());
  }
  const auto fail = [&folder](core::Error error) -> core::Result<Entry> {
    (void)plan::RemoveTree(folder);
    return std::unexpected(std::move(error));
  };
  const edit::WriteOptions privateFile{.newFileMode = kPrivateFile};
  for (std::size_t n = 0; n < files.size(); ++n) {
    File& file = files[n];
    file.Blob = std::to_string(n) + ".bin";
    file.Hash = crypto::Sha256Hex(file.Data);
    const std::string nonce = Nonce();
    auto sealed = crypto::Seal(key, nonce, file.Data, BlobData(owner, entry.ID, file.Path));
    if (!sealed) return fail(sealed.error());
    if (auto ok = edit::WriteAtomic(folder / file.Blob, nonce + *sealed, privateFile); !ok) {
      return fail(ok.error());
    }
    file.Data.clear();
  }
  entry.Files = std::move(files);
  auto manifest = json::EncodeIndent(ToJSON(entry), "", "  ");
  if (!manifest) return fail(manifest.error());
  if (auto ok = edit::WriteAtomic(folder / kManifest, *manifest, privateFile); !ok) {
    return fail(ok.error());
  }
  return entry;
}

// Baselines are never counted nor removed, and folders that List cannot read are never touched.
void Store::PruneLocked(std::string_view owner, std::vector<Entry> entries) {
  SortNewestFirst(entries);
  int kept = 0;
  for (const Entry& entry : entries) {
    if (entry.Baseline || ++kept <= keep_) continue;
    (void)plan::RemoveTree(dir_ / owner / entry.ID);
  }
}

core::Result<std::vector<Entry>> Store::List(std::string_view owner) {
  if (auto ok = CheckOwner(owner); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mu_);
  return ListLocked(owner);
}

core::Result<std::vector<Entry>> Store::ListLocked(std::string_view owner) {
  const fs::path folder = dir_ / owner;
  auto items = platform::Fs().ReadDir(folder);
  if (!items) {
    if (platform::IsNotFound(items.error())) return std::vector<Entry>();
    return std::unexpected(items.error());
  }
  std::vector<Entry> entries;
  for (const platform::DirEntry& item : *items) {
    auto entry = ReadManifest(folder / core::PathFromUtf8(item.name));
    if (entry && entry->ID == item.name) entries.push_back(std::move(*entry));
  }
  SortNewestFirst(entries);
  return entries;
}

core::Result<Entry> Store::Load(std::string_view owner, std::string_view id) {
  if (auto ok = CheckOwner(owner); !ok) return std::unexpected(ok.error());
  if (!PlainElement(id)) return std::unexpected(core::Errorf("bad backup id %q", id));
  std::lock_guard lock(mu_);
  const fs::path folder = dir_ / owner / id;
  auto entry = ReadManifest(folder);
  if (!entry) return entry;
  auto key = KeyLocked(false);
  if (!key) return std::unexpected(key.error());
  for (File& file : entry->Files) {
    const fs::path blobName = fs::path(file.Blob).filename();
    auto blob = platform::Fs().ReadFile(folder / blobName);
    if (!blob) return std::unexpected(blob.error());
    if (blob->size() < crypto::kGcmNonceSize) {
      return std::unexpected(core::Errorf("backup %s/%s: file too short", id, file.Blob));
    }
    const std::string_view data(*blob);
    auto plain = crypto::Open(*key, data.substr(0, crypto::kGcmNonceSize),
                              data.substr(crypto::kGcmNonceSize), BlobData(owner, id, file.Path));
    if (!plain) {
      return std::unexpected(
          core::Errorf("backup %s: decrypt %s: %w", id, file.Path, plain.error()));
    }
    if (crypto::Sha256Hex(*plain) != file.Hash) {
      return std::unexpected(core::Errorf("backup %s: %s hash mismatch", id, file.Path));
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
  const std::string nonce = Nonce();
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
