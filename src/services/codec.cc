/*
 * Implements the registry's argument decoders and result encoders. Each Arg<T>::Decode checks a
 * JSON value's kind first and refuses it with a short message, which the registry prefixes with
 * the call and argument position (for example "argument 4: want true or false"). The EncodeTo
 * overloads append to one shared output text. Relay records go through the account module's JSON
 * text, component records go through their own ToJSON and then json::Encode, and service records
 * are built with ObjectWriter or from agents' member lists. An encoder's failure is returned as
 * the Status, and these helpers append nothing on failure.
 */
#include "services/codec.h"

#include "agents/records_json.h"
#include "core/format.h"
#include "schema/schema.h"

namespace quorvex::services {
namespace {

// A relay record passed on under the relay's own member names.
template <class T>
core::Status Relay(std::string& out, const T& v) {
  // Appends only on success, so a failed record leaves out as it was.
  auto text = account::ToJSONText(v);
  if (!text) return std::unexpected(text.error());
  out += *text;
  return core::Ok();
}

// A relay record given as an argument; its decoder names the member that was wrong.
template <class T>
core::Result<T> Record(const json::Value& v) {
  // The kind is checked first so that any non-object gets the same message; FromJSON's own errors
  // then name the wrong member.
  if (!v.AsObject()) return std::unexpected(core::Error("want an object"));
  return account::FromJSON<T>(v);
}

// An import choice names its wrong member ("\"model\" must be a text").
const schema::Reader& ChoiceReader() {
  // Created on first use (thread-safe as a function-local static) and never destroyed, so the
  // returned reference stays valid for the life of the program.
  static const auto* reader = new schema::Reader{
      .wrongKind =
          [](const schema::Where& where, schema::Want want) {
            // An empty member name means the whole argument had the wrong kind. Otherwise the
            // member is named: {"model":3} gives "\"model\" must be a text", and
            // {"replaceModels":"x"} gives "\"replaceModels\" must be a list of texts".
            if (where.member.empty()) return core::Error("want an object");
            return core::Errorf("%q must be %s", where.member,
                                want == schema::Want::kList ? "a list of texts" : "a text");
          },
      .nullIsEmpty = false,
  };
  return *reader;
}

// Encodes an ordered member list as one object; out grows only on success.
core::Status Members(std::string& out, const agents::Members& members) {
  auto record = agents::EncodeRecord(members);
  if (!record) return std::unexpected(record.error());
  out += *record;
  return core::Ok();
}

}  // namespace
}  // namespace quorvex::services

namespace quorvex::schema {

// Binds each of the import choice's four JSON names to its ImportChoice field for schema::Decode.
template <>
struct Of<services::ImportChoice> {
  using R = services::ImportChoice;
  static constexpr std::string_view name = "import choice";
  static constexpr auto fields =
      std::tuple{F("agent", &R::Agent), F("model", &R::Model), F("version", &R::Version),
                 F("replaceModels", &R::ReplaceModels)};
};

}  // namespace quorvex::schema

