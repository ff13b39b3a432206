/*
 * Checks the backup store against a temporary folder, fake credentials, a fake clock and random
 * source, and a fault-injecting file system that is swapped in per scope. The StoreTest fixture's
 * store_ shares its folder, counting key store, clock and random source with any second store made
 * by Reopened or by hand, so what one writes another reads, as after a restart. The cases pin the
 * on-disk format by opening blobs with OpenSSL directly, and they check ids, baselines and
 * pruning. They also check the refusal of bad owners, ids and linked folders, count file-system
 * calls to test the save cache, and cut power at every step.
 */
#include "backup/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <mutex>
#include <regex>
#include <thread>

#include "core/format.h"
#include "core/path.h"
#include "crypto/aes_gcm.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/fake/credentials.h"
#include "platform/fake/fs.h"
#include "secret/secret.h"
#include "testsupport/fake_clock.h"
#include "testsupport/fake_random.h"
#include "testsupport/power_cut.h"
#include "testsupport/temp_dir.h"

namespace quorvex::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::ModeOf;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Counts how often the store reaches for its key.
class CountingKeys final : public KeyStore {
 public:
  // Passes each call through to the wrapped key store and counts it, so a test can check that the
  // store reaches for its key once and then keeps it.
  explicit CountingKeys(KeyStore& base) : base_(base) {}
  core::Result<std::optional<std::string>> Load() override {
    ++loads;
    return base_.Load();
  }
  core::Status Save(std::string_view key) override {
    ++saves;
    return base_.Save(key);
  }
  int loads = 0;
  int saves = 0;

 private:
  // Held by reference and not owned; in the fixture the wrapped store is declared just before this
  // wrapper, so it outlives it.
  KeyStore& base_;
};

// Members are declared in the order they depend on each other: the credentials, the key store over
// them, the counting wrapper, the clock and the random source must all exist before store_, which
// keeps references to them.
class StoreTest : public ::testing::Test {
 protected:
  // A second store over the same folder and credentials, as after a restart.
  Store Reopened(int keep = 0) { return Store(dir_.path(), keys_, keep, clock_, random_); }

  // Ids of the owner's listed entries, newest first as List returns them; the test assumes List
  // succeeds.
  std::vector<std::string> IDs(std::string_view owner) {
    std::vector<std::string> ids;
    const auto entries = store_.List(owner);
    for (const Entry& e : entries.value()) ids.push_back(e.ID);
    return ids;
  }

  // Saves one existing file under a fixed path, then moves the fake clock one second on, so
  // consecutive calls get ids with different timestamps instead of the store's one-microsecond
  // bump. On failure the test is marked failed and an empty Entry is returned so the caller can go
  // on.
  Entry SaveOne(std::string_view owner, std::string data = "content") {
    auto saved = store_.Save(owner, "import",
                             {{.Path = "/cfg/a.json", .Existed = true, .Data = std::move(data)}});
    EXPECT_TRUE(saved) << saved.error().Text();
    clock_.Advance(seconds(1));
    return saved.value_or(Entry{});
  }

  // An entry's folder: the store's folder, then the owner, then the id, each converted from UTF-8
  // to a platform path.
  fs::path EntryFolder(const Entry& e) {
    return dir_.path() / core::PathFromUtf8(e.Agent) / core::PathFromUtf8(e.ID);
  }

  testsupport::TempDir dir_;
  platform::fake::FakeCredentials credentials_;
  secret::BackupKeyStore backupKeys_{credentials_};
  CountingKeys keys_{backupKeys_};
  testsupport::FakeClock clock_{sys_days(2024y / May / 1) + hours(10)};
  testsupport::FakeRandom random_;
  // Keep 0 means the default of 30 non-baseline entries per owner.
  Store store_{dir_.path(), keys_, 0, clock_, random_};
};

// AES-256-GCM opened with OpenSSL directly: `sealed` is the 12-byte nonce, the ciphertext and
// the 16-byte tag. "<failed>" when it does not open.
std::string OpenWithOpenSSL(std::string_view key, std::string_view sealed,
                            std::string_view additional) {
  // A key that is not 32 bytes, or input shorter than nonce plus tag (12 + 16 = 28 bytes), cannot
  // be an AES-256-GCM blob; "<malformed>" keeps such input apart from a real authentication
  // failure.
  if (key.size() != 32 || sealed.size() < 28) return "<malformed>";
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  // The body lies between the 12-byte nonce and the 16-byte tag; a 35-byte blob has a 7-byte body.
  const std::string_view body = sealed.substr(12, sealed.size() - 28);
  std::string tag(sealed.substr(sealed.size() - 16));
  // GCM adds no padding, so the plaintext is exactly as long as the body.
  std::string plain(body.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // The order is required: the additional data goes in first with a null output buffer, then the
  // body, then the expected tag, and only DecryptFinal checks the tag. The && chain stops at the
  // first step that fails.
  bool ok =
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k, nonce) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(additional.data()),
                        static_cast<int>(additional.size())) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                        reinterpret_cast<const unsigned char*>(body.data()),
                        static_cast<int>(body.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
  // Freed whichever step failed, since the chain only stops early and never returns before this
  // line.
  EVP_CIPHER_CTX_free(ctx);
  return ok ? plain : "<failed>";
}

