// How the registry turns positional JSON arguments into parameters and results into JSON.
// Arguments: an integer parameter takes a JSON integer (no fraction, no text), a text a JSON
// string, a flag true or false, a list a JSON array of such, a relay request record a JSON
// object; null is refused except for an optional parameter. Results: records under their JSON
// names, lists always as arrays ([] when empty), maps with integer keys as objects whose member
// names are the decimal keys, times as RFC 3339 text with fractional seconds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/records.h"
#include "account/session.h"
#include "core/error.h"
#include "json/encode.h"
#include "json/value.h"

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

// Results of the plain kinds and of the relay's records.
core::Result<std::string> EncodeResult(const std::string& v);
core::Result<std::string> EncodeResult(bool v);
core::Result<std::string> EncodeResult(std::int64_t v);
core::Result<std::string> EncodeResult(double v);
core::Result<std::string> EncodeResult(const account::LoginPrompt& v);
core::Result<std::string> EncodeResult(const account::KeyGroup& v);
core::Result<std::string> EncodeResult(const account::KeySpend& v);
core::Result<std::string> EncodeResult(const account::UsageTrend& v);
core::Result<std::string> EncodeResult(const account::UsageRequestsPage& v);

template <class T>
core::Result<std::string> EncodeResult(const std::vector<T>& items) {
  std::string out = "[";
  for (const T& item : items) {
    auto text = EncodeResult(item);
    if (!text) return text;
    if (out.size() > 1) out += ',';
    out += *text;
  }
  return out + "]";
}

// Members in the byte order of their names, as every JSON object of the program.
template <class T>
core::Result<std::string> EncodeResult(const std::map<std::int64_t, T>& members) {
  json::Object object;
  for (const auto& [key, value] : members) {
    auto text = EncodeResult(value);
    if (!text) return text;
    object.emplace(std::to_string(key), json::RawJSON{std::move(*text)});
  }
  return json::Encode(json::Value(std::move(object)));
}

template <class T>
core::Result<std::string> EncodeResult(const std::optional<T>& v) {
  if (!v) return std::string("null");
  return EncodeResult(*v);
}

}  // namespace quorvex::services
