#include "edit/json_text.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/format.h"
#include "core/utf8.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/scan.h"
#include "json/skip.h"

namespace quorvex::edit {

const core::Error ErrInvalidJSON("invalid JSON/JSONC");
const core::Error ErrTopNotObject("top level is not a JSON object");
const core::Error ErrEditBreaksJSON("the edit would leave invalid JSON/JSONC; not written");
const core::Error ErrRepeatedMember("the member is named more than once in its object; not edited");

namespace {

bool IsIndent(char c) { return c == ' ' || c == '\t'; }

std::string_view LeadingIndent(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && IsIndent(text[end])) ++end;
  return text.substr(from, end - from);
}

// The matching "}" of the "{" at `open`, counting braces outside strings; kNoPos when the text
// ends first.
std::size_t MatchBrace(std::string_view view, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < view.size(); ++i) {
    const char c = view[i];
    if (c == '"') {
      i = json::SkipString(view, i) - 1;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return kNoPos;
}

// The value wrapped in one-member objects, from the last name outward.
json::Value Nest(const std::vector<std::string_view>& names, std::size_t from,
                 const json::Value& value) {
  json::Value out = value;
  for (std::size_t i = names.size(); i > from; --i) {
    out = json::Object{{json::UnescapeKey(names[i - 1]), std::move(out)}};
  }
  return out;
}

// Inserts the members at the start of the object whose "{" is at or after `start`, as inserting
// them one at a time in the given order would: each goes first, so the last ends up first, and
// every one is followed by a comma but the first given, which has one only when the object had
// members.
core::Result<JSONChange> InsertKeys(
    std::string_view text, std::string_view view, std::size_t start,
    const std::vector<std::pair<std::string, json::Value>>& members) {
  const std::size_t open = view.find('{', start);
  const std::size_t close = open == kNoPos ? kNoPos : MatchBrace(view, open);
  if (close == kNoPos) {
    return std::unexpected(core::Errorf("cannot locate object for %q", members.front().first));
  }
  const bool hasMembers = !IsBlank(view.substr(open + 1, close - open - 1));
  const bool nonEmpty = !IsBlank(text.substr(open + 1, close - open - 1));
  const bool oneLine = text.find('\n') == kNoPos;
  const std::string indent(oneLine ? std::string_view() : LineIndent(text, open));
  const std::string unit = oneLine ? std::string() : IndentUnit(text, open, indent);
  std::vector<std::string> rendered;
  for (const auto& [name, value] : members) {
    auto encoded = oneLine ? json::Encode(value) : json::EncodeIndent(value, indent + unit, unit);
    if (!encoded) return std::unexpected(encoded.error());
    rendered.push_back(oneLine ? json::Quote(name) + ":" + *encoded
                               : indent + unit + json::Quote(name) + ": " + *encoded);
  }
  std::string block;
  for (std::size_t i = rendered.size(); i-- > 0;) {
    const bool comma = i > 0 || hasMembers;
    if (oneLine) {
      block += rendered[i] + (comma ? "," : "");
    } else if (i > 0 || nonEmpty) {
      block += "\n" + rendered[i] + (comma ? "," : "");
    } else {
      // The first member into an empty object on lines: the object is laid out anew.
      return JSONChange{open, close + 1 - open,
                        "{" + block + "\n" + rendered[i] + "\n" + indent + "}"};
    }
  }
  return JSONChange{open + 1, 0, std::move(block)};
}

core::Result<JSONChange> InsertKey(std::string_view text, std::string_view view, std::size_t start,
                                   const std::string& name, const json::Value& value) {
  return InsertKeys(text, view, start, {{name, value}});
}

// The opening quotation mark of the string whose closing one is at `close`.
std::size_t OpeningQuote(std::string_view view, std::size_t close) {
  for (std::size_t i = close; i > 0; --i) {
    if (view[i - 1] != '"') continue;
    std::size_t backslashes = 0;
    while (i - 1 > backslashes && view[i - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return i - 1;
  }
  return kNoPos;
}

// The object the member of `path` belongs to, as an empty "{}" when its last member went and
// only whitespace is left inside; comments inside keep it as it is.
std::string CollapseParent(std::string text, std::string_view path) {
  const std::string view = json::ToJSON(text);
  const std::size_t dot = json::SplitPath(path).back().data() - path.data();
  std::size_t open = view.find_first_not_of(" \t\r\n");
  if (dot > 0) {
    auto parent = json::Query(view, path.substr(0, dot - 1));
    open = parent ? parent->offset : kNoPos;
  }
  if (open == kNoPos || view[open] != '{') return text;
  const std::size_t close = MatchBrace(view, open);
  if (close == kNoPos || !IsBlank(std::string_view(text).substr(open + 1, close - open - 1))) {
    return text;
  }
  return Splice(text, open, close + 1, "{}").Text();
}

// Whether the value written as `raw` (JSONC) is `value`: the same JSON once both are encoded, a
// number kept as written.
bool Holds(std::string_view raw, const json::Value& value) {
  auto now = json::Decode(json::ToJSON(raw));
  if (!now) return false;
  auto had = json::Encode(*now);
  auto next = json::Encode(value);
  return had && next && *had == *next;
}

// An array written on one line, `old`, with `value` in its place on one line too, spaced as it
// was: a blank inside its brackets and after its commas when it had them.
core::Result<std::string> OneLineArray(std::string_view old, const json::Array& items) {
  const std::string_view pad = old.starts_with("[ ") ? " " : "";
  const std::string_view comma = old.find(", ") != kNoPos ? ", " : ",";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto item = json::Encode(items[i]);
    if (!item) return item;
    out.append(i == 0 ? pad : comma).append(*item);
  }
  return out.append(items.empty() ? "" : pad).append("]");
}

// The value to stand in place of `old`, which starts at `pos`: a list written on one line stays
// on one line; anything else is encoded as a new value there is (MarshalAt).
core::Result<std::string> Replacement(std::string_view text, std::size_t pos, std::string_view old,
                                      const json::Value& value) {
  if (!old.starts_with('[') || old.find('\n') != kNoPos) return MarshalAt(text, pos, value);
  // A list of any kind (strings, values) as its elements.
  auto compact = json::Encode(value);
  if (!compact) return compact;
  auto decoded = json::Decode(*compact);
  const json::Array* items = decoded ? decoded->AsArray() : nullptr;
  if (!items) return MarshalAt(text, pos, value);
  return OneLineArray(old, *items);
}

// A name that is not UTF-8 would be written as another name than it was asked for.
core::Status CheckPath(std::string_view path) {
  if (core::ValidUTF8(path)) return core::Ok();
  return std::unexpected(core::Errorf("the member path %q is not valid UTF-8", path));
}

}  // namespace

core::Result<std::string> PlainView(std::string_view text) {
  std::string view = json::ToJSON(text);
  if (!json::Valid(view)) return std::unexpected(ErrInvalidJSON);
  return view;
}

std::string Apply(std::string_view text, const JSONChange& change) {
  return Splice(text, change.offset, change.offset + change.length, change.content).Text();
}

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), IsJSONSpace); }

