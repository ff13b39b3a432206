// The TOML queries and their memo. The memo of a file version lives in the read cache, so a
// changed file is never answered from an older version; it holds the bytes read with the
// version, the parses made of them (a failed one with its error) and the answers given. A query
// first asks the remembered answers, then the parses. Idle timers drop the bytes after 5 s, the
// parses after 60 s and the remembered table-name lists after 300 s without use, since a
// configuration is read in bursts and big files would otherwise stay in memory for the life of
// the program.
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "core/format.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "edit/toml_memo.h"
#include "edit/toml_reader.h"
#include "edit/toml_span.h"
#include "filememo/filememo.h"
#include "lazyre/lazyre.h"
#include "platform/fs.h"

namespace quorvex::edit {
namespace {

using StringMap = std::map<std::string, std::string>;

constexpr std::string_view kVersionKind = "toml answers";
constexpr core::Duration kBytesIdle = std::chrono::seconds(5);
constexpr core::Duration kParseIdle = std::chrono::seconds(60);
constexpr core::Duration kNamesIdle = std::chrono::seconds(300);

// The line scan of files that do not parse.
const lazyre::RE kHeaderLine = lazyre::New(R"(^\s*\[)");
const lazyre::RE kKeyValueLine = lazyre::New(R"(^\s*([A-Za-z0-9_.-]+|"[^"]*")\s*=\s*(.*?)\s*$)");

std::atomic<std::uint64_t> parses{0};

// Strings packed into one buffer, viewed in order.
struct PackedStrings {
  std::string bytes;
  std::vector<std::string_view> views;
};

std::shared_ptr<const PackedStrings> PackStrings(std::span<const std::string_view> names) {
  auto packed = std::make_shared<PackedStrings>();
  std::size_t size = 0;
  for (std::string_view n : names) size += n.size();
  packed->bytes.reserve(size);
  for (std::string_view n : names) packed->bytes += n;
  std::size_t at = 0;
  for (std::string_view n : names) {
    packed->views.push_back(std::string_view(packed->bytes).substr(at, n.size()));
    at += n.size();
  }
  return packed;
}

// Equal strings of one parse share one copy: most keys of a file end in the same suffix (a
// lone "\r", nothing) and many share a prefix.
class Interner {
 public:
  explicit Interner(std::deque<std::string>& store) : store_(store) {}
  std::string_view operator()(std::string_view s) {
    if (const auto it = seen_.find(s); it != seen_.end()) return *it;
    const std::string_view kept = store_.emplace_back(s);
    seen_.insert(kept);
    return kept;
  }

 private:
  std::deque<std::string>& store_;
  std::unordered_set<std::string_view> seen_;
};

// What a memoized parse views instead of the file's bytes, which the memo gives up first.
struct KeptStrings {
  std::string bytes;  // the keys' texts and the table names, one after another
  std::deque<std::string> interned;
};

void KeepStrings(TOMLFile& file) {
  auto kept = std::make_shared<KeptStrings>();
  std::size_t size = 0;
  const auto eachTable = [&file](auto&& fn) {
    fn(file.root);
    for (TOMLTableSpan& t : file.tables) fn(t);
  };
  eachTable([&](TOMLTableSpan& t) {
    for (const TOMLKeySpan& k : t.keys) size += k.text.size();
    if (&t != &file.root && !t.array) size += t.name.size();
  });
  kept->bytes.reserve(size);
  const auto keep = [&](std::string_view s) {
    const std::size_t at = kept->bytes.size();
    kept->bytes += s;
    return std::string_view(kept->bytes).substr(at, s.size());
  };
  Interner intern(kept->interned);
  eachTable([&](TOMLTableSpan& t) {
    for (TOMLKeySpan& k : t.keys) {
      k.text = keep(k.text);
      k.prefix = intern(k.prefix);
      k.suffix = intern(k.suffix);
    }
  });
  for (const TOMLTableSpan& t : file.tables) {
    if (!t.array) file.names.push_back(keep(t.name));
  }
  file.tables.shrink_to_fit();
  file.storage = std::move(kept);
}

class TOMLVersion;

// What the memo keeps of a file version; each is given up on its own idle timer.
enum class Held { kBytes, kParses, kNames };

// The process-wide timer state of the memo.
class MemoState : public std::enable_shared_from_this<MemoState> {
 public:
  explicit MemoState(core::Clock& clock) : clock_(clock) {}

  // Called with the holder's own mutex held; takes the timer's holder list inside it.
  void Used(Held held, const std::weak_ptr<TOMLVersion>& holder, bool newHolder) {
    Idle& t = Of(held);
    if (newHolder) {
      std::lock_guard lock(t.holdersMu);
      t.holders.push_back(holder);
    }
    t.lastUse.store(Now());
    ArmOnce(t);
  }

