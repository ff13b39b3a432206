/*
 * Converts an apply journal to and from JSON and names the files a set-aside journal goes to.
 * ToJSON writes each client with its backup id and its files' old and new hashes and mode, and
 * writes the records file's contents in base64. JournalFromJSON reads that shape back. It treats
 * absent members as empty, but refuses a value that is not an object, a member that should be a
 * list and is not, or base64 that does not decode.
 */
#include "agents/manager_apply_journal.h"

#include "core/format.h"
#include "crypto/base64.h"

namespace quorvex::agents::detail {
namespace {

json::Value FileJSON(const JournalFile& file) {
  return json::Object{{"path", file.path},
                      {"old", file.oldHash},
                      {"new", file.newHash},
                      {"mode", static_cast<std::int64_t>(file.mode)}};
}

// A member that must be a list; an absent one is empty.
core::Result<const json::Array*> ListOf(const json::Value& value, std::string_view name) {
  // Static, so the pointer returned for an absent member stays valid after the call.
  static const json::Array none;
  const json::Value* member = value.Find(name);
  if (!member) return &none;
  if (const json::Array* list = member->AsArray()) return list;
  return std::unexpected(core::Errorf("apply journal: %s is not a list", name));
}

}  // namespace

json::Value ToJSON(const ApplyJournal& journal) {
  json::Array clients;
  for (const JournalClient& client : journal.clients) {
    json::Array files;
    for (const JournalFile& file : client.files) files.push_back(FileJSON(file));
    clients.push_back(
        json::Object{{"agent", client.agent}, {"backup", client.backup}, {"files", files}});
  }
  return json::Object{
      {"clients", std::move(clients)},
      {"records", journal.recordsPath},
      {"recordsOld",
       journal.recordsOld ? json::Value(crypto::Base64Encode(*journal.recordsOld)) : json::Value()},
      {"recordsNew", crypto::Base64Encode(journal.recordsNew)}};
}

// For n of 1 or less, gives the plain name. Otherwise inserts "-n" before the last five
// characters, taken as the ".json" suffix: n = 3 turns "x.json" into "x-3.json".
std::string SetAsideJournalName(int n) {
  if (n <= 1) return std::string(kSetAsideJournalFile);
  constexpr std::string_view suffix = ".json";
  std::string name(kSetAsideJournalFile.substr(0, kSetAsideJournalFile.size() - suffix.size()));
  return core::Sprintf("%s-%d%s", name, n, suffix);
}

core::Result<ApplyJournal> JournalFromJSON(const json::Value& value) {
  // A list, say, would read as a journal of nothing, which a start would take as whole.
  if (!value.AsObject()) return std::unexpected(core::Error("apply journal: not an object"));
  ApplyJournal journal{.recordsPath = value.StringOr("records")};
  auto clients = ListOf(value, "clients");
  if (!clients) return std::unexpected(clients.error());
  for (const json::Value& c : **clients) {
    JournalClient client{.agent = c.StringOr("agent"), .backup = c.StringOr("backup")};
    auto files = ListOf(c, "files");
    if (!files) return std::unexpected(files.error());
    for (const json::Value& f : **files) {
      client.files.push_back({.path = f.StringOr("path"),
                              .oldHash = f.StringOr("old"),
                              .newHash = f.StringOr("new"),
                              .mode = static_cast<std::uint32_t>(f.IntOr("mode"))});
    }
    journal.clients.push_back(std::move(client));
  }
  // Only a string sets recordsOld. Null or absent leaves it unset, which means the records file
  // did not exist before the apply.
  if (const json::Value* old = value.Find("recordsOld"); old && old->String()) {
    auto decoded = crypto::Base64Decode(*old->String());
    if (!decoded) return std::unexpected(decoded.error());
    journal.recordsOld = std::move(*decoded);
  }
  auto recordsNew = crypto::Base64Decode(value.StringOr("recordsNew"));
  if (!recordsNew) return std::unexpected(recordsNew.error());
  journal.recordsNew = std::move(*recordsNew);
  return journal;
}

}  // namespace quorvex::agents::detail