std::size_t LineStart(std::string_view text, std::size_t pos) {
  const std::size_t nl = pos == 0 ? kNoPos : text.rfind('\n', pos - 1);
  return nl == kNoPos ? 0 : nl + 1;
}

std::string_view LineIndent(std::string_view text, std::size_t pos) {
  return LeadingIndent(text, LineStart(text, pos));
}

std::string IndentUnit(std::string_view text, std::size_t pos, std::string_view indent) {
  const std::size_t nl = text.find('\n', pos);
  if (nl != kNoPos) {
    const std::string_view next = LeadingIndent(text, nl + 1);
    if (next.size() > indent.size() && next.starts_with(indent)) {
      return std::string(next.substr(indent.size()));
    }
  }
  if (indent.find('\t') != kNoPos || text.find("\n\t") != kNoPos) return "\t";
  return "  ";
}

core::Result<std::string> MarshalAt(std::string_view text, std::size_t pos, const json::Value& v) {
  if (text.find('\n') == kNoPos) return json::Encode(v);
  const std::string_view indent = LineIndent(text, pos);
  return json::EncodeIndent(v, indent, IndentUnit(text, pos, indent));
}

std::size_t NextToken(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size()) {
    if (IsJSONSpace(text[i])) {
      ++i;
      continue;
    }
    const std::size_t end = json::SkipComment(text, i);
    if (end == json::kUnclosedComment) return text.size();
    if (end == i) return i;
    i = end;
  }
  return text.size();
}

std::size_t PastLineEnd(std::string_view text, std::size_t pos) {
  if (text.substr(pos, 2) == "\r\n") return pos + 2;
  if (pos < text.size() && text[pos] == '\n') return pos + 1;
  return pos;
}

namespace {

// The thread's spare buffer for the plain views of drafts.
json::Blanked& SpareBlanked() {
  thread_local json::Blanked spare;
  return spare;
}

}  // namespace

std::string_view JSONDraft::text() const {
  if (clean_) return read_;
  Prepare();
  return text_;
}

std::string_view JSONDraft::view() const {
  Prepare();
  return view_;
}

std::optional<json::PathWalk> JSONDraft::WalkAsRead(std::string_view path) const {
  auto walk = json::ValidWalk(read_, path, json::Grammar::kJSONC);
  // The scanner takes no lone comma: a trailing one follows a value.
  if (walk) clean_ = true;
  return walk;
}