// Backups written today must open in every later version, so the format is pinned here and
// read without the store: a blob is sealed under the credential store's key with the owner, the
// entry id and the path, joined by zero bytes, as additional data; a sealed record under
// "config-state:" and the record name.
TEST_F(StoreTest, TheStoredFormatOpensWithoutTheStore) {
  auto saved = store_.Save(
      "cline", "import",
      {{.Path = "/home/u/.cline/providers.json", .Existed = true, .Data = "{\"k\":1}"}});
  ASSERT_TRUE(saved) << saved.error().Text();
  // The key is kept base64-encoded in the credential store; FakeCredentials names each item by its
  // service and account joined by a colon.
  auto key = crypto::Base64Decode(credentials_.Items().at("Quorvex Toolkit:backup_key"));
  ASSERT_TRUE(key);
  const std::string blob = ReadFileOrDie(EntryFolder(*saved) / "0.bin");
  using namespace std::string_literals;
  // The s suffix keeps the embedded zero bytes, which a plain literal would end at; the additional
  // data is the owner, a zero byte, the id, a zero byte and the path.
  EXPECT_EQ(
      OpenWithOpenSSL(*key, blob, "cline\0"s + saved->ID + "\0/home/u/.cline/providers.json"s),
      "{\"k\":1}");
  // The same blob under another path fails, so the path is bound into it.
  EXPECT_EQ(OpenWithOpenSSL(*key, blob, "cline\0"s + saved->ID + "\0/other"s), "<failed>");

  auto sealed = store_.SealState("cline", "record");
  ASSERT_TRUE(sealed);
  // State records take the prefix and the record name with no zero bytes, so they cannot open as a
  // blob.
  EXPECT_EQ(OpenWithOpenSSL(*key, *sealed, "config-state:cline"), "record");
}

TEST_F(StoreTest, SavesEncryptedPrivateEntriesAndLoadsThemBack) {
  // Ten bytes that include a zero byte and high bytes; the length argument keeps the whole string,
  // so the round trip shows that content is handled as bytes.
  const std::string binary("\0\xff\xfe config", 10);
  auto saved = store_.Save("codex", "import",
                           {{.Path = "/home/u/.codex/config.toml", .Existed = true, .Data = binary},
                            {.Path = "/home/u/.codex/new.json", .Existed = false, .Data = ""},
                            {.Path = "toolkit:import-record",
                             .Existed = true,
                             .Internal = true,
                             .Data = "{\"model\":\"m\"}"}});
  ASSERT_TRUE(saved) << saved.error().Text();
  EXPECT_EQ(saved->Agent, "codex");
  EXPECT_EQ(saved->Reason, "import");
  // The first entry of the owner that holds a file which is not internal, so it is the baseline.
  EXPECT_TRUE(saved->Baseline);
  ASSERT_EQ(saved->Files.size(), 3u);
  EXPECT_EQ(saved->Files[0].Blob, "0.bin");
  EXPECT_EQ(saved->Files[2].Blob, "2.bin");
  EXPECT_EQ(saved->Files[0].Hash, crypto::Sha256Hex(binary));
  // Save's result carries Hash and Blob for every file but no content.
  for (const File& f : saved->Files) EXPECT_EQ(f.Data, "") << f.Path;

  const fs::path folder = EntryFolder(*saved);
  const std::uint32_t kPrivateFolder = platform::KeptMode(0700, platform::FileType::kDirectory);
  EXPECT_EQ(ModeOf(dir_.path() / "codex"), kPrivateFolder);
  EXPECT_EQ(ModeOf(folder), kPrivateFolder);
  for (const char* name : {"manifest.json", "0.bin", "1.bin", "2.bin"}) {
    EXPECT_EQ(ModeOf(folder / core::PathFromUtf8(name)), platform::KeptMode(0600)) << name;
  }
  const std::string blob = ReadFileOrDie(folder / "0.bin");
  // Nonce plus plaintext plus tag: 12 + 10 + 16 = 38 bytes.
  EXPECT_EQ(blob.size(), 12 + binary.size() + 16);
  EXPECT_EQ(blob.find("config"), std::string::npos);
  const std::string manifest = ReadFileOrDie(folder / "manifest.json");
  // The manifest is the entry's JSON indented by two spaces, with no trailing newline, so a byte
  // comparison pins it.
  EXPECT_EQ(manifest, json::EncodeIndent(ToJSON(*saved), "", "  ").value());
  EXPECT_THAT(manifest, HasSubstr("\n  \"agent\": \"codex\""));
  EXPECT_FALSE(manifest.ends_with("\n"));
  // A 32-byte key encodes to 44 base64 characters: 11 groups of 4, the last one padded.
  EXPECT_EQ(credentials_.Items().at("Quorvex Toolkit:backup_key").size(), 44u);

  // A second store loads the entry, so nothing it needs is held only in the first store's memory.
  auto loaded = Reopened().Load("codex", saved->ID);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(loaded->Created, saved->Created);
  ASSERT_EQ(loaded->Files.size(), 3u);
  EXPECT_EQ(loaded->Files[0].Data, binary);
  EXPECT_EQ(loaded->Files[1].Data, "");
  EXPECT_FALSE(loaded->Files[1].Existed);
  EXPECT_EQ(loaded->Files[2].Data, "{\"model\":\"m\"}");
  EXPECT_TRUE(loaded->Files[2].Internal);

  auto listed = store_.List("codex");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().Files[0].Data, "");
}