 private:
  struct Idle {
    Held held;
    core::Duration idle;
    std::atomic<std::int64_t> lastUse{0};
    std::atomic<bool> armed{false};
    std::mutex holdersMu;
    std::vector<std::weak_ptr<TOMLVersion>> holders;
  };

  Idle& Of(Held held) {
    switch (held) {
      case Held::kBytes:
        return bytes_;
      case Held::kParses:
        return parses_;
      case Held::kNames:
        return names_;
    }
    std::unreachable();
  }

  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now().time_since_epoch())
        .count();
  }
  core::Duration SinceLastUse(const Idle& t) const {
    return std::chrono::nanoseconds(Now() - t.lastUse.load());
  }

  void ArmOnce(Idle& t) {
    bool expected = false;
    if (t.armed.compare_exchange_strong(expected, true)) Arm(t, t.idle);
  }
  void Arm(Idle& t, core::Duration delay) {
    clock_.AfterFunc(delay, [weak = weak_from_this(), &t] {
      if (auto self = weak.lock()) self->IdleCheck(t);
    });
  }

  void IdleCheck(Idle& t) {
    const core::Duration idle = SinceLastUse(t);
    if (idle < t.idle) {
      Arm(t, t.idle - idle);
      return;
    }
    t.armed.store(false);
    Drop(t);
    // A use that came while dropping must not be left without a timer.
    if (SinceLastUse(t) < t.idle) ArmOnce(t);
  }

  void Drop(Idle& t);

  core::Clock& clock_;
  Idle bytes_{Held::kBytes, kBytesIdle};
  Idle parses_{Held::kParses, kParseIdle};
  Idle names_{Held::kNames, kNamesIdle};
};

std::mutex stateMu;
std::shared_ptr<MemoState> currentState;

std::shared_ptr<MemoState> State() {
  std::lock_guard lock(stateMu);
  if (!currentState) currentState = std::make_shared<MemoState>(core::SystemClock());
  return currentState;
}

using SpanParse = core::Result<TOMLFile> (*)(std::string_view text);

core::Result<TOMLFile> ParseForMemo(const std::filesystem::path& path, std::string_view bytes,
                                    SpanParse parse) {
  parses.fetch_add(1);
  auto file = parse(TrimBOM(bytes));
  if (!file) return std::unexpected(core::Errorf("%s: %w", path, file.error()));
  KeepStrings(*file);
  return file;
}

core::Result<TOMLFile> ParseRoot(std::string_view text) { return ParseTOMLRootAlone(text); }

// Every table, or the root alone: the top-level keys are most asked, and a file of thousands
// of tables costs far less to read for them than to build every table's spans, or even to read
// the tables' syntax. What follows the root has no say in the top-level keys.
enum class Extent { kRoot, kWhole };

// The memo of one version of one file: the bytes read with it, its parses and the answers
// given from them. The bytes are read once per version and every parse takes them; they are
// kept only for a burst of questions (one status asks several), and not beyond the whole
// parse, which answers all that a later question could need.
class TOMLVersion {
 public:
  struct Top {
    std::string v;
    bool ok = false;
  };

  static std::shared_ptr<TOMLVersion> Make(std::string_view bytes) {
    auto version = std::make_shared<TOMLVersion>();
    version->self_ = version;
    std::lock_guard lock(version->mu_);
    version->bytes_ = std::make_shared<const std::string>(bytes);
    version->Used(Held::kBytes);
    return version;
  }

  // The version's bytes: those read with it, or read again once given up.
  core::Result<std::shared_ptr<const std::string>> Bytes(const std::filesystem::path& path) {
    std::lock_guard lock(mu_);
    return BytesLocked(path);
  }

  // The parse of `extent`. A failed parse is kept with its error for the life of the version:
  // a file that does not parse is not parsed again until it changes.
  core::Result<std::shared_ptr<const TOMLFile>> Parse(const std::filesystem::path& path,
                                                      Extent extent) {
    std::lock_guard lock(mu_);
    // The whole parse, when at hand, answers the top-level keys too.
    Parsed& p = extent == Extent::kWhole || whole_.file ? whole_ : root_;
    if (p.failure) return std::unexpected(*p.failure);
    if (!p.file) {
      auto bytes = BytesLocked(path);
      if (!bytes) return std::unexpected(bytes.error());
      auto file =
          ParseForMemo(path, **bytes, extent == Extent::kWhole ? &ParseTOMLSource : &ParseRoot);
      if (!file) {
        p.failure = file.error();
        return std::unexpected(file.error());
      }
      p.file = std::make_shared<const TOMLFile>(std::move(*file));
      if (extent == Extent::kWhole) bytes_.reset();
    }
    Used(Held::kParses);
    return p.file;
  }

