#include "agents/manager_records.h"

#include <chrono>

#include "agents/records_json.h"
#include "appdata/appdata.h"
#include "backup/entry.h"
#include "core/format.h"
#include "fmt/format.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/plan.h"

// records_json.h declares a function named Record, which hides the record type of the same name
// in this file; the type is therefore named with its class key here.
namespace quorvex::agents {
namespace {

using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped.
std::string FormatRecordTime(core::TimePoint t) {
  const auto whole = floor<seconds>(t);
  std::string out = backup::FormatTime(whole);
  const auto fraction = std::chrono::duration_cast<nanoseconds>(t - whole).count();
  if (fraction == 0) return out;
  std::string digits = fmt::format("{:09d}", fraction);
  digits.erase(digits.find_last_not_of('0') + 1);
  out.insert(out.size() - 1, "." + digits);
  return out;
}

core::Error WrongKind(std::string_view member, std::string_view want) {
  return core::Errorf("record: %q must be %s", member, want);
}

core::Result<std::string> ReadText(const json::Value& value, std::string_view name) {
  const json::Value* member = value.Find(name);
  if (member == nullptr || member->IsNull()) return std::string();
  if (!member->String()) return std::unexpected(WrongKind(name, "a string"));
  return *member->String();
}

json::Value Ordered(const Members& members) {
  // Records of texts, integers, booleans and lists of them always encode.
  return OrderedObject(members).value_or(nullptr);
}

json::Value LineJSON(const plan::Line& line) {
  return Ordered({{"kind", line.Kind}, {"text", line.Text}});
}

// The records of a decoded "records.json"; members that are not records are left out.
RecordMap RecordsOf(const json::Value& value) {
  RecordMap records;
  if (!value.AsObject()) return records;
  for (const auto& [id, member] : *value.AsObject()) {
    if (auto record = DecodeRecord(member)) records.emplace(id, std::move(*record));
  }
  return records;
}

}  // namespace

std::string KeyHash(std::string_view key) { return plan::Hash(key).substr(0, 16); }

core::Result<Record> DecodeRecord(const json::Value& value) {
  if (!value.AsObject()) return std::unexpected(core::Error("record: not a JSON object"));
  Record record;
  auto reason = ReadText(value, "reason");
  if (!reason) return std::unexpected(reason.error());
  record.Reason = std::move(*reason);
  auto keyHash = ReadText(value, "keyHash");
  if (!keyHash) return std::unexpected(keyHash.error());
  record.KeyHash = std::move(*keyHash);
  auto at = ReadText(value, "at");
  if (!at) return std::unexpected(at.error());
  if (!at->empty()) {
    auto t = backup::ParseTime(*at);
    if (!t) return std::unexpected(t.error());
    record.At = *t;
  }
  if (const json::Value* snapshot = value.Find("import"); snapshot && !snapshot->IsNull()) {
    auto decoded = DecodeImportSnapshot(*snapshot);
    if (!decoded) return std::unexpected(decoded.error());
    record.Import = std::move(*decoded);
  }
  return record;
}

RecordMap DecodeRecords(std::string_view text) {
  auto value = json::Decode(text);
  if (!value) return {};
  return RecordsOf(*value);
}

RecordMap Records(const platform::Environment& env, const platform::Folders& folders) {
  auto value = appdata::LoadJSON(kRecordsFile, env, folders);
  if (!value || !*value) return {};
  return RecordsOf(**value);
}

core::Result<std::string> EncodeRecords(const RecordMap& records) {
  json::Object object;
  for (const auto& [id, record] : records) object.emplace(id, ToJSON(record));
  auto text = json::EncodeIndent(object, "", "  ");
  if (!text) return std::unexpected(text.error());
  return *text + "\n";
}

json::Value ToJSON(const Record& record) {
  Members m = {
      {"reason", record.Reason}, {"keyHash", record.KeyHash}, {"at", FormatRecordTime(record.At)}};
  if (record.Import) m.emplace_back("import", Ordered(ImportSnapshotMembers(*record.Import)));
  return Ordered(m);
}

json::Value ToJSON(const FilePreview& file) {
  json::Value lines = nullptr;
  if (file.Lines) {
    json::Array list;
    for (const plan::Line& line : *file.Lines) list.push_back(LineJSON(line));
    lines = std::move(list);
  }
  return Ordered({{"path", file.Path},
                  {"existed", file.Existed},
                  {"remove", file.Remove},
                  {"lines", std::move(lines)},
                  {"summary", file.Summary}});
}

json::Value ToJSON(const Preview& preview) {
  Members m;
  if (!preview.ID.empty()) m.emplace_back("id", preview.ID);
  m.emplace_back("agent", preview.Agent);
  m.emplace_back("name", preview.Name);
  json::Array files;
  for (const FilePreview& file : preview.Files) files.push_back(ToJSON(file));
  m.emplace_back("files", std::move(files));
  if (preview.RecordOnly) m.emplace_back("recordOnly", true);
  if (!preview.SkippedModels.empty()) m.emplace_back("skippedModels", preview.SkippedModels);
  if (!preview.ModelConflicts.empty()) {
    json::Array conflicts;
    for (const ModelConflict& c : preview.ModelConflicts) {
      conflicts.push_back(Ordered(ModelConflictMembers(c)));
    }
    m.emplace_back("modelConflicts", std::move(conflicts));
  }
  return Ordered(m);
}

json::Value ToJSON(const BatchPreview& batch) {
  json::Array agents;
  for (const Preview& preview : batch.Agents) agents.push_back(ToJSON(preview));
  return Ordered({{"id", batch.ID}, {"agents", std::move(agents)}});
}

}  // namespace quorvex::agents
