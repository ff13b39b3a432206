// The systemd user environment: "NAME=value" lines in the "*.conf" files of one folder, with
// comments ("#" or ";") and blank lines. A value may be written in double quotes (backslash
// escapes) or single quotes (taken as written); an unquoted value ends at trailing blanks.
#include <algorithm>
#include <optional>

#include "core/format.h"
#include "edit/file.h"
#include "envvars/envvars.h"
#include "platform/fs.h"

namespace quorvex::envvars {

namespace {

namespace fs = std::filesystem;

struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view data) {
  std::vector<Line> lines;
  while (!data.empty()) {
    const std::size_t nl = data.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back({data, {}});
      break;
    }
    const bool crlf = nl > 0 && data[nl - 1] == '\r';
    lines.push_back(
        {data.substr(0, crlf ? nl - 1 : nl), data.substr(crlf ? nl - 1 : nl, crlf ? 2 : 1)});
    data.remove_prefix(nl + 1);
  }
  return lines;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool NameChar(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (!first && c >= '0' && c <= '9');
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string UnquoteDouble(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      out += body[++i];
      continue;
    }
    out += body[i];
  }
  return out;
}

// The value text after "=": quoted forms unquoted, a stray quote taken as written.
std::string ParseValue(std::string_view raw) {
  raw = SkipBlanks(raw);
  if (raw.size() >= 2 && raw.front() == '\'') {
    const std::size_t close = raw.find('\'', 1);
    if (close != std::string_view::npos) return std::string(raw.substr(1, close - 1));
  }
  if (raw.size() >= 2 && raw.front() == '"') {
    for (std::size_t i = 1; i < raw.size(); ++i) {
      if (raw[i] == '\\') {
        ++i;
      } else if (raw[i] == '"') {
        return UnquoteDouble(raw.substr(1, i - 1));
      }
    }
  }
  while (!raw.empty() && (Blank(raw.back()) || raw.back() == '\r')) raw.remove_suffix(1);
  return std::string(raw);
}

struct Assignment {
  std::string name;
  std::string value;
};

std::optional<Assignment> ParseAssignment(std::string_view line) {
  line = SkipBlanks(line);
  if (line.empty() || line.front() == '#' || line.front() == ';') return std::nullopt;
  std::size_t end = 0;
  while (end < line.size() && NameChar(line[end], end == 0)) ++end;
  if (end == 0) return std::nullopt;
  std::string_view rest = SkipBlanks(line.substr(end));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  return Assignment{std::string(line.substr(0, end)), ParseValue(rest.substr(1))};
}

bool PlainValueChar(char c) {
  return NameChar(c, false) || std::string_view("-./:@%+,~^").find(c) != std::string_view::npos;
}

// The value as the file's grammar reads it back unchanged.
std::string QuoteValue(std::string_view value) {
  if (!value.empty() && std::all_of(value.begin(), value.end(), PlainValueChar)) {
    return std::string(value);
  }
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) {
    out.append(line.text);
    out.append(line.end);
  }
  return out;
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
    for (const std::string& name : names) AppendFile(dir_ / name, vars);
    return vars;
  }

  core::Status Delete(const Var& var) override {
    const std::optional<fs::path> path = Owned(var.Where);
    if (!path) return core::Ok();
    auto data = ReadExisting(*path);
    if (!data) return std::unexpected(data.error());
    if (!*data) return core::Ok();
    std::vector<Line> lines = SplitLines(**data);
    const std::optional<std::size_t> at = Find(lines, var);
    if (!at) return core::Ok();
    // Removing the last line also removes the line end before it only when that line had
    // none, so the file keeps ending the way it did.
    if (lines[*at].end.empty() && *at > 0) lines[*at - 1].end = {};
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return edit::WriteAtomic(*path, Join(lines));
  }

  core::Status Set(const Var& var) override {
    const std::optional<fs::path> path = Owned(var.Where);
    if (!path) return std::unexpected(core::Errorf("不是用户环境变量的位置：%s", var.Where));
    auto data = ReadExisting(*path);
    if (!data) return std::unexpected(data.error());
    const std::string current = data->value_or("");
    std::vector<Line> lines = SplitLines(current);
    const std::string text = var.Name + "=" + QuoteValue(var.Value);
    const std::string_view end =
        lines.empty() || lines.front().end.empty() ? "\n" : lines.front().end;
    if (auto at = FindName(lines, var.Name)) {
      lines[*at].text = text;
    } else {
      if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
      const std::size_t index =
          var.Line > 0 ? std::min<std::size_t>(static_cast<std::size_t>(var.Line - 1), lines.size())
                       : lines.size();
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), Line{text, end});
    }
    if (auto made = platform::Fs().MkdirAll(dir_, 0700); !made) return made;
    return edit::WriteAtomic(*path, Join(lines), {.newFileMode = 0600});
  }

  void Announce() override {}

 private:
  bool Usable() const { return !dir_.empty() && dir_.is_absolute(); }

  // The file `where` names when it is one of this folder's "*.conf" files: no other file is
  // ever edited, whatever a caller passes.
  std::optional<fs::path> Owned(std::string_view where) const {
    if (!Usable()) return std::nullopt;
    const fs::path path(where);
    if (path.parent_path() != dir_ || !path.filename().string().ends_with(".conf")) {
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
    int number = 0;
    for (const Line& line : SplitLines(*data)) {
      ++number;
      auto assignment = ParseAssignment(line.text);
      if (!assignment) continue;
      vars.push_back({.Name = std::move(assignment->name),
                      .Value = std::move(assignment->value),
                      .Where = path.string(),
                      .Line = number});
    }
  }

  // The listed line when it still assigns the variable, else another line assigning the same
  // value to it; nothing when the file no longer has it.
  static std::optional<std::size_t> Find(const std::vector<Line>& lines, const Var& var) {
    auto assigns = [&](std::size_t i, bool sameValue) {
      auto a = ParseAssignment(lines[i].text);
      return a && a->name == var.Name && (!sameValue || a->value == var.Value);
    };
    if (var.Line > 0 && static_cast<std::size_t>(var.Line) <= lines.size() &&
        assigns(static_cast<std::size_t>(var.Line - 1), false)) {
      return static_cast<std::size_t>(var.Line - 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (assigns(i, true)) return i;
    }
    return std::nullopt;
  }

  static std::optional<std::size_t> FindName(const std::vector<Line>& lines,
                                             std::string_view name) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto a = ParseAssignment(lines[i].text);
      if (a && a->name == name) return i;
    }
    return std::nullopt;
  }

  const fs::path dir_;
};

}  // namespace

std::unique_ptr<UserEnvironment> DirectoryEnvironment(fs::path dir) {
  return std::make_unique<DirectoryStore>(std::move(dir));
}

}  // namespace quorvex::envvars
