// The systemd user environment: "NAME=value" assignments in the "*.conf" files of one folder,
// read as systemd's own reader does: comments ("#" or ";") and blank lines; a value unquoted
// (ending at trailing blanks, a backslash escaping the next character and a backslash at the end
// of a line continuing the value on the next), in single quotes (taken as written) or in double
// quotes (backslash escapes of " \ ` $ and line continuations); parts may follow each other. A
// "\r" ends a line as "\n" does, so a backslash before "\r\n" continues nothing.
#include <algorithm>
#include <optional>

#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "envvars/envvars.h"
#include "platform/fs.h"

namespace quorvex::envvars {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNewline = "\n\r";
constexpr std::string_view kWhitespace = " \t\n\r";
constexpr std::string_view kComments = "#;";
// What a backslash escapes inside double quotes; before anything else it stays.
constexpr std::string_view kQuotedEscapes = "\"\\`$";

bool In(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

bool NameChar(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (!first && c >= '0' && c <= '9');
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!NameChar(name[i], i == 0)) return false;
  }
  return true;
}

struct Assignment {
  std::string name;
  std::string value;
};

// One record of a file: an assignment, possibly over several lines, a comment, or a line that
// assigns nothing. Its bytes run from the start of its first line to the end of the line end
// that closes it.
struct Record {
  std::size_t start = 0;
  std::size_t content = 0;  // where its line end begins (the end of the file when it has none)
  std::size_t end = 0;
  std::optional<Assignment> assignment;
};

// The records of a file's text, in order.
std::vector<Record> ParseRecords(std::string_view data) {
  enum class State {
    kPreKey,
    kKey,
    kPreValue,
    kValue,
    kValueEscape,
    kSingle,
    kDouble,
    kDoubleEscape,
    kComment,
    kCommentEscape,
  };
  std::vector<Record> records;
  State state = State::kPreKey;
  std::size_t lineStart = 0;
  Record record;
  std::string key, value;
  std::size_t keyBlanks = std::string::npos, valueBlanks = std::string::npos;
  // Closes the record at the line end at `at`; an assignment keeps its name and value.
  const auto close = [&](std::size_t at, bool assigns) {
    record.content = at;
    record.end = at;
    if (at < data.size()) record.end = data.substr(at, 2) == "\r\n" ? at + 2 : at + 1;
    // A "\r" escaped away before the "\n" that closes is still the line's end, "\r\n".
    if (at > record.start && data.substr(at - 1, 2) == "\r\n") record.content = at - 1;
    if (assigns) {
      if (keyBlanks != std::string::npos) key.resize(keyBlanks);
      record.assignment = Assignment{key, value};
    }
    records.push_back(std::move(record));
    record = {};
    lineStart = at + 1;
    state = State::kPreKey;
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    switch (state) {
      case State::kPreKey:
        if (In(kComments, c) || !In(kWhitespace, c)) {
          record.start = lineStart;
          state = In(kComments, c) ? State::kComment : State::kKey;
          key.assign(1, c);
          keyBlanks = std::string::npos;
        } else if (In(kNewline, c)) {
          lineStart = i + 1;
        }
        break;
      case State::kKey:
        if (In(kNewline, c)) {
          close(i, false);
        } else if (c == '=') {
          state = State::kPreValue;
          value.clear();
          valueBlanks = std::string::npos;
        } else {
          if (!In(kWhitespace, c)) {
            keyBlanks = std::string::npos;
          } else if (keyBlanks == std::string::npos) {
            keyBlanks = key.size();
          }
          key += c;
        }
        break;
      case State::kPreValue:
        if (In(kNewline, c)) {
          close(i, true);
        } else if (c == '\'') {
          state = State::kSingle;
        } else if (c == '"') {
          state = State::kDouble;
        } else if (c == '\\') {
          state = State::kValueEscape;
        } else if (!In(kWhitespace, c)) {
          state = State::kValue;
          value += c;
        }
        break;
      case State::kValue:
        if (In(kNewline, c)) {
          if (valueBlanks != std::string::npos) value.resize(valueBlanks);
          close(i, true);
        } else if (c == '\\') {
          state = State::kValueEscape;
          valueBlanks = std::string::npos;
        } else {
          if (!In(kWhitespace, c)) {
            valueBlanks = std::string::npos;
          } else if (valueBlanks == std::string::npos) {
            valueBlanks = value.size();
          }
          value += c;
        }
        break;
      case State::kValueEscape:
        state = State::kValue;
        if (!In(kNewline, c)) value += c;  // an escaped line end continues the value
        break;
      case State::kSingle:
        if (c == '\'') {
          state = State::kPreValue;
        } else {
          value += c;
        }
        break;
      case State::kDouble:
        if (c == '"') {
          state = State::kPreValue;
        } else if (c == '\\') {
          state = State::kDoubleEscape;
        } else {
          value += c;
        }
        break;
      case State::kDoubleEscape:
        state = State::kDouble;
        if (In(kQuotedEscapes, c)) {
          value += c;
        } else if (c != '\n') {
          value += '\\';
          value += c;
        }
        break;
      case State::kComment:
        if (c == '\\') {
          state = State::kCommentEscape;
        } else if (In(kNewline, c)) {
          close(i, false);
        }
        break;
      case State::kCommentEscape:
        // As systemd 252 reads it: the escaped character, a line end too, stays in the comment.
        state = State::kComment;
        break;
    }
  }
  switch (state) {
    case State::kPreKey:
      break;
    case State::kValue:
      if (valueBlanks != std::string::npos) value.resize(valueBlanks);
      close(data.size(), true);
      break;
    case State::kPreValue:
    case State::kValueEscape:
    case State::kSingle:
    case State::kDouble:
    case State::kDoubleEscape:
      close(data.size(), true);
      break;
    case State::kKey:
    case State::kComment:
    case State::kCommentEscape:
      close(data.size(), false);
      break;
  }
  return records;
}

