/*
 * Edits arrays in JSON or JSONC text by byte offset: FindArray parses a plain-JSON view whose
 * offsets match the text, so elements found in the view are cut from or inserted into the text
 * directly. PatchJSONRows removes rows first, locating the array again after each cut. It then
 * puts rows one at a time with PutRow or, once the array has elements and the ids are distinct,
 * all together with PutRows. PatchJSONStringList removes strings the same way, then appends. Both
 * end in Finish, which keeps the line ends as read and refuses a result CheckJSONC rejects.
 */
#include "edit/json_rows.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "edit/file.h"
#include "edit/json.h"
#include "edit/json_text.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/scan.h"

namespace quorvex::edit {

const core::Error ErrConfigNotJSON("配置必须是有效的 JSON 或 JSONC");
const core::Error ErrConfigNotArray("模型配置必须是数组");
const core::Error ErrConfigNoList("配置中缺少要更新的列表");

namespace {

// The array at the path in a fresh plain-JSON view of the text; `present` is false for a
// missing member or a null.
struct Located {
  // The view of the whole text; `offset` and `size` span the array with its brackets, and they
  // hold in the text too because the view keeps offsets.
  std::string view;
  bool present = false;
  std::size_t offset = 0;
  std::size_t size = 0;

  json::Found Array() const {
    return json::Found{json::Type::kArray, std::string_view(view).substr(offset, size), offset};
  }
  std::vector<json::Found> Elements() const { return json::Elements(view, Array()); }
};

// For the empty path the first and last non-space bytes of the view must be '[' and ']', so a
// top-level object fails with ErrConfigNotArray. For a member path, a missing member or a null
// returns with `present` false, and any other non-array value fails.
core::Result<Located> FindArray(std::string_view text, std::string_view arrayPath) {
  Located out{json::ToJSON(text)};
  if (!json::Valid(out.view)) return std::unexpected(ErrConfigNotJSON);
  if (arrayPath.empty()) {
    const std::size_t first = out.view.find_first_not_of(" \t\r\n");
    const std::size_t last = out.view.find_last_not_of(" \t\r\n");
    if (out.view[first] != '[' || out.view[last] != ']') {
      return std::unexpected(ErrConfigNotArray);
    }
    out.present = true, out.offset = first, out.size = last + 1 - first;
    return out;
  }
  if (auto ok = CheckUnrepeated(out.view, arrayPath); !ok) return std::unexpected(ok.error());
  auto found = json::Query(out.view, arrayPath);
  if (!found || found->type == json::Type::kNull) return out;
  if (found->type != json::Type::kArray) return std::unexpected(ErrConfigNotArray);
  out.present = true, out.offset = found->offset, out.size = found->raw.size();
  return out;
}

// The string "id" of an element that is an object; none for any other element.
std::optional<std::string> RowIDOf(const json::Found& element) {
  // Only a string id counts: `{"id":1}` gives none and never matches the row id "1".
  if (element.type != json::Type::kObject) return std::nullopt;
  auto member = json::Query(element.raw, "id");
  if (!member || member->type != json::Type::kString) return std::nullopt;
  return member->Text();
}

std::optional<json::Found> RowByID(const Located& array, std::string_view id) {
  for (const json::Found& element : array.Elements()) {
    // The first match in array order wins, so with repeated ids only the first row is patched or
    // removed.
    if (RowIDOf(element) == id) return element;
  }
  return std::nullopt;
}

std::string Cut(std::string_view text, std::size_t from, std::size_t to) {
  std::string out(text.substr(0, from));
  out.append(text.substr(to));
  return out;
}

// Removes one element with its comma and, when it has lines of its own, those lines.
std::string DelItem(std::string_view text, std::string_view view, const json::Found& element) {
  const std::size_t s = element.offset;
  const std::size_t e = element.end();
  const std::size_t lineStart = LineStart(text, s);
  // `alone` means only blanks precede the element on its line; then whole lines go, leaving no
  // empty indented line.
  const bool alone = IsBlank(text.substr(lineStart, s - lineStart));
  std::size_t after = e;
  while (after < view.size() && IsJSONSpace(view[after])) ++after;
  // A separating comma follows and goes with the element: `[1, 2]` minus 1 cuts "1," and leaves `[
  // 2]`.
  if (after < view.size() && view[after] == ',') {
    return alone ? Cut(text, lineStart, PastLineEnd(text, after + 1)) : Cut(text, s, after + 1);
  }
  // Otherwise the element is last; a trailing comma, a space in the view, is found in the text and
  // removed with it.
  const std::size_t trailing = NextToken(text, e);
  const std::size_t end = trailing < text.size() && text[trailing] == ',' ? trailing + 1 : e;
  std::string out = alone ? Cut(text, lineStart, PastLineEnd(text, end)) : Cut(text, s, end);
  // The comma before a removed last element would now be trailing, so it is erased; it lies before
  // `s`, which the cut did not shift.
  std::size_t before = s;
  while (before > 0 && IsJSONSpace(view[before - 1])) --before;
  if (before > 0 && view[before - 1] == ',') out.erase(before - 1, 1);
  return out;
}

// Appends values after the last element, in the layout of the array: into an empty array
// compactly, else each like the last element. An appended element keeps the indentation and
// unit of the one before it, so once the array has an element the rest go in at once.
core::Result<std::string> Append(std::string text, std::string_view arrayPath,
                                 std::span<const json::Value> values,
                                 std::optional<Located> located = std::nullopt) {
  // Loops only while the array is empty: the first value goes in compactly before ']', then the
  // array is located again so the rest follow that element's layout. A passed-in `located` serves
  // the first round only.
  while (!values.empty()) {
    auto array = located ? core::Result<Located>(std::move(*located)) : FindArray(text, arrayPath);
    located.reset();
    if (!array) return std::unexpected(array.error());
    if (!array->present) return std::unexpected(ErrConfigNoList);
    const std::size_t close = array->offset + array->size - 1;
    const std::vector<json::Found> elements = array->Elements();
    if (elements.empty()) {
      auto compact = json::Encode(values.front());
      if (!compact) return compact;
      text.insert(close, *compact);
      values = values.subspan(1);
      continue;
    }
    const json::Found& last = elements.back();
    std::size_t at = last.end();
    bool comma = true;
    // After a trailing comma the values go in behind it, and the first needs no leading comma.
    if (const std::size_t t = NextToken(text, at); t < close && text[t] == ',') {
      at = t + 1;
      comma = false;
    }
    // With no line break between the brackets, values go in compact with no space: `["a", "b"]`
    // plus "c" gives `["a", "b","c"]`.
    const bool oneLine =
        std::string_view(text).substr(array->offset, close - array->offset).find('\n') == kNoPos;
    std::string insert;
    for (const json::Value& value : values) {
      if (comma) insert += ",";
      comma = true;
      // Otherwise each value, laid out by MarshalAt for the last element's position, starts a new
      // line with that element's indentation; Finish turns these line ends into CRLF where the
      // file used them.
      auto laid = oneLine ? json::Encode(value) : MarshalAt(text, last.offset, value);
      if (!laid) return laid;
      if (!oneLine) {
        insert += "\n";
        insert += LineIndent(text, last.offset);
      }
      insert += *laid;
    }
    text.insert(at, insert);
    return text;
  }
  return text;
}

json::Value NewRow(const JSONRow& row) {
  // Fields come after the id, so a later field of a name replaces an earlier one, and a field "id"
  // would replace the id.
  json::Object object{{"id", row.id}};
  for (const KV& field : row.fields) object.insert_or_assign(field.path, field.value);
  return object;
}

core::Result<std::string> PutRow(std::string text, std::string_view arrayPath, const JSONRow& row) {
  auto array = FindArray(text, arrayPath);
  if (!array) return std::unexpected(array.error());
  if (!array->present) return SetJSONBytes(text, arrayPath, json::Array{NewRow(row)});
  auto existing = RowByID(*array, row.id);
  if (!existing) return Append(std::move(text), arrayPath, std::array{NewRow(row)});
  const std::size_t from = existing->offset;
  const std::size_t to = existing->end();
  // Only named members change: PatchJSON edits the element's bytes as a document of their own, and
  // the result replaces them in place.
  auto patched = PatchJSON(std::string_view(text).substr(from, to - from), row.fields, {});
  if (!patched) return patched;
  return text.replace(from, to - from, *patched);
}

// Puts rows of distinct ids into an array that has elements, as PutRow one by one would, with
// the array located once: a long catalog into a file of thousands of rows stays one pass.
core::Result<std::string> PutRows(std::string text, std::string_view arrayPath, Located array,
                                  std::span<const JSONRow> rows) {
  // Matching rows are patched and the others appended in their given order. The ids must be
  // distinct, since emplace keeps only the first row for an element index.
  const std::vector<json::Found> elements = array.Elements();
  std::map<std::string, std::size_t, std::less<>> firstOfID;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (auto id = RowIDOf(elements[i])) firstOfID.try_emplace(std::move(*id), i);
  }
  std::map<std::size_t, const JSONRow*> patches;
  std::vector<json::Value> added;
  for (const JSONRow& row : rows) {
    if (auto it = firstOfID.find(row.id); it != firstOfID.end()) {
      patches.emplace(it->second, &row);
    } else {
      added.push_back(NewRow(row));
    }
  }
  // One pass over the text, so that a patch does not move everything after it.
  std::string out;
  out.reserve(text.size());
  // `copied` marks where unchanged text resumes; patches run in element order because the map is
  // keyed by index.
  std::size_t copied = 0;
  for (const auto& [index, row] : patches) {
    const json::Found& element = elements[index];
    auto patched = PatchJSON(std::string_view(text).substr(element.offset, element.raw.size()),
                             row->fields, {});
    if (!patched) return patched;
    out.append(text, copied, element.offset - copied);
    out += *patched;
    copied = element.end();
  }
  out.append(text, copied);
  // Without patches `out` equals `text`, so the located array still fits; after a patch, Append
  // must locate it again.
  if (patches.empty()) return Append(std::move(out), arrayPath, added, std::move(array));
  return Append(std::move(out), arrayPath, added);
}

bool DistinctIDs(const std::vector<JSONRow>& rows) {
  std::set<std::string_view> seen;
  return std::ranges::all_of(rows, [&](const JSONRow& row) { return seen.insert(row.id).second; });
}

// The file's new text written behind the line-end rule and the write guard.
core::Status Finish(const std::filesystem::path& path, std::string_view text,
                    std::string_view asRead) {
  // Line ends follow the text as read, and CheckJSONC compares against that text, so a result that
  // breaks the file is not written.
  const std::string next = KeepCRLF(std::string(text), asRead);
  if (auto ok = CheckJSONC(next, asRead); !ok) return ok;
  return WriteAtomic(path, next);
}

}  // namespace

