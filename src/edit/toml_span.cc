#include "edit/toml_span.h"

#include <algorithm>
#include <optional>

#include "core/format.h"
#include "edit/toml.h"
#include "edit/toml_reader.h"

namespace quorvex::edit {
namespace {

// The lines of a text as SplitTOMLLines splits it, each found where it is asked for, near the
// line the reader last said where it starts. A build of one table of a large file looks at few
// of its lines: a list of them all would cost it more memory, all of it fresh in a first edit,
// than the read itself.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}

  // Line `line` starts at `start`, as the reader found.
  void At(std::size_t line, std::size_t start) {
    line_ = static_cast<int>(line);
    start_ = start;
  }
  std::string_view Line(int line) {
    Seek(line);
    const std::size_t end = text_.find('\n', start_);
    return text_.substr(start_, end == std::string_view::npos ? end : end - start_);
  }

 private:
  void Seek(int line) {
    while (line_ < line) {
      start_ = text_.find('\n', start_) + 1;
      ++line_;
    }
    while (line_ > line) {
      --line_;
      // A line after the first starts after a line feed, the line before it after another.
      start_ = line_ == 0 ? 0 : text_.rfind('\n', start_ - 2) + 1;
    }
  }

  std::string_view text_;
  int line_ = 0;
  std::size_t start_ = 0;  // of line_
};

// Which tables a build makes besides the root: all of them, the first one of a name, or none;
// and whether the text after them must still read.
struct Wanted {
  bool all = true;
  std::optional<std::string_view> only;
  bool restChecked = true;

  static Wanted All() { return {}; }
  static Wanted Named(std::string_view name) { return {false, name}; }
  static Wanted RootOnly() { return {false, std::nullopt}; }
  static Wanted RootAlone() { return {false, std::nullopt, false}; }
};

// A table's `to` while the build has not found its end: the text's end, whose line the
// reader tells last.
constexpr int kToTheEnd = -1;

class SpanBuilder {
 public:
  SpanBuilder(std::string_view text, Wanted wanted) : text_(text), lines_(text), wanted_(wanted) {
    file_.root.to = kToTheEnd;
  }

  core::Status Add(const TOMLExpression& e) {
    if (!Current() && Passing(e)) return core::Ok();
    lines_.At(e.line, e.lineStart);
    const int line = static_cast<int>(e.line);
    const int column = static_cast<int>(e.offset - e.lineStart) + 1;
    if (auto s = CloseOpenKey(line); !s) return s;
    switch (e.kind) {
      case TOMLExpressionKind::kComment:
        break;
      case TOMLExpressionKind::kTable:
      case TOMLExpressionKind::kArrayTable:
        AddTable(e, line, column);
        break;
      case TOMLExpressionKind::kKeyValue:
        AddKey(e, line, column);
        break;
    }
    return core::Ok();
  }

  // Whether the build is complete whatever follows: a lean build's tables are all closed.
  bool Done() const { return !wanted_.all && !open_ && (!wanted_.only || !file_.tables.empty()); }

  // `lines`, the text's number of lines.
  core::Result<TOMLFile> Finish(std::size_t lines) {
    const int count = static_cast<int>(lines);
    if (auto s = CloseOpenKey(count); !s) return std::unexpected(s.error());
    if (file_.root.to == kToTheEnd) file_.root.to = count;
    if (!file_.tables.empty() && file_.tables.back().to == kToTheEnd) {
      file_.tables.back().to = count;
    }
    return std::move(file_);
  }

 private:
  std::string_view Line(int line) { return lines_.Line(line); }
  // The table that keys go to now; none while a lean build passes other tables.
  TOMLTableSpan* Current() { return open_; }

  void AddTable(const TOMLExpression& e, int line, int column) {
    if (TOMLTableSpan* open = Current()) open->to = line;
    open_ = nullptr;
    if (!wanted_.all && Passing(e)) return;
    TOMLTableSpan& t = file_.tables.emplace_back();
    open_ = &t;
    t.from = line;
    t.to = kToTheEnd;
    t.column = column;
    t.array = e.kind == TOMLExpressionKind::kArrayTable;
    for (const TOMLKeyPart& part : e.key) {
      if (&part != &e.key.front()) t.name += '.';
      t.name += part.source;
    }
  }