// The 1-based line at which `offset` lies.
int LineOf(std::string_view data, std::size_t offset) {
  return 1 + static_cast<int>(std::count(data.begin(),
                                         data.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The assignment a record makes of a valid name, as systemd's generator takes it.
const Assignment* Assigned(const Record& r) {
  return r.assignment && ValidName(r.assignment->name) ? &*r.assignment : nullptr;
}

bool PlainValueChar(char c) {
  return NameChar(c, false) || std::string_view("-./:@%+,~^${}").find(c) != std::string_view::npos;
}

// The value as the file's grammar reads it back unchanged. A "$" stays as it is: the value is
// what the user's line held before the session expands references in it, and a line that
// meant "${HOME}" wrote it so.
std::string QuoteValue(std::string_view value) {
  if (!value.empty() && std::all_of(value.begin(), value.end(), PlainValueChar)) {
    return std::string(value);
  }
  std::string out = "\"";
  for (char c : value) {
    if (c != '$' && In(kQuotedEscapes, c)) out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string_view WithoutLineEnd(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (!text.empty() && In(kNewline, text.back())) return text.substr(0, text.size() - 1);
  return text;
}

// Whether `text` is one record, with the line end that closes it, that assigns `value` to
// `name`.
bool AssignsAlone(std::string_view text, std::string_view name, std::string_view value) {
  const std::vector<Record> records = ParseRecords(text);
  if (records.size() != 1 || records[0].start != 0 || records[0].end != text.size()) return false;
  const Assignment* a = Assigned(records[0]);
  return a && a->name == name && a->value == value;
}

// The line end that the text's lines use: that of its first line, else "\n".
std::string_view LineEnd(std::string_view data) {
  const std::size_t nl = data.find('\n');
  return nl != std::string_view::npos && nl > 0 && data[nl - 1] == '\r' ? "\r\n" : "\n";
}

class DirectoryStore final : public UserEnvironment {
 public:
  explicit DirectoryStore(fs::path dir) : dir_(std::move(dir)) {}

  std::vector<Var> List() const override {
    if (!Usable()) return {};
    auto entries = platform::Fs().ReadDir(dir_);
    if (!entries) return {};
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : *entries) {
      if (entry.name.ends_with(".conf")) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    std::vector<Var> vars;
    for (const std::string& name : names) AppendFile(dir_ / core::PathFromUtf8(name), vars);
    return vars;
  }

  core::Status Delete(const Var& var) override {
    const std::optional<fs::path> path = Owned(var.Where);
    if (!path) return core::Ok();
    auto data = ReadExisting(*path);
    if (!data) return std::unexpected(data.error());
    if (!*data) return core::Ok();
    std::string text = std::move(**data);
    const std::vector<Record> records = ParseRecords(text);
    const Record* at = Find(text, records, var);
    if (!at) return core::Ok();
    std::size_t start = at->start;
    // Removing the last record also removes the line end before it only when that record had
    // none, so the file keeps ending the way it did.
    if (at->end == at->content && start > 0) {
      --start;
      if (text[start] == '\n' && start > 0 && text[start - 1] == '\r') --start;
    }
    text.erase(start, at->end - start);
    return edit::WriteAtomic(*path, text);
  }

  core::Status Set(const Var& var) override {
    const std::optional<fs::path> path = Owned(var.Where);
    if (!path) return std::unexpected(core::Errorf("不是用户环境变量的位置：%s", var.Where));
    auto data = ReadExisting(*path);
    if (!data) return std::unexpected(data.error());
    std::string text = data->value_or("");
    const std::vector<Record> records = ParseRecords(text);
    const std::string line = Written(var);
    const std::string_view body = WithoutLineEnd(line);
    const std::string_view end = LineEnd(text);
    if (const Record* at = FindName(records, var.Name)) {
      text.replace(at->start, at->content - at->start, body);
    } else {
      std::size_t offset = LineStart(text, var.Line);
      // Never inside a record that goes on over several lines.
      for (const Record& r : records) {
        if (r.start < offset && offset < r.end) offset = r.end;
      }
      std::string added = body.size() < line.size() ? line : line + std::string(end);
      if (offset == text.size() && !text.empty() && !In(kNewline, text.back())) {
        added.insert(0, end);
      }
      text.insert(offset, added);
    }
    // A comment continued by a backslash at the end of the file would swallow what follows.
    if (!Assigns(text, var)) {
      return std::unexpected(core::Errorf("无法在 %s 中写回环境变量 %s", var.Where, var.Name));
    }
    if (auto made = platform::Fs().MkdirAll(dir_, 0700); !made) return made;
    return edit::WriteAtomic(*path, text, {.newFileMode = 0600});
  }

  // The user's own line as it was listed; one made from the name and value where there is none
  // (a backup made before lines were kept) or it no longer says the same.
  std::string Written(const Var& var) const override {
    if (AssignsAlone(var.Text, var.Name, var.Value)) return var.Text;
    return var.Name + "=" + QuoteValue(var.Value);
  }

  void Announce() override {}

 private:
  bool Usable() const { return !dir_.empty() && dir_.is_absolute(); }

  // The file `where` names when it is one of this folder's "*.conf" files: no other file is
  // ever edited, whatever a caller passes.
  std::optional<fs::path> Owned(std::string_view where) const {
    if (!Usable()) return std::nullopt;
    const fs::path path = core::PathFromUtf8(where);
    if (path.parent_path() != dir_ || !core::Utf8(path.filename()).ends_with(".conf")) {
      return std::nullopt;
    }
    return path;
  }

  static core::Result<std::optional<std::string>> ReadExisting(const fs::path& path) {
    auto data = platform::Fs().ReadFile(path);
    if (data) return std::optional<std::string>(std::move(*data));
    if (platform::IsNotFound(data.error())) return std::optional<std::string>();
    return std::unexpected(data.error());
  }

  static void AppendFile(const fs::path& path, std::vector<Var>& vars) {
    auto info = platform::Fs().Stat(path);
    if (!info || !info->IsRegular()) return;
    auto data = platform::Fs().ReadFile(path);
    if (!data) return;
    for (const Record& r : ParseRecords(*data)) {
      const Assignment* a = Assigned(r);
      if (!a) continue;
      vars.push_back({.Name = a->name,
                      .Value = a->value,
                      .Where = core::Utf8(path),
                      .Line = LineOf(*data, r.start),
                      .Text = data->substr(r.start, r.end - r.start)});
    }
  }

  // The listed record when it still assigns the variable, else another assigning the same
  // value to it; nothing when the file no longer has it.
  static const Record* Find(std::string_view data, const std::vector<Record>& records,
                            const Var& var) {
    const Record* sameValue = nullptr;
    for (const Record& r : records) {
      const Assignment* a = Assigned(r);
      if (!a || a->name != var.Name) continue;
      if (LineOf(data, r.start) == var.Line) return &r;
      if (!sameValue && a->value == var.Value) sameValue = &r;
    }
    return sameValue;
  }

  static const Record* FindName(const std::vector<Record>& records, std::string_view name) {
    for (const Record& r : records) {
      if (const Assignment* a = Assigned(r); a && a->name == name) return &r;
    }
    return nullptr;
  }

  static bool Assigns(std::string_view data, const Var& var) {
    const std::vector<Record> records = ParseRecords(data);
    const Record* r = FindName(records, var.Name);
    return r && r->assignment->value == var.Value;
  }

  // Where line `line` (from 1) starts; the end of the text when it has fewer lines.
  static std::size_t LineStart(std::string_view data, int line) {
    std::size_t offset = 0;
    for (int n = 1; n < line; ++n) {
      const std::size_t nl = data.find('\n', offset);
      if (nl == std::string_view::npos) return data.size();
      offset = nl + 1;
    }
    return line > 0 ? offset : data.size();
  }

  const fs::path dir_;
};

}  // namespace

std::unique_ptr<UserEnvironment> DirectoryEnvironment(fs::path dir) {
  return std::make_unique<DirectoryStore>(std::move(dir));
}

}  // namespace quorvex::envvars
