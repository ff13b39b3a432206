/*
 * Converts the agent manager's records and previews to JSON, and reads records back from it.
 * Decoding goes through the schema description of Record, whose "at" member passes through
 * RecordTime. Encoding is written out in ToJSON with the same member names and order.
 * EncodeRecords writes a whole RecordMap; Records and DecodeRecords read one back, dropping any
 * member that DecodeRecord rejects. Previews are only written: the BatchPreview form calls the
 * Preview form, which calls the FilePreview form, and each builds its members in a fixed order
 * through Ordered.
 */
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
  // Whole seconds go through backup::FormatTime; only the sub-second remainder is added here.
  const auto whole = floor<seconds>(t);
  std::string out = backup::FormatTime(whole);
  const auto fraction = std::chrono::duration_cast<nanoseconds>(t - whole).count();
  // A time on a whole second gets no fraction, so the trimming below always keeps at least one
  // nonzero digit.
  if (fraction == 0) return out;
  // Example: a remainder of 123456700 ns becomes "123456700", which is trimmed to "1234567" and
  // ends the text as ".1234567Z".
  std::string digits = fmt::format("{:09d}", fraction);
  digits.erase(digits.find_last_not_of('0') + 1);
  // Inserting before the last character relies on the formatted time ending in the single "Z" that
  // the records test shows.
  out.insert(out.size() - 1, "." + digits);
  return out;
}

// "at": an empty text is no time.
struct RecordTime {
  // An empty "at" decodes to the default time point rather than failing; any other text must parse
  // with backup::ParseTime.
  static core::Result<core::TimePoint> Parse(std::string_view text) {
    if (text.empty()) return core::TimePoint();
    return backup::ParseTime(text);
  }
  static std::string Format(core::TimePoint t) { return FormatRecordTime(t); }
};

}  // namespace
}  // namespace quorvex::agents

namespace quorvex::schema {

// Tells schema::Decode how to read a Record: the member names match those ToJSON writes, and "at"
// is read as text through RecordTime.
template <>
struct Of<agents::Record> {
  using R = agents::Record;
  static constexpr std::string_view name = "record";
  static constexpr auto fields =
      std::tuple{F("reason", &R::Reason), F("keyHash", &R::KeyHash),
                 AsText<agents::RecordTime>("at", &R::At), F("import", &R::Import)};
};

}  // namespace quorvex::schema

namespace quorvex::agents {
namespace {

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
  // A decoded value that is not an object, such as null or an array, gives an empty map.
  if (!value.AsObject()) return records;
  for (const auto& [id, member] : *value.AsObject()) {
    // Each member is decoded on its own, so a bad record such as {"reason": 3} drops only its own
    // id.
    if (auto record = DecodeRecord(member)) records.emplace(id, std::move(*record));
  }
  return records;
}

}  // namespace

std::string KeyHash(std::string_view key) { return plan::Hash(key).substr(0, 16); }

core::Result<Record> DecodeRecord(const json::Value& value) {
  return schema::Decode<Record>(value, RecordsReader());
}

RecordMap DecodeRecords(std::string_view text) {
  auto value = json::Decode(text);
  if (!value) return {};
  return RecordsOf(*value);
}

RecordMap Records(const platform::Environment& env, const platform::Folders& folders) {
  auto value = appdata::LoadJSON(kRecordsFile, env, folders);
  // A failed load and a load that yields no value both give an empty map rather than an error.
  if (!value || !*value) return {};
  return RecordsOf(**value);
}

core::Result<std::string> EncodeRecords(const RecordMap& records) {
  json::Object object;
  for (const auto& [id, record] : records) object.emplace(id, ToJSON(record));
  auto text = json::EncodeIndent(object, "", "  ");
  // An encoding failure is passed on unchanged; a successful encoding gets exactly one trailing
  // newline.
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
  // Lines stay null when the file shows a summary, so the "lines" member is present in either
  // case.
  json::Value lines = nullptr;
  if (file.Lines) {
    json::Array list;
    for (const plan::Line& line : *file.Lines) list.push_back(LineJSON(line));
    lines = std::move(list);
  }
  Members m = {{"path", file.Path},
               {"existed", file.Existed},
               {"remove", file.Remove},
               {"lines", std::move(lines)},
               {"summary", file.Summary}};
  // Both flags appear only when true, so most file entries carry neither.
  if (file.MakesPrivate) m.emplace_back("makesPrivate", true);
  if (file.RestoresMode) m.emplace_back("restoresMode", true);
  return Ordered(m);
}

json::Value ToJSON(const Preview& preview) {
  Members m;
  // Inside a batch the preview has no id of its own, so the member is dropped; "files" is always
  // written, even when empty.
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