core::Status PatchJSONRows(const std::filesystem::path& path, std::string_view arrayPath,
                           const std::vector<JSONRow>& rows,
                           const std::vector<std::string>& removeIDs) {
  auto read = Read(path);
  if (!read) return std::unexpected(read.error());
  const std::string asRead = read->value_or("");
  const bool blank = IsBlank(asRead);
  // A missing or blank file starts as "[]" for the top-level array, else as "{}", whose member the
  // puts create.
  std::string text = !blank ? asRead : arrayPath.empty() ? "[]" : "{}";
  // Each id locates the array afresh because every cut shifts offsets; an absent array or id
  // removes nothing.
  for (const std::string& id : removeIDs) {
    auto array = FindArray(text, arrayPath);
    if (!array) return std::unexpected(array.error());
    if (!array->present) continue;
    if (auto row = RowByID(*array, id)) text = DelItem(text, array->view, *row);
  }
  // Until the array has an element, the next row decides how it is laid out.
  const bool distinct = DistinctIDs(rows);
  // With distinct ids, the first round that finds elements gives all remaining rows to PutRows and
  // stops. Before then, and for every row when ids repeat, PutRow puts one row, so a later row
  // patches the row an earlier one appended.
  for (std::size_t next = 0; next < rows.size();) {
    if (distinct) {
      auto array = FindArray(text, arrayPath);
      if (!array) return std::unexpected(array.error());
      if (array->present && !array->Elements().empty()) {
        auto put =
            PutRows(std::move(text), arrayPath, std::move(*array), std::span(rows).subspan(next));
        if (!put) return std::unexpected(put.error());
        text = std::move(*put);
        break;
      }
    }
    auto put = PutRow(std::move(text), arrayPath, rows[next++]);
    if (!put) return std::unexpected(put.error());
    text = std::move(*put);
  }
  // Nothing is written when the text is unchanged, or when a blank file got no rows, since the
  // "{}" or "[]" start would otherwise be written.
  if ((rows.empty() && blank) || text == asRead) return core::Ok();
  return Finish(path, text, asRead);
}

core::Status PatchJSONStringList(const std::filesystem::path& path, std::string_view arrayPath,
                                 const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove) {
  auto read = Read(path);
  if (!read) return std::unexpected(read.error());
  const std::string asRead = read->value_or("");
  // No start text replaces a blank or missing file here, so locating the array in it fails with
  // ErrConfigNotJSON.
  std::string text = asRead;
  // Each string is cut until none remains, relocating after every cut. An absent array stops the
  // removals, and Append reports ErrConfigNoList when there is something to add.
  for (const std::string& gone : remove) {
    while (true) {
      auto array = FindArray(text, arrayPath);
      if (!array) return std::unexpected(array.error());
      if (!array->present) break;
      std::optional<json::Found> match;
      for (const json::Found& element : array->Elements()) {
        if (element.type == json::Type::kString && element.Text() == gone) {
          match = element;
          break;
        }
      }
      if (!match) break;
      text = DelItem(text, array->view, *match);
    }
  }
  const std::vector<json::Value> added(add.begin(), add.end());
  auto appended = Append(std::move(text), arrayPath, added);
  if (!appended) return std::unexpected(appended.error());
  text = std::move(*appended);
  return Finish(path, text, asRead);
}

}  // namespace quorvex::edit
