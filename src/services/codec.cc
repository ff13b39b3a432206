#include "services/codec.h"

#include "core/format.h"

namespace quorvex::services {
namespace {

template <class T>
core::Result<std::string> Plain(T v) {
  return json::Encode(json::Value(v));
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

core::Result<std::string> EncodeResult(const std::string& v) { return Plain(v); }
core::Result<std::string> EncodeResult(bool v) { return Plain(v); }
core::Result<std::string> EncodeResult(std::int64_t v) { return Plain(v); }
core::Result<std::string> EncodeResult(double v) { return Plain(v); }

core::Result<std::string> EncodeResult(const account::LoginPrompt& v) {
  return core::Sprintf("{\"pair\":%s,\"url\":%s}", json::Quote(v.Pair), json::Quote(v.URL));
}
core::Result<std::string> EncodeResult(const account::KeyGroup& v) {
  return account::ToJSONText(v);
}
core::Result<std::string> EncodeResult(const account::KeySpend& v) {
  return account::ToJSONText(v);
}
core::Result<std::string> EncodeResult(const account::UsageTrend& v) {
  return account::ToJSONText(v);
}
core::Result<std::string> EncodeResult(const account::UsageRequestsPage& v) {
  return account::ToJSONText(v);
}

}  // namespace quorvex::services