TEST_F(StoreTest, IdsAndTimesIncreaseEvenWhenTheClockStandsStillOrGoesBack) {
  // Nanoseconds are set so the test can check that ids and times keep microseconds only.
  clock_.Set(sys_days(2024y / May / 1) + hours(10) + minutes(20) + seconds(30) +
             nanoseconds(123456789));
  auto first = store_.Save("codex", "import", {});
  auto second = store_.Save("codex", "import", {});
  clock_.Set(clock_.Now() - hours(1));
  auto third = store_.Save("codex", "import", {});
  ASSERT_TRUE(first && second && third);

  // 123456789 ns truncates to 123456 µs.
  EXPECT_EQ(first->Created, sys_days(2024y / May / 1) + hours(10) + minutes(20) + seconds(30) +
                                microseconds(123456));
  EXPECT_THAT(first->ID, ::testing::StartsWith("20240501-102030.123456-"));
  // The id is a date, a time, six digits of microseconds and six lowercase hex digits.
  EXPECT_TRUE(std::regex_match(first->ID, std::regex(R"(\d{8}-\d{6}\.\d{6}-[0-9a-f]{6})")));
  // The clock still reads the same instant, so the second save gets the previous time plus one
  // microsecond, shown as .123457 in its id.
  EXPECT_EQ(second->Created, first->Created + microseconds(1));
  // Even with the clock an hour back, each save is dated one microsecond after the last, so the
  // order of ids is the order of saving.
  EXPECT_EQ(third->Created, second->Created + microseconds(1));
  EXPECT_THAT(second->ID, ::testing::StartsWith("20240501-102030.123457-"));
  EXPECT_THAT(IDs("codex"), ElementsAre(third->ID, second->ID, first->ID));
  // An entry with no files at all is still a baseline; only an entry of internal records alone is
  // not, as the next test shows.
  EXPECT_TRUE(first->Baseline);
  EXPECT_FALSE(second->Baseline);
}

TEST_F(StoreTest, AnEntryOfOnlyTheProgramsOwnRecordsIsNoBaseline) {
  // This entry holds only an internal record, so it is not the baseline, and the next save with a
  // real file becomes it.
  auto records = store_.Save("codex", "env",
                             {{.Path = "toolkit:environment", .Existed = true, .Internal = true}});
  ASSERT_TRUE(records);
  EXPECT_FALSE(records->Baseline);
  EXPECT_TRUE(SaveOne("codex").Baseline);
  EXPECT_FALSE(SaveOne("codex").Baseline);
}

TEST_F(StoreTest, PrunesTheOldestEntriesButNeverTheBaseline) {
  std::vector<Entry> saved;
  // 32 saves: saved[0] is the baseline and 31 are not; with 30 kept, saved[1] is pruned and 31
  // remain.
  for (int i = 0; i < 32; ++i) saved.push_back(SaveOne("codex"));
  // A folder with no manifest is not an entry; pruning must leave it.
  WriteFileOrDie(dir_.path() / "codex/not-an-entry/notes.txt", "kept");

  const auto ids = IDs("codex");
  ASSERT_EQ(ids.size(), 31u);
  EXPECT_EQ(ids.front(), saved[31].ID);
  EXPECT_EQ(ids.back(), saved[0].ID) << "the baseline stays";
  EXPECT_FALSE(fs::exists(EntryFolder(saved[1])));
  EXPECT_TRUE(fs::exists(EntryFolder(saved[2])));

  // One more save pushes the oldest non-baseline, saved[2], out.
  SaveOne("codex");
  EXPECT_FALSE(fs::exists(EntryFolder(saved[2])));
  EXPECT_TRUE(fs::exists(dir_.path() / "codex/not-an-entry/notes.txt"))
      << "folders the store cannot read are never touched";

  // With the baseline folder removed by hand, the owner's folder has changed, so the next save
  // lists again, finds no baseline and becomes one.
  fs::remove_all(EntryFolder(saved[0]));
  EXPECT_TRUE(SaveOne("codex").Baseline) << "with the baseline gone, the next entry is one";
  EXPECT_FALSE(SaveOne("codex").Baseline);
}

TEST_F(StoreTest, KeepsAsManyEntriesAsAsked) {
  // Keep 2: four empty saves leave the baseline ids[0] and the two newest; ids[1] is pruned by the
  // fourth save.
  Store store(dir_.path(), keys_, 2, clock_, random_);
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(store.Save("cline", "import", {}).value().ID);
    clock_.Advance(seconds(1));
  }
  EXPECT_THAT(IDs("cline"), ElementsAre(ids[3], ids[2], ids[0]));
}

TEST_F(StoreTest, ListsOnlyEntriesWhoseManifestNamesTheirFolder) {
  // An owner never saved gives an empty list, not an error.
  EXPECT_TRUE(store_.List("never-saved").value().empty());
  const Entry kept = SaveOne("codex");
  const Entry moved = SaveOne("codex");
  // The moved folder's manifest still names the old id, so its folder name no longer matches and
  // it is not listed.
  fs::rename(EntryFolder(moved), dir_.path() / "codex/20990101-000000.000000-aaaaaa");
  // A broken manifest, a stray file and an empty folder are skipped as well, not reported as
  // errors.
  WriteFileOrDie(dir_.path() / "codex/20990102-000000.000000-bbbbbb/manifest.json", "{broken");
  WriteFileOrDie(dir_.path() / "codex/stray-file", "x");
  fs::create_directories(dir_.path() / "codex/empty");
  EXPECT_THAT(IDs("codex"), ElementsAre(kept.ID));
}

