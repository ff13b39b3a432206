// How the registry turns positional JSON arguments into parameters and results into JSON.
// Arguments: an integer parameter takes a JSON integer (no fraction, no text), a text a JSON
// string, a flag true or false, a list a JSON array of such, a relay request record or an import
// choice a JSON object; null is refused except for an optional parameter. Results: records under
// their JSON names, members the page treats as optional left out when empty or false, lists
// always as arrays ([] when empty), maps as objects ({} when empty) whose member names are the
// keys (integers in decimal), times as RFC 3339 text with fractional seconds. Every text goes
// through the program's one JSON encoder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/records.h"
#include "account/session.h"
#include "agents/manager_records.h"
#include "backup/entry.h"
#include "catalog/catalog.h"
#include "core/error.h"
#include "envvars/envvars.h"
#include "json/encode.h"
#include "json/value.h"
#include "services/agents_records.h"
#include "versions/checker.h"

namespace quorvex::services {

template <class T>
struct Arg;

template <>
struct Arg<std::int64_t> {
  static core::Result<std::int64_t> Decode(const json::Value& v);
};
template <>
struct Arg<bool> {
  static core::Result<bool> Decode(const json::Value& v);
};
template <>
struct Arg<std::string> {
  static core::Result<std::string> Decode(const json::Value& v);
};
template <>
struct Arg<account::CreateKeyRequest> {
  static core::Result<account::CreateKeyRequest> Decode(const json::Value& v);
};
template <>
struct Arg<account::UpdateKeyRequest> {
  static core::Result<account::UpdateKeyRequest> Decode(const json::Value& v);
};
// {"agent", "model", "version", "replaceModels"}: texts and a list of texts, each optional.
template <>
struct Arg<ImportChoice> {
  static core::Result<ImportChoice> Decode(const json::Value& v);
};

template <class T>
struct Arg<std::vector<T>> {
  static core::Result<std::vector<T>> Decode(const json::Value& v) {
    const json::Array* items = v.AsArray();
    if (!items) return std::unexpected(core::Error("want a list"));
    std::vector<T> out;
    out.reserve(items->size());
    for (const json::Value& item : *items) {
      auto decoded = Arg<T>::Decode(item);
      if (!decoded) return std::unexpected(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

template <class T>
struct Arg<std::optional<T>> {
  static core::Result<std::optional<T>> Decode(const json::Value& v) {
    if (v.IsNull()) return std::optional<T>();
    auto decoded = Arg<T>::Decode(v);
    if (!decoded) return std::unexpected(decoded.error());
    return std::optional<T>(std::move(*decoded));
  }
};

// Results are appended to one output text, so a large answer is built without copies.
core::Status EncodeTo(std::string& out, const std::string& v);
core::Status EncodeTo(std::string& out, bool v);
core::Status EncodeTo(std::string& out, std::int64_t v);
core::Status EncodeTo(std::string& out, double v);
core::Status EncodeTo(std::string& out, const account::DateTime& v);
core::Status EncodeTo(std::string& out, const account::LoginPrompt& v);
core::Status EncodeTo(std::string& out, const account::KeyGroup& v);
core::Status EncodeTo(std::string& out, const account::KeySpend& v);
core::Status EncodeTo(std::string& out, const account::UsageTrend& v);
core::Status EncodeTo(std::string& out, const account::UsageRequestsPage& v);
// A value built by a component in its own JSON form, through the encoder.
core::Status EncodeTo(std::string& out, const json::Value& v);
core::Status EncodeTo(std::string& out, const agents::Preview& v);
core::Status EncodeTo(std::string& out, const agents::BatchPreview& v);
core::Status EncodeTo(std::string& out, const backup::Entry& v);
core::Status EncodeTo(std::string& out, const versions::VersionStatus& v);
core::Status EncodeTo(std::string& out, const catalog::Model& v);
core::Status EncodeTo(std::string& out, const envvars::Var& v);
core::Status EncodeTo(std::string& out, const AgentView& v);
core::Status EncodeTo(std::string& out, const ConfigUpdate& v);
core::Status EncodeTo(std::string& out, const ConfigUpdateCheck& v);
core::Status EncodeTo(std::string& out, const KeyModels& v);
core::Status EncodeTo(std::string& out, const InstallPreview& v);
core::Status EncodeTo(std::string& out, const UninstallPreview& v);
core::Status EncodeTo(std::string& out, const UninstallResult& v);
core::Status EncodeTo(std::string& out, const HistoryPreview& v);
core::Status EncodeTo(std::string& out, const ClientName& v);
core::Status EncodeTo(std::string& out, const RecoveryNotice& v);
core::Status EncodeTo(std::string& out, const UnfinishedApplyNotice& v);

template <class T>
core::Status EncodeTo(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "null";
    return core::Ok();
  }
  return EncodeTo(out, *v);
}

template <class T>
core::Status EncodeTo(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    if (auto ok = EncodeTo(out, items[i]); !ok) return ok;
  }
  out += ']';
  return core::Ok();
}

namespace detail {

// An object of (name, pointer to value) pairs already in byte order of name.
template <class Pairs>
core::Status EncodeMembers(std::string& out, const Pairs& members) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : members) {
    if (!first) out += ',';
    first = false;
    out += json::Quote(name);
    out += ':';
    if (auto ok = EncodeTo(out, *value); !ok) return ok;
  }
  out += '}';
  return core::Ok();
}

}  // namespace detail

// Member names in byte order, as every JSON object of the program.
template <class T, class C>
core::Status EncodeTo(std::string& out, const std::map<std::string, T, C>& members) {
  std::vector<std::pair<std::string_view, const T*>> named;
  named.reserve(members.size());
  for (const auto& [name, value] : members) named.emplace_back(name, &value);
  return detail::EncodeMembers(out, named);
}
template <class T>
core::Status EncodeTo(std::string& out, const std::map<std::int64_t, T>& members) {
  std::map<std::string, const T*> named;
  for (const auto& [key, value] : members) named.emplace(std::to_string(key), &value);
  return detail::EncodeMembers(out, named);
}

// A record's object, members written in the order they are added.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

  template <class T>
  ObjectWriter& Member(std::string_view name, const T& value) {
    if (!status_) return *this;
    if (!first_) out_ += ',';
    first_ = false;
    out_ += json::Quote(name);
    out_ += ':';
    status_ = EncodeTo(out_, value);
    return *this;
  }
  // A member the page treats as optional, written only when `present`.
  template <class T>
  ObjectWriter& MemberIf(bool present, std::string_view name, const T& value) {
    return present ? Member(name, value) : *this;
  }
  core::Status Close() {
    if (status_) out_ += '}';
    return status_;
  }

 private:
  std::string& out_;
  bool first_ = true;
  core::Status status_;
};

// The JSON text of a result.
template <class T>
core::Result<std::string> EncodeResult(const T& value) {
  std::string out;
  if (auto ok = EncodeTo(out, value); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace quorvex::services