namespace quorvex::services {

core::Result<std::int64_t> Arg<std::int64_t>::Decode(const json::Value& v) {
  // Integer() also reads a number text; a text value is refused before it is asked.
  const bool number = v.kind() == json::Value::Kind::kInt ||
                      v.kind() == json::Value::Kind::kInt64 ||
                      v.kind() == json::Value::Kind::kNumber;
  // A kNumber value is admitted here and left to Integer() to accept or refuse; a string such as
  // "5" never reaches it.
  auto i = number ? v.Integer() : std::nullopt;
  if (!i) return std::unexpected(core::Error("want an integer"));
  return *i;
}

core::Result<bool> Arg<bool>::Decode(const json::Value& v) {
  // Get<bool> is empty for anything but a JSON boolean, so "yes", 1 and null are all refused.
  if (!v.Get<bool>()) return std::unexpected(core::Error("want true or false"));
  return *v.Get<bool>();
}

core::Result<std::string> Arg<std::string>::Decode(const json::Value& v) {
  // Only a JSON string is accepted; numbers are not turned into text.
  if (!v.String()) return std::unexpected(core::Error("want a text"));
  return *v.String();
}

core::Result<account::CreateKeyRequest> Arg<account::CreateKeyRequest>::Decode(
    const json::Value& v) {
  return Record<account::CreateKeyRequest>(v);
}

core::Result<account::UpdateKeyRequest> Arg<account::UpdateKeyRequest>::Decode(
    const json::Value& v) {
  return Record<account::UpdateKeyRequest>(v);
}

core::Result<ImportChoice> Arg<ImportChoice>::Decode(const json::Value& v) {
  // The same top-level message as ChoiceReader's, so a non-object choice reads alike however it
  // fails.
  if (!v.AsObject()) return std::unexpected(core::Error("want an object"));
  return schema::Decode<ImportChoice>(v, ChoiceReader());
}

core::Status EncodeTo(std::string& out, const std::string& v) {
  // json::Quote adds the quotes and escapes, so any text yields a valid JSON string.
  out += json::Quote(v);
  return core::Ok();
}
core::Status EncodeTo(std::string& out, bool v) {
  out += v ? "true" : "false";
  return core::Ok();
}
core::Status EncodeTo(std::string& out, std::int64_t v) {
  // Decimal digits with a leading minus for negatives, which is valid JSON for every int64.
  out += std::to_string(v);
  return core::Ok();
}
// Through the encoder, which refuses what JSON cannot hold (NaN, infinities).
core::Status EncodeTo(std::string& out, double v) {
  auto text = json::Encode(json::Value(v));
  if (!text) return std::unexpected(text.error());
  out += *text;
  return core::Ok();
}

core::Status EncodeTo(std::string& out, const account::DateTime& v) {
  // The time's own formatted text, written as a JSON string.
  out += json::Quote(v.Format());
  return core::Ok();
}

core::Status EncodeTo(std::string& out, const account::LoginPrompt& v) {
  // Members are written in this order: pair, then url.
  return ObjectWriter(out).Member("pair", v.Pair).Member("url", v.URL).Close();
}
core::Status EncodeTo(std::string& out, const account::KeyGroup& v) { return Relay(out, v); }
core::Status EncodeTo(std::string& out, const account::KeySpend& v) { return Relay(out, v); }
core::Status EncodeTo(std::string& out, const account::UsageTrend& v) { return Relay(out, v); }
core::Status EncodeTo(std::string& out, const account::UsageRequestsPage& v) {
  return Relay(out, v);
}

core::Status EncodeTo(std::string& out, const json::Value& v) {
  // Fails for values the encoder cannot represent; out is left unchanged in that case.
  auto text = json::Encode(v);
  if (!text) return std::unexpected(text.error());
  out += *text;
  return core::Ok();
}

core::Status EncodeTo(std::string& out, const agents::Preview& v) {
  // Each component record becomes its own JSON value first, then goes through the one encoder.
  return EncodeTo(out, agents::ToJSON(v));
}
core::Status EncodeTo(std::string& out, const agents::BatchPreview& v) {
  return EncodeTo(out, agents::ToJSON(v));
}
core::Status EncodeTo(std::string& out, const backup::Entry& v) {
  return EncodeTo(out, backup::ToJSON(v));
}
core::Status EncodeTo(std::string& out, const versions::VersionStatus& v) {
  return EncodeTo(out, versions::ToJSON(v));
}
core::Status EncodeTo(std::string& out, const catalog::Model& v) {
  // Models use agents' member list, like AgentView, rather than a json::Value.
  return Members(out, agents::ModelMembers(v));
}
core::Status EncodeTo(std::string& out, const envvars::Var& v) {
  return EncodeTo(out, envvars::ToJSON(v));
}

// The client's identity and detection at the top level, then the view's own members.
core::Status EncodeTo(std::string& out, const AgentView& v) {
  // Members are gathered in order: identity, capabilities, detection, the view's own fields, and
  // then the optional ones. EncodeRecord turns the whole list into one object.
  agents::Members members = agents::InfoMembers(v.Info);
  for (auto& member : agents::CapabilityMembers(v.Info)) members.push_back(std::move(member));
  for (auto& member : agents::DetectionMembers(v.Detection)) members.push_back(std::move(member));
  // Always present, as [] when there are no conflicts.
  json::Array conflicts;
  for (const envvars::Var& var : v.Conflicts) conflicts.push_back(envvars::ToJSON(var));
  for (auto& member : agents::Members{{"state", v.State},
                                      {"light", v.Light},
                                      {"lightNote", v.LightNote},
                                      {"baseURL", v.BaseURL},
                                      {"model", v.Model},
                                      {"keyTail", v.KeyTail},
                                      {"upgrade", v.Upgrade},
                                      {"canLaunchDesktop", v.CanLaunchDesktop},
                                      {"conflicts", std::move(conflicts)},
                                      {"imported", v.Imported}}) {
    members.push_back(std::move(member));
  }
  // nodeWarning appears only when set, and readError only when it is not empty.
  if (v.NodeWarning) members.emplace_back("nodeWarning", install::ToJSON(*v.NodeWarning));
  if (!v.ReadError.empty()) members.emplace_back("readError", v.ReadError);
  return Members(out, members);
}

core::Status EncodeTo(std::string& out, const ConfigUpdate& v) {
  return Members(out, agents::ConfigUpdateMembers(v));
}

core::Status EncodeTo(std::string& out, const ConfigUpdateCheck& v) {
  return ObjectWriter(out).Member("updates", v.Updates).Member("incomplete", v.Incomplete).Close();
}

core::Status EncodeTo(std::string& out, const KeyModels& v) {
  // claudeDesktopUnavailable is written, as true, only when set; update appears only when it holds
  // a value.
  return ObjectWriter(out)
      .Member("selection", v.Selection)
      .Member("models", v.Models)
      .Member("agents", v.Agents)
      .Member("claudeDesktop", v.ClaudeDesktop)
      .MemberIf(v.ClaudeDesktopUnavailable, "claudeDesktopUnavailable", true)
      .MemberIf(v.Update.has_value(), "update", v.Update)
      .Close();
}

core::Status EncodeTo(std::string& out, const InstallPreview& v) {
  // steps is always an array, even when empty; nodeWarning is added only when set.
  json::Array steps;
  for (const install::Step& step : v.Steps) steps.push_back(install::ToJSON(step));
  json::Object object{{"steps", std::move(steps)}};
  if (v.NodeWarning) object.emplace("nodeWarning", install::ToJSON(*v.NodeWarning));
  return EncodeTo(out, json::Value(std::move(object)));
}

core::Status EncodeTo(std::string& out, const UninstallPreview& v) {
  json::Value removal = uninstall::ToJSON(v.Removal);
  // The removal's members become top-level members of the preview. If ToJSON does not give an
  // object, the preview starts empty and still carries id, cleanup and config.
  json::Object object = removal.AsObject() ? *removal.AsObject() : json::Object{};
  object.emplace("id", v.ID);
  if (v.Cleanup) object.emplace("cleanup", uninstall::ToJSON(*v.Cleanup));
  if (v.Config) object.emplace("config", json::Object{{"path", v.Config->Path}});
  return EncodeTo(out, json::Value(std::move(object)));
}

// With no clean-up and no configStatus this encodes as {}, the answer Uninstall gives when only
// the tool is removed.
core::Status EncodeTo(std::string& out, const UninstallResult& v) {
  json::Object object;
  if (v.Cleanup) object.emplace("cleanup", uninstall::ToJSON(*v.Cleanup));
  if (!v.ConfigStatus.empty()) object.emplace("configStatus", v.ConfigStatus);
  return EncodeTo(out, json::Value(std::move(object)));
}

core::Status EncodeTo(std::string& out, const HistoryPreview& v) {
  json::Value summary = history::ToJSON(v.Summary);
  // The summary's members become top-level members, with the preview id added next to them.
  json::Object object = summary.AsObject() ? *summary.AsObject() : json::Object{};
  object.emplace("id", v.ID);
  return EncodeTo(out, json::Value(std::move(object)));
}

core::Status EncodeTo(std::string& out, const ClientName& v) {
  return ObjectWriter(out).Member("id", v.ID).Member("name", v.Name).Close();
}

core::Status EncodeTo(std::string& out, const RecoveryNotice& v) {
  // Each list appears only when it is not empty, with Undone under the name "agents"; a notice
  // with all lists empty encodes as {}.
  return ObjectWriter(out)
      .MemberIf(!v.Undone.empty(), "agents", v.Undone)
      .MemberIf(!v.Kept.empty(), "kept", v.Kept)
      .MemberIf(!v.SetAside.empty(), "setAside", v.SetAside)
      .MemberIf(!v.Unchecked.empty(), "unchecked", v.Unchecked)
      .Close();
}

core::Status EncodeTo(std::string& out, const UnfinishedApplyNotice& v) {
  // clients, folder and reason are always written; failure is written only when it is not empty.
  return ObjectWriter(out)
      .Member("clients", v.Clients)
      .Member("folder", v.Folder)
      .Member("reason", v.Reason)
      .MemberIf(!v.Failure.empty(), "failure", v.Failure)
      .Close();
}

}  // namespace quorvex::services