// A save needs every entry's manifest to know the baseline and what to prune; it reads each one
// once, and again only when its folder is no longer the one it read, as when another put a
// folder in its place.
TEST_F(StoreTest, ASaveReadsOnlyTheManifestsItHasNotReadBefore) {
  using platform::fake::Op;
  // Five saves through this store fill its cache of the owner's entries.
  std::vector<Entry> saved;
  for (int i = 0; i < 5; ++i) saved.push_back(SaveOne("codex"));
  // With no fault injected, the faulty file system only counts calls.
  platform::fake::FaultyFileSystem watched;
  {
    platform::ScopedFileSystem scope(watched);
    saved.push_back(SaveOne("codex"));
  }
  // The owner's folder is as the store's last save left it, so the sixth save neither lists it nor
  // reads a manifest.
  EXPECT_EQ(watched.Calls(Op::kOpenRead), 0) << "the owner's folder as the last save left it";
  EXPECT_EQ(watched.Calls(Op::kReadDir), 0);

  // Another folder with a broken manifest now sits under saved[3]'s name, and the owner's folder
  // has changed.
  const fs::path replaced = EntryFolder(saved[3]);
  fs::rename(replaced, dir_.path() / "codex/moved-away");
  WriteFileOrDie(replaced / "manifest.json", "{broken");
  watched.ResetCalls();
  {
    platform::ScopedFileSystem scope(watched);
    saved.push_back(SaveOne("codex"));
  }
  // Two reads: the new folder under saved[3]'s name, and the moved-away folder, which the cache
  // has never seen. The four untouched entries come from listed_. Neither new folder is listed:
  // one manifest is broken, the other names another folder.
  EXPECT_EQ(watched.Calls(Op::kOpenRead, replaced / "manifest.json"), 1);
  EXPECT_EQ(watched.Calls(Op::kOpenRead), 2) << "also the folder others added";
  EXPECT_THAT(IDs("codex"), ElementsAre(saved[6].ID, saved[5].ID, saved[4].ID, saved[2].ID,
                                        saved[1].ID, saved[0].ID));
}

// Another store on the same folder (another start of the program) saves between two saves of
// this one, within the same clock tick: the next save here still sees that entry, so its own
// sorts after it and the kept count includes it.
TEST_F(StoreTest, ASaveSeesWhatAnotherStoreSavedMeanwhile) {
  // Both stores read the same clock, which never moves here, so every id shares its timestamp and
  // only the one-microsecond bump orders them.
  Store ours(dir_.path(), keys_, 2, clock_, random_);
  Store other(dir_.path(), keys_, 0, clock_, random_);
  const auto save = [](Store& store) {
    return store.Save("codex", "import", {{.Path = "/cfg/a.json", .Existed = true, .Data = "x"}})
        .value();
  };
  std::vector<Entry> mine;
  for (int i = 0; i < 3; ++i) mine.push_back(save(ours));
  const Entry theirs = save(other);
  // The owner's folder changed after the other store saved, so ours lists again and dates its
  // entry after theirs; with keep 2, theirs counts toward the two kept and mine[1] and mine[2] are
  // pruned.
  const Entry last = save(ours);
  EXPECT_GT(last.ID, theirs.ID);
  EXPECT_THAT(IDs("codex"), ElementsAre(last.ID, theirs.ID, mine[0].ID))
      << "the two newest that are no baseline, and the baseline";
}

TEST_F(StoreTest, RefusesOwnersThatAreNotOnePlainName) {
  // An entry that looks valid but lies outside the store.
  const Entry outside = SaveOne("elsewhere");
  fs::rename(dir_.path() / "elsewhere", dir_.path().parent_path() / "elsewhere-outside");
  // Removes the moved folder on every exit from the test, including a failed assertion that
  // returns early.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{dir_.path().parent_path() / "elsewhere-outside"};

  for (const std::string& owner : std::vector<std::string>{
           "../elsewhere-outside", "..", ".", "", "a/b", "a\\b", "c:x", std::string("a\0b", 3)}) {
    const std::string want = "bad backup owner " + core::Quote(owner);
    EXPECT_EQ(core::ErrorText(store_.List(owner)), want);
    EXPECT_EQ(core::ErrorText(store_.Save(owner, "import", {})), want);
    EXPECT_EQ(core::ErrorText(store_.Load(owner, outside.ID)), want);
    EXPECT_EQ(core::ErrorText(store_.Baseline(owner)), want);
  }
  // Names with hyphens, including the store's own history owner, are plain names and are accepted.
  for (const char* owner : {"codex-history", "claude-code", "cherry-studio", "deepseek-desktop"}) {
    EXPECT_TRUE(store_.Save(owner, "import", {})) << owner;
    EXPECT_EQ(store_.List(owner).value().size(), 1u) << owner;
  }
}

TEST_F(StoreTest, RefusesIdsThatAreNotOnePlainNameBeforeReading) {
  // Any read through the faulty file system is counted, so zero reads shows that the id is checked
  // before any file is opened.
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  for (const std::string id : {"", ".", "..", "../codex", "a/b", "a\\b"}) {
    auto got = store_.Load("codex", id);
    EXPECT_EQ(core::ErrorText(got), "bad backup id " + core::Quote(id));
  }
  EXPECT_EQ(faulty.Calls(platform::fake::Op::kOpenRead), 0);
}

