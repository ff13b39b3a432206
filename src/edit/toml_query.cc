// The TOML queries and their memo. A query first asks the memo of answers of the file's current
// version, then the memoized parse; both live in the read cache, so a changed file is never
// answered from an older version. Idle timers drop the parses after 60 s and the remembered
// table-name lists after 300 s without use, since a configuration is read in bursts and big
// files would otherwise stay in memory for the life of the program.
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>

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

constexpr std::string_view kFileKind = "toml file";
// The root alone: the top-level keys are most asked, and a file of thousands of tables costs
// far less to read for them than to build every table's spans.
constexpr std::string_view kRootKind = "toml root";
constexpr std::string_view kAnswersKind = "toml answers";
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

class TOMLAnswers;

// The process-wide timer state of the memo.
class MemoState : public std::enable_shared_from_this<MemoState> {
 public:
  explicit MemoState(core::Clock& clock) : clock_(clock) {}

  void ParseUsed() { Used(parse_); }
  // Called with the holder's own mutex held; takes the holders' mutex inside it.
  void NamesUsed(const std::weak_ptr<TOMLAnswers>& holder, bool newHolder) {
    if (newHolder) {
      std::lock_guard lock(holdersMu_);
      holders_.push_back(holder);
    }
    Used(names_);
  }

 private:
  struct Idle {
    core::Duration idle;
    std::atomic<std::int64_t> lastUse{0};
    std::atomic<bool> armed{false};
  };

  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now().time_since_epoch())
        .count();
  }
  core::Duration SinceLastUse(const Idle& t) const {
    return std::chrono::nanoseconds(Now() - t.lastUse.load());
  }

  void Used(Idle& t) {
    t.lastUse.store(Now());
    ArmOnce(t);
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
    if (&t == &parse_) {
      filememo::DropKind(kFileKind);
      filememo::DropKind(kRootKind);
    } else {
      DropNames();
    }
    // A use that came while dropping must not be left without a timer.
    if (SinceLastUse(t) < t.idle) ArmOnce(t);
  }

  void DropNames();

  core::Clock& clock_;
  Idle parse_{kParseIdle};
  Idle names_{kNamesIdle};
  std::mutex holdersMu_;
  std::vector<std::weak_ptr<TOMLAnswers>> holders_;
};

std::mutex stateMu;
std::shared_ptr<MemoState> currentState;

std::shared_ptr<MemoState> State() {
  std::lock_guard lock(stateMu);
  if (!currentState) currentState = std::make_shared<MemoState>(core::SystemClock());
  return currentState;
}

// The remembered answers of one version of one file.
class TOMLAnswers {
 public:
  struct Top {
    std::string v;
    bool ok = false;
  };

  static std::shared_ptr<TOMLAnswers> Make() {
    auto answers = std::make_shared<TOMLAnswers>();
    answers->self_ = answers;
    return answers;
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
    if (haveNames_) NamesUsed();
    return haveNames_ ? names_ : nullptr;
  }
  void SetNames(std::span<const std::string_view> names) {
    auto packed = PackStrings(names);
    std::lock_guard lock(mu_);
    names_ = std::move(packed);
    haveNames_ = true;
    NamesUsed();
  }
  void ClearNames() {
    std::lock_guard lock(mu_);
    names_.reset();
    haveNames_ = false;
    namesHeld_ = false;
  }

 private:
  void NamesUsed() {
    const bool newHolder = !namesHeld_;
    namesHeld_ = true;
    State()->NamesUsed(self_, newHolder);
  }

  std::mutex mu_;
  std::weak_ptr<TOMLAnswers> self_;
  std::map<std::string, Top, std::less<>> top_;
  std::map<std::string, std::optional<StringMap>, std::less<>> tables_;
  std::shared_ptr<const PackedStrings> names_;
  bool haveNames_ = false;
  bool namesHeld_ = false;
};