void JSONDraft::Prepare() const {
  if (prepared_) return;
  prepared_ = true;
  text_ = read_;
  blanked_ = std::move(SpareBlanked());
  json::BlankCommentsInto(read_, blanked_, true);
  if (blanked_.unclosedComment) return;
  const std::string_view blanked = blanked_.text.empty() ? read_ : blanked_.text;
  std::vector<std::size_t> lone;
  for (std::size_t comma : blanked_.trailingCommas) {
    if (json::IsLoneComma(blanked, comma)) lone.push_back(comma);
  }
  if (lone.empty()) {
    if (blanked_.trailingCommas.empty()) {
      view_ = blanked;
      return;
    }
    if (blanked_.text.empty()) blanked_.text.assign(read_);
    for (std::size_t comma : blanked_.trailingCommas) blanked_.text[comma] = ' ';
    view_ = blanked_.text;
    return;
  }
  dropped_.reserve(read_.size() - lone.size());
  std::size_t from = 0;
  for (std::size_t comma : lone) {
    dropped_.append(read_, from, comma - from);
    from = comma + 1;
  }
  dropped_.append(read_, from);
  text_ = dropped_;
}

JSONDraft::~JSONDraft() {
  json::Blanked& spare = SpareBlanked();
  if (blanked_.text.capacity() > spare.text.capacity()) spare = std::move(blanked_);
}

std::string DropLoneCommas(std::string_view text) { return std::string(JSONDraft(text).text()); }

bool ValidJSONC(std::string_view text) {
  if (text.starts_with(kBOM)) text.remove_prefix(kBOM.size());
  return json::Valid(text, json::Grammar::kJSONC);
}

core::Status CheckJSONC(std::string_view next, std::string_view before) {
  if (ValidJSONC(next) || !ValidJSONC(before)) return core::Ok();
  return std::unexpected(ErrEditBreaksJSON);
}

namespace {

// The refusal of a path whose first `repeated` segments lead to a member its object repeats.
core::Error RepeatedError(std::string_view path, std::size_t repeated) {
  const std::string_view member = json::PathUpTo(path, json::SplitPath(path)[repeated - 1]);
  return core::Errorf("%w: %q", ErrRepeatedMember, member);
}

// The walk of a valid view by its lookups (lenient, whatever the path): the deepest prefix of
// the path first, as the whole path is most often there.
json::PathWalk WalkOf(std::string_view view, std::string_view path) {
  json::PathWalk walk;
  walk.repeated = json::RepeatedOnPath(view, path);
  const std::vector<std::string_view> segments = json::SplitPath(path);
  for (std::size_t k = segments.size(); k >= 1 && !walk.value; --k) {
    walk.value = json::Query(view, json::PathUpTo(path, segments[k - 1]));
    if (walk.value) walk.depth = k;
  }
  return walk;
}

}  // namespace

core::Status CheckUnrepeated(std::string_view view, std::string_view path) {
  const auto repeated = json::RepeatedOnPath(view, path);
  if (!repeated) return core::Ok();
  return std::unexpected(RepeatedError(path, *repeated));
}

bool ScalarInPlace(const JSONChange& change) {
  if (change.length == 0 && change.content.empty()) return true;  // no change at all
  const std::string_view content = change.content;
  return change.wholeValue && !content.empty() && content.front() != '{' &&
         content.front() != '[' && json::Valid(content);
}

core::Result<JSONChange> SetJSONChange(std::string_view text, std::string_view view,
                                       std::string_view path, const json::Value& value) {
  return SetJSONChangeAlong(text, view, path, value, WalkOf(view, path));
}

core::Result<JSONChange> SetJSONChangeAlong(std::string_view text, std::string_view view,
                                            std::string_view path, const json::Value& value,
                                            const json::PathWalk& walk) {
  if (auto ok = CheckPath(path); !ok) return std::unexpected(ok.error());
  if (walk.repeated) return std::unexpected(RepeatedError(path, *walk.repeated));
  if (const std::size_t top = NextToken(text, 0); top == text.size() || text[top] != '{') {
    return std::unexpected(ErrTopNotObject);
  }
  const std::vector<std::string_view> segments = json::SplitPath(path);
  const std::size_t k = walk.depth;
  if (k == 0) {
    return InsertKey(text, view, 0, json::UnescapeKey(segments[0]), Nest(segments, 1, value));
  }
  const json::Found& found = *walk.value;
  if (InsertsAlong(walk, path)) {
    return InsertKey(text, view, found.offset, json::UnescapeKey(segments[k]),
                     Nest(segments, k + 1, value));
  }
  const std::string_view old = text.substr(found.offset, found.raw.size());
  // A value equal to the one there changes no byte.
  if (k == segments.size() && Holds(old, value)) return JSONChange{found.offset, 0, "", true};
  auto encoded =
      Replacement(text, found.offset, old, k == segments.size() ? value : Nest(segments, k, value));
  if (!encoded) return std::unexpected(encoded.error());
  return JSONChange{found.offset, found.raw.size(), std::move(*encoded), true};
}