TEST_F(StoreTest, ReadsWithoutAKeyGiveErrKeyMissing) {
  const Entry entry = SaveOne("codex");
  // Sealed by the fixture's store, which creates the key in the fixture's credentials.
  const std::string sealed = store_.SealState("cline", "state").value();

  platform::fake::FakeCredentials empty;
  secret::BackupKeyStore noKeys(empty);
  // A store whose credentials hold no key at all.
  Store store(dir_.path(), noKeys, 0, clock_, random_);
  EXPECT_TRUE(store.Load("codex", entry.ID).error().Is(ErrKeyMissing));
  EXPECT_TRUE(store.Baseline("codex").error().Is(ErrKeyMissing));
  EXPECT_TRUE(store.OpenState("cline", sealed).error().Is(ErrKeyMissing));
  EXPECT_EQ(store.List("codex").value().size(), 1u) << "listing needs no key";
  // An id with no folder reports not-found before any key is looked for.
  auto missing = store.Load("codex", "20000101-000000.000000-000000");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotFound(missing.error())) << "the file error comes first";
  EXPECT_TRUE(empty.Items().empty()) << "reading never creates a key";

  // Sealing creates a new key in the empty credentials, and entries sealed under the old key then
  // fail authentication.
  EXPECT_TRUE(store.SealState("cline", "x"));
  EXPECT_EQ(empty.Items().size(), 1u);
  auto reopened = store.Load("codex", entry.ID);
  ASSERT_FALSE(reopened) << "a new key cannot open the old entries";
  EXPECT_TRUE(reopened.error().Is(crypto::ErrAuthentication));
}

TEST_F(StoreTest, RefusesAMalformedKeyInEveryOperationButList) {
  const Entry entry = SaveOne("codex");
  struct Case {
    const char* name;
    std::string stored;
    std::string error;
  };
  // One case decodes to the wrong length, one does not decode at all; each operation that needs
  // the key reports the same error, and the stored value is never replaced.
  const Case cases[] = {
      {"16 bytes", crypto::Base64Encode(std::string(16, 'k')), "backup key has 16 bytes"},
      {"not base64", "%%%%", "illegal base64 data at input byte 0"},
  };
  for (const Case& c : cases) {
    platform::fake::FakeCredentials credentials;
    ASSERT_TRUE(credentials.Write("Quorvex Toolkit", "backup_key", c.stored));
    secret::BackupKeyStore keys(credentials);
    Store store(dir_.path(), keys, 0, clock_, random_);
    EXPECT_EQ(core::ErrorText(store.Save("codex", "import", {})), c.error) << c.name;
    EXPECT_EQ(core::ErrorText(store.Load("codex", entry.ID)), c.error) << c.name;
    EXPECT_EQ(core::ErrorText(store.SealState("n", "x")), c.error) << c.name;
    // 40 bytes hold a nonce and a tag, so the key is reached before the record's length could be
    // refused.
    EXPECT_EQ(core::ErrorText(store.OpenState("n", std::string(40, 'x'))), c.error) << c.name;
    EXPECT_TRUE(store.List("codex")) << c.name;
    EXPECT_EQ(credentials.Items().at("Quorvex Toolkit:backup_key"), c.stored) << c.name;
  }
}

// Saves for two owners and a sealed record: one load finds no key, one save stores the new one,
// and key_ serves the rest.
TEST_F(StoreTest, KeepsTheKeyOnceReadOrCreated) {
  SaveOne("codex");
  SaveOne("claude-code");
  ASSERT_TRUE(store_.SealState("cline", "x"));
  EXPECT_EQ(keys_.loads, 1);
  EXPECT_EQ(keys_.saves, 1);
}

TEST_F(StoreTest, DetectsTamperedBlobsAndManifests) {
  // Each case alters a fresh entry (two files) and names the error Load must give; every one is
  // a damaged entry.
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& other)> alter;
    std::function<std::string(const Entry&)> error;
    bool authentication;
  };
  // Replaces only the first occurrence, and asserts that the text is there, so a change in the
  // manifest's format does not let a case pass unaltered.
  const auto editManifest = [](const fs::path& folder, const std::string& from,
                               const std::string& to) {
    std::string m = ReadFileOrDie(folder / "manifest.json");
    const auto at = m.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    m.replace(at, from.size(), to);
    WriteFileOrDie(folder / "manifest.json", m);
  };
  const Case cases[] = {
      {"blob copied from another entry",
       [](const fs::path& folder, const fs::path& other) {
         WriteFileOrDie(folder / "0.bin", ReadFileOrDie(other / "0.bin"));
       },
       [](const Entry& e) { return "backup " + e.ID + ": decrypt /cfg/a.json: "; }, true},
      {"blobs swapped within the entry",
       [](const fs::path& folder, const fs::path&) {
         fs::rename(folder / "0.bin", folder / "tmp");
         fs::rename(folder / "1.bin", folder / "0.bin");
         fs::rename(folder / "tmp", folder / "1.bin");
       },
       [](const Entry& e) { return "backup " + e.ID + ": decrypt /cfg/a.json: "; }, true},
      {"path edited",
       [&](const fs::path& folder, const fs::path&) {
         editManifest(folder, "/cfg/a.json", "/cfg/x.json");
       },
       [](const Entry& e) { return "backup " + e.ID + ": decrypt /cfg/x.json: "; }, true},
      {"hash edited",
       [&](const fs::path& folder, const fs::path&) {
         editManifest(folder, "\"hash\": \"" + crypto::Sha256Hex("a"),
                      "\"hash\": \"" + crypto::Sha256Hex("z"));
       },
       [](const Entry& e) { return "backup " + e.ID + ": /cfg/a.json hash mismatch"; }, false},
      {"bit flipped",
       [](const fs::path& folder, const fs::path&) {
         std::string b = ReadFileOrDie(folder / "1.bin");
         b[b.size() - 1] ^= 1;
         WriteFileOrDie(folder / "1.bin", b);
       },
       [](const Entry& e) { return "backup " + e.ID + ": decrypt /cfg/b.json: "; }, true},
      {"truncated below a nonce",
       [](const fs::path& folder, const fs::path&) {
         WriteFileOrDie(folder / "0.bin", std::string(11, 'n'));
       },
       [](const Entry& e) { return "backup " + e.ID + "/0.bin: file too short"; }, false},
      {"blob removed",
       [](const fs::path& folder, const fs::path&) { fs::remove(folder / "1.bin"); },
       [](const Entry&) { return "open "; }, false},
  };
  // The owner's baseline, which the copy case takes a blob from; every case then gets a fresh
  // entry one second later, so ids differ.
  const Entry other =
      store_
          .Save("codex", "import",
                {{.Path = "/cfg/a.json", .Data = "a"}, {.Path = "/cfg/b.json", .Data = "b"}})
          .value();
  for (const Case& c : cases) {
    clock_.Advance(seconds(1));
    const Entry entry =
        store_
            .Save("codex", "import",
                  {{.Path = "/cfg/a.json", .Data = "a"}, {.Path = "/cfg/b.json", .Data = "b"}})
            .value();
    c.alter(EntryFolder(entry), EntryFolder(other));
    auto loaded = store_.Load("codex", entry.ID);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_THAT(loaded.error().Text(), ::testing::StartsWith(c.error(entry))) << c.name;
    EXPECT_EQ(loaded.error().Is(crypto::ErrAuthentication), c.authentication) << c.name;
    // Reading it again cannot help, as it can for a file that cannot be read now.
    EXPECT_TRUE(loaded.error().Is(ErrEntryDamaged)) << c.name;
  }
}