  std::optional<Top> GetTop(std::string_view key) {
    std::lock_guard lock(mu_);
    const auto it = top_.find(key);
    if (it == top_.end()) return std::nullopt;
    return it->second;
  }
  void SetTop(std::string_view key, Top answer) {
    std::lock_guard lock(mu_);
    top_.insert_or_assign(std::string(key), std::move(answer));
  }

  // The remembered table (a copy) or its absence; nothing when the name was never asked.
  std::optional<std::optional<StringMap>> GetTable(std::string_view name) {
    std::lock_guard lock(mu_);
    const auto it = tables_.find(name);
    if (it == tables_.end()) return std::nullopt;
    return it->second;
  }
  void SetTable(std::string_view name, std::optional<StringMap> table) {
    std::lock_guard lock(mu_);
    tables_.insert_or_assign(std::string(name), std::move(table));
  }

  std::shared_ptr<const PackedStrings> GetNames() {
    std::lock_guard lock(mu_);
    if (names_) Used(Held::kNames);
    return names_;
  }
  void SetNames(std::span<const std::string_view> names) {
    auto packed = PackStrings(names);
    std::lock_guard lock(mu_);
    names_ = std::move(packed);
    Used(Held::kNames);
  }

  void Drop(Held held) {
    std::lock_guard lock(mu_);
    counted_[static_cast<std::size_t>(held)] = false;
    switch (held) {
      case Held::kBytes:
        bytes_.reset();
        break;
      case Held::kParses:
        root_.file.reset();
        whole_.file.reset();
        break;
      case Held::kNames:
        names_.reset();
        break;
    }
  }

 private:
  struct Parsed {
    std::shared_ptr<const TOMLFile> file;
    std::optional<core::Error> failure;
  };

  core::Result<std::shared_ptr<const std::string>> BytesLocked(const std::filesystem::path& path) {
    if (!bytes_) {
      auto read = ReadForEdit(path);
      if (!read) return std::unexpected(read.error());
      // Gone since its version was seen: as a missing file reads.
      bytes_ = *read ? std::move(*read) : std::make_shared<const std::string>();
    }
    Used(Held::kBytes);
    return bytes_;
  }

  // Called with mu_ held.
  void Used(Held held) {
    bool& counted = counted_[static_cast<std::size_t>(held)];
    const bool newHolder = !counted;
    counted = true;
    State()->Used(held, self_, newHolder);
  }

  std::mutex mu_;
  std::weak_ptr<TOMLVersion> self_;
  std::shared_ptr<const std::string> bytes_;
  Parsed root_;
  Parsed whole_;
  std::map<std::string, Top, std::less<>> top_;
  std::map<std::string, std::optional<StringMap>, std::less<>> tables_;
  std::shared_ptr<const PackedStrings> names_;
  // Whether the timer of each Held lists this version.
  std::array<bool, 3> counted_{};
};

void MemoState::Drop(Idle& t) {
  std::vector<std::weak_ptr<TOMLVersion>> holders;
  {
    std::lock_guard lock(t.holdersMu);
    holders.swap(t.holders);
  }
  for (const auto& weak : holders) {
    if (auto version = weak.lock()) version->Drop(t.held);
  }
}

// The memo of the file's current version; null when the file is missing.
core::Result<std::shared_ptr<TOMLVersion>> TOMLVersionOf(const std::filesystem::path& path) {
  auto version = filememo::Read<std::shared_ptr<TOMLVersion>>(
      kVersionKind, path, [](std::string_view bytes) -> core::Result<std::shared_ptr<TOMLVersion>> {
        return TOMLVersion::Make(bytes);
      });
  if (version) return **version;
  if (platform::IsNotFound(version.error())) return nullptr;
  return std::unexpected(version.error());
}

// A quoted value of the line scan: the decoded basic string, or the bytes between the quotes
// (to the end when the closing quote is missing). Nothing when `v` is not quoted.
std::optional<std::string> Unquote(std::string_view v) {
  if (v.empty() || (v[0] != '"' && v[0] != '\'')) return std::nullopt;
  const char quote = v[0];
  std::size_t i = 1;
  for (; i < v.size() && v[i] != quote; ++i) {
    if (quote == '"' && v[i] == '\\') ++i;
  }
  if (i >= v.size()) return std::string(v.substr(1));
  if (quote == '"') {
    if (auto decoded = DecodeTOMLBasicString(v.substr(0, i + 1))) return decoded;
  }
  return std::string(v.substr(1, i - 1));
}