void MemoState::DropNames() {
  std::vector<std::weak_ptr<TOMLAnswers>> holders;
  {
    std::lock_guard lock(holdersMu_);
    holders.swap(holders_);
  }
  for (const auto& weak : holders) {
    if (auto answers = weak.lock()) answers->ClearNames();
  }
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

// What a memoized parse views instead of the file's bytes, which stay the cache's.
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

using SpanParse = core::Result<TOMLFile> (*)(std::string_view text);

core::Result<TOMLFile> ParseForMemo(const std::filesystem::path& path, std::string_view bytes,
                                    SpanParse parse) {
  parses.fetch_add(1);
  auto file = parse(TrimBOM(bytes));
  if (!file) return std::unexpected(core::Errorf("%s: %w", path, file.error()));
  KeepStrings(*file);
  return file;
}

core::Result<TOMLFile> ParseRoot(std::string_view text) {
  return ParseTOMLRoot(text, CountTOMLLines(text));
}

// The memoized parse of `kind`: every table, or the root alone.
core::Result<std::shared_ptr<const TOMLFile>> MemoParse(const std::filesystem::path& path,
                                                        std::string_view kind, SpanParse parse) {
  static const auto empty = std::make_shared<const TOMLFile>();
  auto file = filememo::Read<TOMLFile>(
      kind, path, [&](std::string_view bytes) { return ParseForMemo(path, bytes, parse); });
  if (!file && platform::IsNotFound(file.error())) return empty;
  State()->ParseUsed();
  return file;
}

core::Result<std::shared_ptr<const TOMLFile>> TOMLFileOf(const std::filesystem::path& path) {
  return MemoParse(path, kFileKind, &ParseTOMLSource);
}

// A parse whose root answers the top-level keys: the whole file's when it is at hand already,
// else the root's alone.
core::Result<std::shared_ptr<const TOMLFile>> TOMLRootOf(const std::filesystem::path& path) {
  if (auto whole = filememo::Peek<TOMLFile>(kFileKind, path); whole && *whole) {
    State()->ParseUsed();
    return *whole;
  }
  return MemoParse(path, kRootKind, &ParseRoot);
}

// The memo of the file's current version; none when the file cannot be read.
std::shared_ptr<TOMLAnswers> TOMLAnswersOf(const std::filesystem::path& path) {
  auto answers = filememo::Read<std::shared_ptr<TOMLAnswers>>(
      kAnswersKind, path, [](std::string_view) -> core::Result<std::shared_ptr<TOMLAnswers>> {
        return TOMLAnswers::Make();
      });
  return answers ? **answers : nullptr;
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

// The top-level key of a file that does not parse, found line by line up to the first header.
std::pair<std::string, bool> TopByLineScan(const std::filesystem::path& path,
                                           std::string_view key) {
  auto read = Read(path);
  if (!read || !*read) return {"", false};
  for (std::string_view line : SplitTOMLLines(**read)) {
    if (kHeaderLine.MatchString(line)) break;
    const std::vector<std::string> m = kKeyValueLine.FindStringSubmatch(line);
    if (m.empty()) continue;
    std::string_view candidate = m[1];
    while (candidate.starts_with('"')) candidate.remove_prefix(1);
    while (candidate.ends_with('"')) candidate.remove_suffix(1);
    if (candidate == key) return {LineScanValue(m[2]), true};
  }
  return {"", false};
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
  const auto answers = TOMLAnswersOf(path);
  if (answers) {
    if (const auto names = answers->GetNames()) {
      return std::vector<std::string>(names->views.begin(), names->views.end());
    }
  }
  auto file = TOMLFileOf(path);
  if (!file) return std::unexpected(file.error());
  if (answers) answers->SetNames((*file)->names);
  return std::vector<std::string>((*file)->names.begin(), (*file)->names.end());
}

core::Result<std::optional<std::map<std::string, std::string>>> GetTOMLTable(
    const std::filesystem::path& path, std::string_view name) {
  const auto answers = TOMLAnswersOf(path);
  if (answers) {
    if (auto remembered = answers->GetTable(name)) return std::move(*remembered);
  }
  auto file = TOMLFileOf(path);
  if (!file) return std::unexpected(file.error());
  const auto& tables = (*file)->tables;
  const auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const TOMLTableSpan& t) { return t.name == name; });
  if (it == tables.end()) {
    if (answers) answers->SetTable(name, std::nullopt);
    return std::nullopt;
  }
  if (it->array) return std::unexpected(core::Errorf("%s: %w", path, TOMLArrayTableError(*it)));
  StringMap table;
  for (const TOMLKeySpan& k : it->keys) {
    if (k.scalar) table.insert_or_assign(k.name, k.value);
  }
  if (answers) answers->SetTable(name, table);
  return table;
}

std::pair<std::string, bool> GetTOMLTop(const std::filesystem::path& path, std::string_view key) {
  const auto answers = TOMLAnswersOf(path);
  if (answers) {
    if (auto remembered = answers->GetTop(key)) return {remembered->v, remembered->ok};
  }
  auto file = TOMLRootOf(path);
  if (!file) return TopByLineScan(path, key);
  TOMLAnswers::Top answer;
  const auto& keys = (*file)->root.keys;
  const std::string name = TOMLKeyNameOf(key);
  const auto it =
      std::find_if(keys.begin(), keys.end(), [&](const TOMLKeySpan& k) { return k.name == name; });
  if (it != keys.end()) answer = {it->scalar ? it->value : std::string(it->text), true};
  if (answers) answers->SetTop(key, answer);
  return {answer.v, answer.ok};
}

}  // namespace quorvex::edit
