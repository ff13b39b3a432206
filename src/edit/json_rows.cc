#include "edit/json_rows.h"

#include <optional>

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
  std::string view;
  bool present = false;
  std::size_t offset = 0;
  std::size_t size = 0;

  json::Found Array() const {
    return json::Found{json::Type::kArray, std::string_view(view).substr(offset, size), offset};
  }
  std::vector<json::Found> Elements() const { return json::Elements(view, Array()); }
};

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
  auto found = json::Query(out.view, arrayPath);
  if (!found || found->type == json::Type::kNull) return out;
  if (found->type != json::Type::kArray) return std::unexpected(ErrConfigNotArray);
  out.present = true, out.offset = found->offset, out.size = found->raw.size();
  return out;
}

std::optional<json::Found> RowByID(const Located& array, std::string_view id) {
  for (const json::Found& element : array.Elements()) {
    if (element.type != json::Type::kObject) continue;
    auto member = json::Query(element.raw, "id");
    if (member && member->type == json::Type::kString && member->Text() == id) return element;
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
  const bool alone = IsBlank(text.substr(lineStart, s - lineStart));
  std::size_t after = e;
  while (after < view.size() && IsJSONSpace(view[after])) ++after;
  if (after < view.size() && view[after] == ',') {
    return alone ? Cut(text, lineStart, PastLineEnd(text, after + 1)) : Cut(text, s, after + 1);
  }
  const std::size_t trailing = NextToken(text, e);
  const std::size_t end = trailing < text.size() && text[trailing] == ',' ? trailing + 1 : e;
  std::string out = alone ? Cut(text, lineStart, PastLineEnd(text, end)) : Cut(text, s, end);
  std::size_t before = s;
  while (before > 0 && IsJSONSpace(view[before - 1])) --before;
  if (before > 0 && view[before - 1] == ',') out.erase(before - 1, 1);
  return out;
}

// Appends a value after the last element, in the layout of the array.
core::Result<std::string> Append(std::string_view text, const Located& array,
                                 const json::Value& value) {
  const std::size_t close = array.offset + array.size - 1;
  const std::vector<json::Found> elements = array.Elements();
  auto compact = json::Encode(value);
  if (!compact) return compact;
  std::string out(text);
  if (elements.empty()) return out.insert(close, *compact);
  const json::Found& last = elements.back();
  std::size_t at = last.end();
  std::string insert = ",";
  if (const std::size_t t = NextToken(text, at); t < close && text[t] == ',') {
    at = t + 1;
    insert.clear();
  }
  if (text.substr(array.offset, close - array.offset).find('\n') == kNoPos) {
    return out.insert(at, insert + *compact);
  }
  auto indented = MarshalAt(text, last.offset, value);
  if (!indented) return indented;
  insert += "\n";
  insert += LineIndent(text, last.offset);
  insert += *indented;
  return out.insert(at, insert);
}

json::Value NewRow(const JSONRow& row) {
  json::Object object{{"id", row.id}};
  for (const KV& field : row.fields) object.insert_or_assign(field.path, field.value);
  return object;
}

core::Result<std::string> PutRow(std::string text, std::string_view arrayPath, const JSONRow& row) {
  auto array = FindArray(text, arrayPath);
  if (!array) return std::unexpected(array.error());
  if (!array->present) return SetJSONBytes(text, arrayPath, json::Array{NewRow(row)});
  auto existing = RowByID(*array, row.id);
  if (!existing) return Append(text, *array, NewRow(row));
  const std::size_t from = existing->offset;
  const std::size_t to = existing->end();
  auto patched = PatchJSON(std::string_view(text).substr(from, to - from), row.fields, {});
  if (!patched) return patched;
  return text.replace(from, to - from, *patched);
}

// The file's new text written behind the line-end rule and the write guard.
core::Status Finish(const std::filesystem::path& path, std::string_view text,
                    std::string_view asRead) {
  const std::string next = KeepCRLF(text, asRead);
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
  std::string text = !blank ? asRead : arrayPath.empty() ? "[]" : "{}";
  for (const std::string& id : removeIDs) {
    auto array = FindArray(text, arrayPath);
    if (!array) return std::unexpected(array.error());
    if (!array->present) continue;
    if (auto row = RowByID(*array, id)) text = DelItem(text, array->view, *row);
  }
  for (const JSONRow& row : rows) {
    auto next = PutRow(std::move(text), arrayPath, row);
    if (!next) return std::unexpected(next.error());
    text = std::move(*next);
  }
  if ((rows.empty() && blank) || text == asRead) return core::Ok();
  return Finish(path, text, asRead);
}

core::Status PatchJSONStringList(const std::filesystem::path& path, std::string_view arrayPath,
                                 const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove) {
  auto read = Read(path);
  if (!read) return std::unexpected(read.error());
  const std::string asRead = read->value_or("");
  std::string text = asRead;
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
  for (const std::string& added : add) {
    auto array = FindArray(text, arrayPath);
    if (!array) return std::unexpected(array.error());
    if (!array->present) return std::unexpected(ErrConfigNoList);
    auto next = Append(text, *array, added);
    if (!next) return std::unexpected(next.error());
    text = std::move(*next);
  }
  return Finish(path, text, asRead);
}

}  // namespace quorvex::edit