bool InsertsAlong(const json::PathWalk& walk, std::string_view path) {
  return walk.depth == 0 ||
         (walk.depth < json::SplitPath(path).size() && walk.value->type == json::Type::kObject);
}

core::Result<std::string> SetJSONBytes(std::string_view text, std::string_view path,
                                       const json::Value& value) {
  if (auto ok = CheckPath(path); !ok) return std::unexpected(ok.error());
  auto view = PlainView(text);
  if (!view) return std::unexpected(view.error());
  auto change = SetJSONChange(text, *view, path, value);
  if (!change) return std::unexpected(change.error());
  return Apply(text, *change);
}

core::Result<std::string> AddJSONMembersBytes(std::string_view text, std::string_view objectPath,
                                              const std::vector<KV>& members) {
  if (members.empty()) return std::string(text);
  const std::string prefix = std::string(objectPath) + ".";
  auto oneByOne = [&]() -> core::Result<std::string> {
    std::string out(text);
    for (const KV& member : members) {
      auto next = SetJSONBytes(out, prefix + member.path, member.value);
      if (!next) return next;
      out = std::move(*next);
    }
    return out;
  };
  auto view = PlainView(text);
  if (!view) return std::unexpected(view.error());
  if (auto ok = CheckUnrepeated(*view, objectPath); !ok) return std::unexpected(ok.error());
  auto found = json::Query(*view, objectPath);
  auto decoded = found && found->type == json::Type::kObject ? json::Decode(found->raw)
                                                             : core::Result<json::Value>();
  const json::Object* object = decoded ? decoded->AsObject() : nullptr;
  if (!object) return oneByOne();
  std::vector<std::pair<std::string, json::Value>> named;
  std::set<std::string, std::less<>> names;
  for (const KV& member : members) {
    if (auto ok = CheckPath(member.path); !ok) return std::unexpected(ok.error());
    std::string name = json::UnescapeKey(member.path);
    const bool plainName = json::SplitPath(member.path).size() == 1;
    if (!plainName || object->contains(name) || !names.insert(name).second) return oneByOne();
    named.emplace_back(std::move(name), member.value);
  }
  auto change = InsertKeys(text, *view, found->offset, named);
  if (!change) return std::unexpected(change.error());
  return Apply(text, *change);
}

core::Result<Deleted> DelJSONBytes(std::string_view text, std::string_view path) {
  if (auto ok = CheckPath(path); !ok) return std::unexpected(ok.error());
  auto view = PlainView(text);
  if (!view) return std::unexpected(view.error());
  if (auto ok = CheckUnrepeated(*view, path); !ok) return std::unexpected(ok.error());
  auto found = json::Query(*view, path);
  if (!found) return Deleted{std::string(text), false};
  std::size_t q = found->offset;
  while (q > 0 && (IsJSONSpace((*view)[q - 1]) || (*view)[q - 1] == ':')) --q;
  const std::size_t nameEnd = q == 0 ? kNoPos : q - 1;
  const std::size_t n =
      nameEnd == kNoPos || (*view)[nameEnd] != '"' ? kNoPos : OpeningQuote(*view, nameEnd);
  if (n == kNoPos) return std::unexpected(core::Errorf("cannot locate key %q", path));

  const std::size_t e = found->end();
  const std::size_t lineStart = LineStart(text, n);
  const bool alone = std::all_of(text.begin() + lineStart, text.begin() + n, IsIndent);
  std::size_t after = e;
  while (after < view->size() && IsJSONSpace((*view)[after])) ++after;

  std::string out(text);
  if (after < view->size() && (*view)[after] == ',') {
    const std::size_t from = alone ? lineStart : n;
    const std::size_t to = alone ? PastLineEnd(text, after + 1) : after + 1;
    out.erase(from, to - from);
  } else {
    const std::size_t trailing = NextToken(text, e);
    if (trailing < text.size() && text[trailing] == ',') out.erase(trailing, 1);
    std::size_t to = e;
    if (alone) {
      std::size_t blanks = e;
      while (blanks < out.size() && IsIndent(out[blanks])) ++blanks;
      if (PastLineEnd(out, blanks) != blanks) to = PastLineEnd(out, blanks);
    }
    const std::size_t from = alone ? lineStart : n;
    out.erase(from, to - from);
    std::size_t before = n;
    while (before > 0 && IsJSONSpace((*view)[before - 1])) --before;
    if (before > 0 && (*view)[before - 1] == ',') out.erase(before - 1, 1);
  }
  return Deleted{CollapseParent(std::move(out), path), true};
}

}  // namespace quorvex::edit