  void AddKey(const TOMLExpression& e, int line, int column) {
    if (!Current()) return;
    TOMLKeySpan& k = Current()->keys.emplace_back();
    k.from = line;
    k.column = column;
    k.name = TOMLKeyName(e.key);
    k.prefix = text_.substr(e.lineStart, e.valueOffset - e.lineStart);
    k.value = e.value;
    k.scalar = e.scalar;
    if (e.comment != std::string_view::npos) {
      k.comment = static_cast<int>(e.comment - e.lastLineStart);
    }
  }

  // The open key of the current table ends at line n, less the blank lines before it.
  core::Status CloseOpenKey(int n) {
    if (!Current()) return core::Ok();
    TOMLTableSpan& t = *Current();
    if (t.keys.empty() || t.keys.back().to != -1) return core::Ok();
    TOMLKeySpan& k = t.keys.back();
    k.to = n;
    while (k.to > k.from + 1 && IsBlankLine(Line(k.to - 1))) --k.to;
    if (k.to <= k.from) {
      return std::unexpected(core::Errorf(
          "line %d, column %d: cannot locate the end of the TOML value", k.from + 1, k.column));
    }
    const std::string_view last = Line(k.to - 1);
    std::size_t end = k.comment >= 0 ? std::min<std::size_t>(k.comment, last.size()) : last.size();
    while (end > 0 && (last[end - 1] == ' ' || last[end - 1] == '\t' || last[end - 1] == '\r')) {
      --end;
    }
    k.suffix = last.substr(end);
    const auto textStart =
        static_cast<std::size_t>(k.prefix.data() - text_.data()) + k.prefix.size();
    const auto textEnd = static_cast<std::size_t>(last.data() - text_.data()) + end;
    k.text =
        textEnd > textStart ? text_.substr(textStart, textEnd - textStart) : std::string_view();
    return core::Ok();
  }

  // A lean build passes everything outside the root and its table but the header it looks
  // for.
  bool Passing(const TOMLExpression& e) const {
    const bool header =
        e.kind == TOMLExpressionKind::kTable || e.kind == TOMLExpressionKind::kArrayTable;
    return !header || !wanted_.only || !file_.tables.empty() ||
           !TOMLHeaderNamed(e.key, *wanted_.only);
  }

  std::string_view text_;
  TextLines lines_;
  Wanted wanted_;
  TOMLFile file_;
  TOMLTableSpan* open_ = &file_.root;
};

// The text that `lines` are views of when they are one text's lines in order; none else.
std::optional<std::string_view> Contiguous(std::span<const std::string_view> lines) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].data() != lines[i - 1].data() + lines[i - 1].size() + 1) return std::nullopt;
  }
  const char* begin = lines.front().data();
  return std::string_view(begin, lines.back().data() + lines.back().size() - begin);
}

// Parses `text`; the file's spans view it and own `source`.
core::Result<TOMLFile> ParseText(std::string_view text, Wanted wanted, const TOMLVisitor& also,
                                 std::shared_ptr<const std::string> source = nullptr) {
  SpanBuilder builder(text, wanted);
  auto read = ReadTOML(text, [&](const TOMLExpression& e) -> core::Status {
    if (also) {
      if (auto s = also(e); !s) return s;
    }
    if (auto s = builder.Add(e); !s) return s;
    // The rest must still read, but only its syntax is left to check; or it is not read.
    if (!also && builder.Done()) {
      return std::unexpected(wanted.restChecked ? ErrTOMLEnough : ErrTOMLStop);
    }
    return core::Ok();
  });
  if (!read) return std::unexpected(TOMLParseError(text, read.error()));
  auto file = builder.Finish(*read);
  if (file) file->storage = std::move(source);
  return file;
}

// Parses the lines in place when they are one text, else joined into a text the file owns.
core::Result<TOMLFile> ParseLines(std::span<const std::string_view> lines, Wanted wanted,
                                  const TOMLVisitor& also = {}) {
  if (std::optional<std::string_view> text = Contiguous(lines)) {
    return ParseText(*text, wanted, also);
  }
  auto source = std::make_shared<const std::string>(JoinTOMLLines(lines));
  return ParseText(*source, wanted, also, source);
}

// The lookup of the first table of the file named `name`, which must be no array table.
core::Result<TOMLTableLookup> FirstTableNamed(core::Result<TOMLFile> file) {
  if (!file) return std::unexpected(file.error());
  TOMLTableLookup found{std::move(*file), -1};
  if (found.file.tables.empty()) return found;
  if (found.file.tables.front().array) {
    return std::unexpected(TOMLArrayTableError(found.file.tables.front()));
  }
  found.index = 0;
  return found;
}