std::string LineScanValue(std::string_view v) {
  if (auto unquoted = Unquote(v)) return *unquoted;
  const std::size_t hash = v.find('#');
  if (hash == std::string_view::npos) return std::string(v);
  return std::string(core::TrimSpace(v.substr(0, hash)));
}

// The top-level key of a file whose root does not parse, found line by line up to the first
// header.
TOMLVersion::Top TopByLineScan(std::string_view bytes, std::string_view key) {
  for (std::string_view line : SplitTOMLLines(TrimBOM(bytes))) {
    if (kHeaderLine.MatchString(line)) break;
    const std::vector<std::string> m = kKeyValueLine.FindStringSubmatch(line);
    if (m.empty()) continue;
    std::string_view candidate = m[1];
    while (candidate.starts_with('"')) candidate.remove_prefix(1);
    while (candidate.ends_with('"')) candidate.remove_suffix(1);
    if (candidate == key) return {LineScanValue(m[2]), true};
  }
  return {};
}

TOMLVersion::Top TopOfRoot(const TOMLFile& file, std::string_view key) {
  const auto& keys = file.root.keys;
  const std::string name = TOMLKeyNameOf(key);
  const auto it =
      std::find_if(keys.begin(), keys.end(), [&](const TOMLKeySpan& k) { return k.name == name; });
  if (it == keys.end()) return {};
  return {it->scalar ? it->value : std::string(it->text), true};
}

}  // namespace

std::uint64_t TOMLQueryParses() { return parses.load(); }

ScopedTOMLMemo::ScopedTOMLMemo(core::Clock& clock) {
  auto state = std::make_shared<MemoState>(clock);
  std::lock_guard lock(stateMu);
  previous_ = std::move(currentState);
  currentState = std::move(state);
}

ScopedTOMLMemo::~ScopedTOMLMemo() {
  std::lock_guard lock(stateMu);
  currentState = std::static_pointer_cast<MemoState>(std::move(previous_));
}

core::Result<std::vector<std::string>> TOMLTables(const std::filesystem::path& path) {
  const auto version = TOMLVersionOf(path);
  if (!version) return std::unexpected(version.error());
  if (!*version) return std::vector<std::string>();
  if (const auto names = (*version)->GetNames()) {
    return std::vector<std::string>(names->views.begin(), names->views.end());
  }
  auto file = (*version)->Parse(path, Extent::kWhole);
  if (!file) return std::unexpected(file.error());
  (*version)->SetNames((*file)->names);
  return std::vector<std::string>((*file)->names.begin(), (*file)->names.end());
}

core::Result<std::optional<std::map<std::string, std::string>>> GetTOMLTable(
    const std::filesystem::path& path, std::string_view name) {
  const auto version = TOMLVersionOf(path);
  if (!version) return std::unexpected(version.error());
  if (!*version) return std::nullopt;
  if (auto remembered = (*version)->GetTable(name)) return std::move(*remembered);
  auto file = (*version)->Parse(path, Extent::kWhole);
  if (!file) return std::unexpected(file.error());
  const auto& tables = (*file)->tables;
  const auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const TOMLTableSpan& t) { return t.name == name; });
  if (it == tables.end()) {
    (*version)->SetTable(name, std::nullopt);
    return std::nullopt;
  }
  if (it->array) return std::unexpected(core::Errorf("%s: %w", path, TOMLArrayTableError(*it)));
  StringMap table;
  for (const TOMLKeySpan& k : it->keys) {
    if (k.scalar) table.insert_or_assign(k.name, k.value);
  }
  (*version)->SetTable(name, table);
  return table;
}

std::pair<std::string, bool> GetTOMLTop(const std::filesystem::path& path, std::string_view key) {
  const auto version = TOMLVersionOf(path);
  if (!version || !*version) return {"", false};
  if (auto remembered = (*version)->GetTop(key)) return {remembered->v, remembered->ok};
  TOMLVersion::Top answer;
  if (auto file = (*version)->Parse(path, Extent::kRoot)) {
    answer = TopOfRoot(**file, key);
  } else if (auto bytes = (*version)->Bytes(path)) {
    answer = TopByLineScan(**bytes, key);
  } else {
    return {"", false};
  }
  (*version)->SetTop(key, answer);
  return {answer.v, answer.ok};
}

core::Status TOMLReadable(const std::filesystem::path& path) {
  auto version = TOMLVersionOf(path);
  if (!version) return std::unexpected(version.error());
  return core::Ok();
}

}  // namespace quorvex::edit
