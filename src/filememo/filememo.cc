#include "filememo/filememo.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/format.h"
#include "core/path.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::filememo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file changed this recently may be changed again without a visible change of its
// modification time, so its bytes are kept and compared.
constexpr auto kFresh = 2s;
constexpr auto kSweepEvery = 300s;
// Room for a little growth, so that a re-read of a slightly longer file needs no new buffer.
constexpr std::size_t kSlack = 512;

using Key = std::pair<std::string, std::string>;  // kind, path as written

struct Entry {
  core::TimePoint mod;
  std::int64_t size = 0;
  std::type_index type = typeid(void);
  detail::Erased value;
  // The bytes that were parsed, while the file counts as fresh.
  std::shared_ptr<const std::string> raw;
  // The re-read buffer; absent while a reader has it (or once the entry settled).
  std::optional<std::string> again;
  bool touched = true;
};

struct Memo {
  std::mutex mu;
  std::map<Key, Entry> entries;
  std::set<std::string> missing;
  core::TimePoint lastSweep{};
};

Memo& TheMemo() {
  static auto* memo = new Memo();
  return *memo;
}

std::atomic<core::Clock*> clockOverride{nullptr};

// Drops what no read used since the last sweep, at most once per 300 s. Caller holds the lock.
void SweepIfDue(Memo& m, core::TimePoint now) {
  if (now - m.lastSweep < kSweepEvery) return;
  m.lastSweep = now;
  for (auto it = m.entries.begin(); it != m.entries.end();) {
    if (!it->second.touched) {
      it = m.entries.erase(it);
    } else {
      it->second.touched = false;
      ++it;
    }
  }
}

bool Fresh(core::TimePoint mod) { return Clock().Now() - mod <= kFresh; }

// What a reader saw of the entry when it started.
struct Found {
  core::TimePoint mod;
  std::int64_t size;
  std::type_index type;
  detail::Erased value;
  std::shared_ptr<const std::string> raw;
};

class Reader {
 public:
  Reader(std::string_view kind, const fs::path& path, std::type_index type,
         const detail::ErasedParse& parse)
      : m_(TheMemo()),
        key_(std::string(kind), core::Utf8(path)),
        path_(path),
        type_(type),
        parse_(parse) {}

  core::Result<detail::Erased> Run() {
    const bool knownMissing = Start();
    if (found_ && found_->type != type_) {
      return std::unexpected(
          core::Errorf("%s: the cache's %q values are of another type", key_.second, key_.first));
    }
    auto st = StatFile(knownMissing);
    if (!st) return std::unexpected(st.error());
    const bool same = found_ && found_->mod == st->modTime && found_->size == st->size;
    if (same && !found_->raw) return found_->value;
    if (same) return Recheck(*st);
    if (!parse_) return detail::Erased();
    auto bytes = steady::ReadThere(path_);
    if (!bytes) return std::unexpected(bytes.error());
    if (found_ && found_->mod == st->modTime && found_->raw && *found_->raw == *bytes) {
      Settle();
      return found_->value;
    }
    return ParseAndStore(*st, std::move(*bytes));
  }

 private:
  // Sweeps when due and takes note of the entry; true when the path was missing last time.
  bool Start() {
    std::lock_guard lock(m_.mu);
    SweepIfDue(m_, Clock().Now());
    if (auto it = m_.entries.find(key_); it != m_.entries.end()) {
      Entry& e = it->second;
      e.touched = true;
      found_ = Found{e.mod, e.size, e.type, e.value, e.raw};
    }
    return m_.missing.contains(key_.second);
  }

  // A path known to be missing costs one plain stat; only a newly missing file pays the wait.
  core::Result<platform::FileInfo> StatFile(bool knownMissing) {
    auto st = knownMissing ? platform::Fs().Stat(path_) : steady::Stat(path_);
    std::lock_guard lock(m_.mu);
    if (!st && platform::IsNotFound(st.error())) {
      m_.missing.insert(key_.second);
    } else {
      m_.missing.erase(key_.second);
    }
    return st;
  }

  // The file looks unchanged but was fresh when parsed: compare its bytes.
  core::Result<detail::Erased> Recheck(const platform::FileInfo& st) {
    std::string buffer = TakeBuffer();
    if (static_cast<std::size_t>(st.size) >= buffer.capacity()) {
      buffer = std::string();
      buffer.reserve(static_cast<std::size_t>(st.size) + kSlack);
    }
    auto bytes = steady::ReadThereInto(path_, std::move(buffer));
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes != *found_->raw) return ParseAndStore(st, std::move(*bytes));
    GiveBack(std::move(*bytes));
    Settle();
    return found_->value;
  }

  std::string TakeBuffer() {
    std::lock_guard lock(m_.mu);
    auto it = m_.entries.find(key_);
    if (it == m_.entries.end() || !it->second.again) return {};
    std::string buffer = std::move(*it->second.again);
    it->second.again.reset();
    return buffer;
  }

  void GiveBack(std::string buffer) {
    std::lock_guard lock(m_.mu);
    auto it = m_.entries.find(key_);
    if (it == m_.entries.end() || it->second.mod != found_->mod || it->second.again) return;
    buffer.clear();
    it->second.again = std::move(buffer);
  }

  // Once the file is old enough, its modification time and size alone are trusted.
  void Settle() {
    if (Fresh(found_->mod)) return;
    std::lock_guard lock(m_.mu);
    auto it = m_.entries.find(key_);
    if (it == m_.entries.end() || it->second.value != found_->value) return;
    it->second.raw.reset();
    it->second.again.reset();
  }

  core::Result<detail::Erased> ParseAndStore(const platform::FileInfo& st, std::string bytes) {
    if (!parse_) return detail::Erased();
    auto value = parse_(bytes);
    if (!value) return std::unexpected(value.error());
    Entry e{st.modTime, st.size, type_, *value, nullptr, std::string(), true};
    if (Fresh(st.modTime)) e.raw = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard lock(m_.mu);
    m_.entries.insert_or_assign(key_, std::move(e));
    return *value;
  }

  Memo& m_;
  const Key key_;
  const fs::path& path_;
  const std::type_index type_;
  const detail::ErasedParse& parse_;
  std::optional<Found> found_;
};

}  // namespace

namespace detail {

core::Result<Erased> ReadErased(std::string_view kind, const fs::path& path, std::type_index type,
                                const ErasedParse& parse) {
  return Reader(kind, path, type, parse).Run();
}

}  // namespace detail

void DropKind(std::string_view kind) {
  Memo& m = TheMemo();
  std::lock_guard lock(m.mu);
  std::erase_if(m.entries, [kind](const auto& item) { return item.first.first == kind; });
}

void Reset() {
  Memo& m = TheMemo();
  std::lock_guard lock(m.mu);
  m.entries.clear();
  m.missing.clear();
  m.lastSweep = {};
}

core::Clock& Clock() {
  core::Clock* clock = clockOverride.load(std::memory_order_acquire);
  return clock ? *clock : core::SystemClock();
}

ScopedClock::ScopedClock(core::Clock& clock)
    : previous_(clockOverride.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { clockOverride.store(previous_, std::memory_order_release); }

}  // namespace quorvex::filememo