bool IsBareKey(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

bool TOMLHeaderNamed(std::span<const TOMLKeyPart> key, std::string_view name) {
  for (const TOMLKeyPart& part : key) {
    if (&part != &key.front()) {
      if (!name.starts_with('.')) return false;
      name.remove_prefix(1);
    }
    // The first byte tells most names apart: a large file's every header is compared.
    const std::string_view source = part.source;
    if (!source.empty() && (name.empty() || name.front() != source.front())) return false;
    if (!name.starts_with(source)) return false;
    name.remove_prefix(source.size());
  }
  return name.empty();
}

std::string TOMLKeyName(std::span<const TOMLKeyPart> parts) {
  std::string name;
  for (const TOMLKeyPart& part : parts) {
    if (&part != &parts.front()) name += '.';
    if (IsBareKey(part.decoded)) {
      name += part.decoded;
    } else {
      name += TOMLString(part.decoded);
    }
  }
  return name;
}

std::string TOMLKeyNameOf(std::string_view written) {
  std::string name;
  const std::string line = std::string(written) + " = 0";
  auto read = ReadTOML(line, [&](const TOMLExpression& e) {
    if (e.kind == TOMLExpressionKind::kKeyValue && name.empty()) name = TOMLKeyName(e.key);
    return core::Ok();
  });
  return read && !name.empty() ? name : std::string(written);
}

std::string JoinTOMLLines(std::span<const std::string_view> lines) {
  std::size_t size = lines.size();
  for (std::string_view line : lines) size += line.size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::vector<std::string_view> SplitTOMLLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // About as many as there are: counting them first would read the whole text once more.
  lines.reserve(text.size() / 16 + 1);
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

core::Result<TOMLFile> ParseTOMLSource(std::string_view text) {
  return ParseText(text, Wanted::All(), {});
}

core::Result<TOMLFile> ParseTOMLFile(std::span<const std::string_view> lines,
                                     const TOMLVisitor& also) {
  return ParseLines(lines, Wanted::All(), also);
}

core::Result<TOMLTableLookup> ParseTOMLTable(std::span<const std::string_view> lines,
                                             std::string_view name, const TOMLVisitor& also) {
  auto file = ParseTOMLFile(lines, also);
  if (!file) return std::unexpected(file.error());
  TOMLTableLookup found{std::move(*file), -1};
  const auto& tables = found.file.tables;
  const auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const TOMLTableSpan& t) { return t.name == name; });
  if (it == tables.end()) return found;
  if (it->array) return std::unexpected(TOMLArrayTableError(*it));
  found.index = static_cast<int>(it - tables.begin());
  return found;
}

core::Result<TOMLTableLookup> FindTOMLTable(std::span<const std::string_view> lines,
                                            std::string_view name, const TOMLVisitor& also) {
  return FirstTableNamed(ParseLines(lines, Wanted::Named(name), also));
}

core::Result<TOMLTableLookup> FindTOMLTableInText(std::string_view text, std::string_view name,
                                                  const TOMLVisitor& also) {
  return FirstTableNamed(ParseText(text, Wanted::Named(name), also));
}

core::Result<TOMLFile> ParseTOMLRoot(std::string_view text, const TOMLVisitor& also) {
  return ParseText(text, Wanted::RootOnly(), also);
}

core::Result<TOMLFile> ParseTOMLRootAlone(std::string_view text) {
  return ParseText(text, Wanted::RootAlone(), {});
}

core::Error TOMLParseError(std::string_view text, const core::Error& err) {
  const TOMLSyntaxError* at = err.As<TOMLSyntaxError>();
  if (!at) return err;
  const std::size_t offset = at->length == 0 ? text.size() : at->offset;
  const std::string_view before = text.substr(0, offset);
  const auto line = std::count(before.begin(), before.end(), '\n') + 1;
  const std::size_t lastNewline = before.rfind('\n');
  const std::size_t column =
      offset - (lastNewline == std::string_view::npos ? 0 : lastNewline + 1) + 1;
  return core::Errorf("line %d, column %d: %w", line, column, err);
}

core::Error TOMLArrayTableError(const TOMLTableSpan& table) {
  return core::Errorf("line %d, column %d: %q is an array table, expected an ordinary table",
                      table.from + 1, table.column, table.name);
}

}  // namespace quorvex::edit
