#include "services/codec.h"

#include "core/format.h"

namespace quorvex::services {
namespace {

// A relay record passed on under the relay's own member names.
template <class T>
core::Status Relay(std::string& out, const T& v) {
  auto text = account::ToJSONText(v);
  if (!text) return std::unexpected(text.error());
  out += *text;
  return core::Ok();
}

// A relay record given as an argument; its decoder names the member that was wrong.
template <class T>
core::Result<T> Record(const json::Value& v) {
  if (!v.AsObject()) return std::unexpected(core::Error("want an object"));
  return account::FromJSON<T>(v);
}

}  // namespace

core::Result<std::int64_t> Arg<std::int64_t>::Decode(const json::Value& v) {
  // Integer() also reads a number text; a text value is refused before it is asked.
  const bool number = v.kind() == json::Value::Kind::kInt ||
                      v.kind() == json::Value::Kind::kInt64 ||
                      v.kind() == json::Value::Kind::kNumber;
  auto i = number ? v.Integer() : std::nullopt;
  if (!i) return std::unexpected(core::Error("want an integer"));
  return *i;
}

core::Result<bool> Arg<bool>::Decode(const json::Value& v) {
  if (!v.Get<bool>()) return std::unexpected(core::Error("want true or false"));
  return *v.Get<bool>();
}

core::Result<std::string> Arg<std::string>::Decode(const json::Value& v) {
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

core::Status EncodeTo(std::string& out, const std::string& v) {
  out += json::Quote(v);
  return core::Ok();
}
core::Status EncodeTo(std::string& out, bool v) {
  out += v ? "true" : "false";
  return core::Ok();
}
core::Status EncodeTo(std::string& out, std::int64_t v) {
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
  out += json::Quote(v.Format());
  return core::Ok();
}

core::Status EncodeTo(std::string& out, const account::LoginPrompt& v) {
  return ObjectWriter(out).Member("pair", v.Pair).Member("url", v.URL).Close();
}
core::Status EncodeTo(std::string& out, const account::KeyGroup& v) { return Relay(out, v); }
core::Status EncodeTo(std::string& out, const account::KeySpend& v) { return Relay(out, v); }
core::Status EncodeTo(std::string& out, const account::UsageTrend& v) { return Relay(out, v); }
core::Status EncodeTo(std::string& out, const account::UsageRequestsPage& v) {
  return Relay(out, v);
}

core::Status EncodeTo(std::string& out, const json::Value& v) {
  auto text = json::Encode(v);
  if (!text) return std::unexpected(text.error());
  out += *text;
  return core::Ok();
}

core::Status EncodeTo(std::string& out, const InstallPreview& v) {
  json::Array steps;
  for (const install::Step& step : v.Steps) steps.push_back(install::ToJSON(step));
  json::Object object{{"steps", std::move(steps)}};
  if (v.NodeWarning) object.emplace("nodeWarning", install::ToJSON(*v.NodeWarning));
  return EncodeTo(out, json::Value(std::move(object)));
}

core::Status EncodeTo(std::string& out, const UninstallPreview& v) {
  json::Value removal = uninstall::ToJSON(v.Removal);
  json::Object object = removal.AsObject() ? *removal.AsObject() : json::Object{};
  object.emplace("id", v.ID);
  if (v.Cleanup) object.emplace("cleanup", uninstall::ToJSON(*v.Cleanup));
  if (v.Config) object.emplace("config", json::Object{{"path", v.Config->Path}});
  return EncodeTo(out, json::Value(std::move(object)));
}

core::Status EncodeTo(std::string& out, const UninstallResult& v) {
  json::Object object;
  if (v.Cleanup) object.emplace("cleanup", uninstall::ToJSON(*v.Cleanup));
  if (!v.ConfigStatus.empty()) object.emplace("configStatus", v.ConfigStatus);
  return EncodeTo(out, json::Value(std::move(object)));
}

core::Status EncodeTo(std::string& out, const HistoryPreview& v) {
  json::Value summary = history::ToJSON(v.Summary);
  json::Object object = summary.AsObject() ? *summary.AsObject() : json::Object{};
  object.emplace("id", v.ID);
  return EncodeTo(out, json::Value(std::move(object)));
}

}  // namespace quorvex::services