// The manifest's blob name is pointed outside the folder, yet Load still returns the entry's own
// content.
TEST_F(StoreTest, ReadsBlobsOnlyFromTheEntrysOwnFolder) {
  const Entry entry = SaveOne("codex", "mine");
  const fs::path manifest = EntryFolder(entry) / "manifest.json";
  std::string m = ReadFileOrDie(manifest);
  m.replace(m.find("\"0.bin\""), 7, "\"../../../elsewhere/0.bin\"");
  WriteFileOrDie(manifest, m);
  auto loaded = store_.Load("codex", entry.ID);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(loaded->Files[0].Data, "mine");
}

TEST_F(StoreTest, AFailedSaveLeavesNoEntry) {
  const Entry first = SaveOne("codex");
  struct Case {
    const char* name;
    std::string sibling;  // the file whose creation fails
  };
  for (const Case& c : {Case{"second blob", "1.bin"}, Case{"manifest", "manifest.json"}}) {
    platform::fake::FaultyFileSystem faulty;
    platform::ScopedFileSystem scope(faulty);
    // Exclusive creation of the named file fails: in one case the second blob, in the other the
    // manifest written after the blobs.
    faulty.Inject({.op = platform::fake::Op::kCreateExclusive, .path = [&](const fs::path& p) {
                     return p.filename() == core::PathFromUtf8(c.sibling);
                   }});
    auto saved =
        store_.Save("codex", "import", {{.Path = "/a", .Data = "a"}, {.Path = "/b", .Data = "b"}});
    ASSERT_FALSE(saved) << c.name;
    EXPECT_THAT(saved.error().Text(), ::testing::StartsWith("open ")) << c.name;
    std::vector<std::string> folders;
    for (const auto& item : fs::directory_iterator(dir_.path() / "codex")) {
      folders.push_back(item.path().filename().string());
    }
    // Only the earlier entry remains, and no hidden folder from the failed save.
    EXPECT_THAT(folders, ElementsAre(first.ID)) << c.name;
  }
}

// Entries saved together are each as a save of its own makes them, also two of one owner (the
// first its baseline, ids in order), and every file of theirs is on the disk before any entry is
// put in place; a failure anywhere, a file's flush or an owner folder's, leaves no part of any.
TEST_F(StoreTest, EntriesSavedTogetherAreWholeOrNoneIsThere) {
  using platform::fake::Op;
  const Entry first = SaveOne("codex");
  // One entry for an owner that already has a baseline, and two for an owner that has none.
  const auto batch = [] {
    std::vector<Store::NewEntry> entries;
    entries.push_back(
        {.owner = "codex", .reason = "import", .files = {{.Path = "/a", .Data = "a"}}});
    entries.push_back({.owner = "pi", .reason = "import", .files = {{.Path = "/p", .Data = "p"}}});
    entries.push_back(
        {.owner = "pi", .reason = "official", .files = {{.Path = "/q", .Data = "q"}}});
    return entries;
  };
  const fs::path pi = dir_.path() / "pi";
  struct Case {
    const char* name;
    platform::fake::Fault fault;
  };
  // The first fault fails one flush of a file inside one of pi's entry folders; the second fails
  // the flush of pi's owner folder, which comes after the renames.
  const std::vector<Case> failures = {
      {"a file of pi's flushed",
       {.op = Op::kSync,
        .path = [&](const fs::path& p) { return p.parent_path().parent_path() == pi; },
        .kind = platform::FsErrorKind::kOther,
        .times = 1}},
      {"pi's folder flushed",
       {.op = Op::kSyncDir,
        .path = platform::fake::PathIs(pi),
        .kind = platform::FsErrorKind::kOther}},
  };
  for (const Case& c : failures) {
    platform::fake::FaultyFileSystem faulty;
    platform::ScopedFileSystem scope(faulty);
    faulty.Inject(c.fault);
    ASSERT_FALSE(store_.SaveAll(batch())) << c.name;
    // Even the other owner's entry, whose own files flushed fine, is gone, and neither owner's
    // folder keeps a hidden name.
    EXPECT_EQ(IDs("codex"), std::vector<std::string>{first.ID}) << c.name;
    EXPECT_TRUE(IDs("pi").empty()) << c.name;
    for (const fs::path& folder : {dir_.path() / "codex", pi}) {
      for (const auto& item : fs::directory_iterator(folder)) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".")) << c.name << item.path();
      }
    }
  }

  platform::fake::FaultyFileSystem watched;
  std::mutex mu;
  std::vector<Op> order;
  // Records only flushes, renames and folder flushes, guarded by a mutex in case calls come from
  // more than one thread.
  watched.OnCall([&](Op op, const fs::path&) {
    std::lock_guard lock(mu);
    if (op == Op::kSync || op == Op::kRename || op == Op::kSyncDir) order.push_back(op);
  });
  std::vector<Entry> saved;
  {
    platform::ScopedFileSystem scope(watched);
    saved = store_.SaveAll(batch()).value();
  }
  // Three entries with a blob and a manifest each make six file flushes, then three renames, then
  // one flush per owner folder.
  EXPECT_EQ(order,
            (std::vector<Op>{Op::kSync, Op::kSync, Op::kSync, Op::kSync, Op::kSync, Op::kSync,
                             Op::kRename, Op::kRename, Op::kRename, Op::kSyncDir, Op::kSyncDir}))
      << "a blob and a manifest each, then the renames, then each owner's folder once";
  ASSERT_EQ(saved.size(), 3u);
  // This owner already had its baseline from SaveOne.
  EXPECT_FALSE(saved[0].Baseline) << "codex had one";
  EXPECT_TRUE(saved[1].Baseline);
  EXPECT_FALSE(saved[2].Baseline) << "pi's first of the batch is";
  EXPECT_EQ(IDs("pi"), (std::vector<std::string>{saved[2].ID, saved[1].ID}));
  EXPECT_EQ(IDs("codex"), (std::vector<std::string>{saved[0].ID, first.ID}));
  for (const Entry& e : saved) {
    auto loaded = store_.Load(e.Agent, e.ID);
    ASSERT_TRUE(loaded) << loaded.error().Text();
    // Each file's content was its path without the leading slash.
    EXPECT_EQ(loaded->Files.at(0).Data, e.Files.at(0).Path.substr(1));
  }
}

// The names in the owner's folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Wherever a save stops (its own writes, the rename into place, the pruning of an older entry),
// the next start lists only whole entries, each of which loads, and its sweep leaves nothing
// else in the folder.
TEST_F(StoreTest, AnEntryAppearsWholeOrNotAtAllWhereverASaveStops) {
  // n is the step at which power is cut; the loop ends at the first n where the save finishes
  // before the cut.
  for (int n = 0;; ++n) {
    testsupport::TempDir dir;
    // Keep 1, so the third save prunes `older` and leaves the baseline and the new entry.
    Store store(dir.path(), keys_, 1, clock_, random_);
    const Entry baseline = store.Save("codex", "import", {{.Path = "/a", .Data = "0"}}).value();
    const Entry older = store.Save("codex", "import", {{.Path = "/a", .Data = "1"}}).value();
    clock_.Advance(seconds(1));
    platform::fake::FaultyFileSystem faulty;
    bool struck = false;
    {
      platform::ScopedFileSystem scope(faulty);
      // Within this scope the save stops at step n; Struck tells whether the cut came before it
      // ended.
      testsupport::PowerCut cut(faulty, n);
      (void)store.Save("codex", "import",
                       {{.Path = "/a", .Existed = true, .Data = "2"}, {.Path = "/b", .Data = "3"}});
      struck = cut.Struck();
      SCOPED_TRACE("stopped after " + cut.After());
    }
    SCOPED_TRACE(n);
    // A fresh store, as after a restart, sweeps first, as the store requires before any other use.
    Store next(dir.path(), keys_, 1, clock_, random_);
    next.Sweep();
    std::vector<std::string> listed;
    const std::vector<Entry> entries = next.List("codex").value();
    for (const Entry& e : entries) {
      listed.push_back(e.ID);
      auto loaded = next.Load("codex", e.ID);
      EXPECT_TRUE(loaded) << e.ID << ": " << loaded.error().Text();
    }
    std::sort(listed.begin(), listed.end());
    // After the sweep, the owner's folder holds exactly the listed entries: no hidden, partial or
    // pruned-aside names.
    EXPECT_EQ(Names(dir.path() / "codex"), listed);
    EXPECT_TRUE(std::count(listed.begin(), listed.end(), baseline.ID));
    // An uncut save must have pruned `older`.
    if (!struck) {
      EXPECT_THAT(listed, ::testing::Not(::testing::Contains(older.ID))) << "pruned";
      EXPECT_EQ(listed.size(), 2u);
      break;
    }
  }
}

// What a crash left, also under an earlier version that wrote the blobs before the manifest,
// goes at the next start; entries with a manifest stay, even one that cannot be read.
TEST_F(StoreTest, TheSweepRemovesWhatACrashLeft) {
  // Leftovers: a folder with a blob and no manifest, a half-written temp file, an entry still
  // being built, one being pruned, a folder whose manifest cannot be read, and another owner's
  // folder with no manifest.
  const Entry kept = SaveOne("codex", "kept");
  const fs::path owner = dir_.path() / "codex";
  const fs::path begun = owner / "20240501-100000.000000-abcdef";
  WriteFileOrDie(begun / "0.bin", "sealed");
  WriteFileOrDie(begun / ".1.bin.123456.tmp", "half");
  WriteFileOrDie(owner / ".20240501-100001.000000-abcdef.new" / "0.bin", "building");
  WriteFileOrDie(owner / ".20240501-100002.000000-abcdef.old" / "manifest.json", "{}");
  WriteFileOrDie(owner / "unreadable" / "manifest.json", "not json");
  WriteFileOrDie(dir_.path() / "cline" / "20240501-100003.000000-abcdef" / "0.bin", "sealed");

  Reopened().Sweep();
  // Only the whole entry and the folder with a manifest remain, even though that manifest cannot
  // be read.
  EXPECT_THAT(Names(owner), ElementsAre(kept.ID, "unreadable"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "cline"));
  EXPECT_EQ(Reopened().Load("codex", kept.ID).value().Files[0].Data, "kept");
}

// A store whose folder is a link to another folder works through it in nothing: the sweep
// leaves the folder the link leads to alone, and every operation refuses with an error that
// names the store's folder.
TEST_F(StoreTest, AStoreFolderThatIsALinkIsRefused) {
  // A folder outside the store with a leftover-looking entry, reached only through the link.
  testsupport::TempDir elsewhere;
  const fs::path leftover = elsewhere / "codex" / "20240501-100000.000000-abcdef";
  WriteFileOrDie(leftover / "0.bin", "someone's");
  const fs::path link = dir_.path() / "backups";
  fs::create_directory_symlink(elsewhere.path(), link);
  Store linked{link, keys_, 0, clock_, random_};

  linked.Sweep();
  EXPECT_EQ(testsupport::ReadFileOrDie(leftover / "0.bin"), "someone's");
  // The expected error begins with the message that names the link's path.
  const std::string named = "备份目录 " + link.string() + " 是一个链接";
  EXPECT_THAT(core::ErrorText(linked.Save("codex", "import", {{.Path = "/a", .Data = "x"}})),
              ::testing::StartsWith(named));
  EXPECT_THAT(core::ErrorText(linked.List("codex")), ::testing::StartsWith(named));
  EXPECT_THAT(core::ErrorText(linked.Load("codex", "20240501-100000.000000-abcdef")),
              ::testing::StartsWith(named));
  EXPECT_THAT(core::ErrorText(linked.Baseline("codex")), ::testing::StartsWith(named));
  // The folder the link leads to still holds its one leftover.
  EXPECT_THAT(Names(elsewhere / "codex"), ElementsAre("20240501-100000.000000-abcdef"));
}

TEST_F(StoreTest, BaselineIsTheOldestKeptFirstEntry) {
  // An owner with no entries has no baseline, which is not an error.
  EXPECT_EQ(store_.Baseline("codex").value(), std::nullopt);
  const Entry first = SaveOne("codex", "original");
  SaveOne("codex", "later");
  auto baseline = store_.Baseline("codex");
  ASSERT_TRUE(baseline && *baseline);
  EXPECT_EQ((*baseline)->ID, first.ID);
  EXPECT_EQ((*baseline)->Files[0].Data, "original");
}

TEST_F(StoreTest, SealsStateRecordsUnderTheirName) {
  const std::string a = store_.SealState("cline-restore", "{\"k\":1}").value();
  const std::string b = store_.SealState("cline-restore", "{\"k\":1}").value();
  // Sealing the same text twice differs because each seal draws a new nonce.
  EXPECT_NE(a, b) << "a fresh nonce each time";
  // 12-byte nonce + 7 bytes of text + 16-byte tag = 35.
  EXPECT_EQ(a.size(), 12 + 7 + 16u);
  EXPECT_EQ(Reopened().OpenState("cline-restore", a).value(), "{\"k\":1}");

  // The record name is in the additional data, so opening under another name fails authentication.
  auto renamed = store_.OpenState("other-record", a);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().Is(crypto::ErrAuthentication));
  // 11 bytes cannot hold a nonce and give the plain damaged-record error; 12 bytes get as far as
  // decryption and fail authentication.
  EXPECT_EQ(core::ErrorText(store_.OpenState("cline-restore", a.substr(0, 11))),
            "配置还原记录损坏");
  EXPECT_TRUE(
      store_.OpenState("cline-restore", a.substr(0, 12)).error().Is(crypto::ErrAuthentication));
}

TEST_F(StoreTest, ConcurrentSavesGetDistinctEntriesAndOneBaseline) {
  // The clock never moves and a real random source draws the suffixes, so the store alone must
  // keep eight ids apart.
  testsupport::FakeClock still;  // every save in the same microsecond
  Store store(dir_.path(), keys_, 0, still, crypto::SecureRandom());
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight saves at once, serialized by the store's mutex, yield distinct entries, a single
    // baseline and a single key.
    threads.emplace_back([&] { ASSERT_TRUE(store.Save("codex", "import", {{.Path = "/a"}})); });
  }
  for (auto& t : threads) t.join();
  const auto entries = store.List("codex").value();
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(
      std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.Baseline; }), 1);
  EXPECT_EQ(keys_.saves, 1) << "one key for all";
}

}  // namespace
}  // namespace quorvex::backup
