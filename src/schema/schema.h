// Records read from JSON and written to it through one table of members per record, so that a
// record's JSON form is its list of names and nothing else. The table is a specialisation in
// this namespace, beside the code that reads the record:
//
//   template <> struct schema::Of<app::Entry> {
//     static constexpr std::string_view name = "entry";  // how errors call it
//     static constexpr auto fields = std::tuple{F("id", &app::Entry::id)};
//   };
//
// Reading: a missing or null member leaves the record's member as it was (an optional one is
// emptied by null), members the table does not name are ignored, and a member of another kind
// ends the read with the error its Reader words for it. Members are texts, flags, integers,
// numbers, other records, optionals, lists and objects of these (`std::map` by member name),
// types that read and write their own text (`T::Parse`, `t.Format()`), and members given a
// text form by their field (AsText). Writing: members in table order, those marked
// `kWhenEmpty` left out when empty.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "json/encode.h"
#include "json/value.h"

namespace quorvex::schema {

// How a member is left out of a record's JSON.
enum class Omit { kNever, kWhenEmpty };

// A member of a record; `Form`, when given, writes it as a text (see AsText).
template <class R, class M, class Form = void>
struct Field {
  std::string_view name;
  M R::*member;
  Omit omit = Omit::kNever;
};

template <class R, class M>
constexpr Field<R, M> F(std::string_view name, M R::*member, Omit omit = Omit::kNever) {
  return {name, member, omit};
}

// A member of a type that does not know its own text, written as one in `Form`'s way:
// `Form::Parse(text)` gives the member (a core::Result), `Form::Format(member)` the text.
template <class Form, class R, class M>
constexpr Field<R, M, Form> AsText(std::string_view name, M R::*member, Omit omit = Omit::kNever) {
  return {name, member, omit};
}

// A record's table: specialise with `name` (how errors call the record) and `fields`.
template <class T>
struct Of;

template <class T>
concept Record = requires {
  Of<T>::fields;
};

// A type read from a text and written back as one.
template <class T>
concept TextForm = requires(const T& t, std::string_view text) {
  { T::Parse(text) } -> std::same_as<core::Result<T>>;
  { t.Format() } -> std::same_as<std::string>;
};

// What a member should have been; kFormatted is a text in a type's own form (a date-time).
enum class Want { kObject, kList, kText, kFormatted, kFlag, kInteger, kNumber };

// Where a wrong member was found: the record holding it (its table's name) and the member's
// name, empty for the record read itself. `item` is set when an item of the list (or object)
// `member` was wrong.
struct Where {
  std::string_view record;
  std::string_view member;
  bool item = false;
};

// How one reader words its errors and finds its members.
struct Reader {
  std::function<core::Error(const Where&, Want)> wrongKind;
  // The error for a text its type refused; the type's own error by default.
  std::function<core::Error(const Where&, const core::Error&)> badText =
      [](const Where&, const core::Error& err) { return err; };
  // A member by name; the exact name by default.
  std::function<const json::Value*(const json::Object&, std::string_view)> find =
      [](const json::Object& object, std::string_view name) -> const json::Value* {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second;
  };
  // Whether a null record, or a null item of a list, reads as an empty one; refused when not.
  // A null member always reads as a missing one.
  bool nullIsEmpty = true;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T, class C>
struct IsMap<std::map<std::string, T, C>> : std::true_type {};

template <class M>
constexpr Want WantOf() {
  if constexpr (IsOptional<M>::value) {
    return WantOf<typename M::value_type>();
  } else if constexpr (Record<M> || IsMap<M>::value) {
    return Want::kObject;
  } else if constexpr (IsVector<M>::value) {
    return Want::kList;
  } else if constexpr (std::is_same_v<M, std::string>) {
    return Want::kText;
  } else if constexpr (std::is_same_v<M, bool>) {
    return Want::kFlag;
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return Want::kInteger;
  } else if constexpr (std::is_same_v<M, double>) {
    return Want::kNumber;
  } else {
    return Want::kFormatted;
  }
}

// Empty as the omission rule means it: empty text, zero, absent.
template <class M>
bool Empty(const M& m) {
  if constexpr (IsOptional<M>::value) {
    return !m.has_value();
  } else if constexpr (std::is_same_v<M, std::string> || IsVector<M>::value || IsMap<M>::value) {
    return m.empty();
  } else {
    return m == M{};
  }
}

template <class M>
core::Status Decode(const json::Value& v, M& out, const Reader& reader, const Where& where);

template <class Form, class M>
core::Status DecodeText(const json::Value& v, M& out, const Reader& reader, const Where& where) {
  if (v.IsNull()) return core::Ok();
  if (!v.String()) return std::unexpected(reader.wrongKind(where, Want::kText));
  auto parsed = Form::Parse(*v.String());
  if (!parsed) return std::unexpected(reader.badText(where, parsed.error()));
  out = std::move(*parsed);
  return core::Ok();
}

template <class R, class M, class Form>
core::Status DecodeField(const Field<R, M, Form>& field, const json::Value& v, R& out,
                         const Reader& reader) {
  const Where where{Of<R>::name, field.name};
  if constexpr (std::is_void_v<Form>) {
    return Decode(v, out.*field.member, reader, where);
  } else {
    return DecodeText<Form>(v, out.*field.member, reader, where);
  }
}

template <Record R>
core::Status DecodeRecord(const json::Value& v, R& out, const Reader& reader, const Where& where) {
  if (v.IsNull() && reader.nullIsEmpty) return core::Ok();
  const json::Object* object = v.AsObject();
  if (!object) return std::unexpected(reader.wrongKind(where, Want::kObject));
  core::Status status = core::Ok();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (!status) return;
              if (const json::Value* member = reader.find(*object, field.name)) {
                status = DecodeField(field, *member, out, reader);
              }
            }(),
            ...);
      },
      Of<R>::fields);
  return status;
}

// An item of a list or of an object of items.
template <class M>
core::Status DecodeItem(const json::Value& v, M& out, const Reader& reader, const Where& list) {
  const Where where{list.record, list.member, true};
  if (v.IsNull() && !reader.nullIsEmpty) {
    return std::unexpected(reader.wrongKind(where, WantOf<M>()));
  }
  return Decode(v, out, reader, where);
}

template <class M>
core::Status Decode(const json::Value& v, M& out, const Reader& reader, const Where& where) {
  const auto wrong = [&] { return std::unexpected(reader.wrongKind(where, WantOf<M>())); };
  if constexpr (Record<M>) {
    return DecodeRecord(v, out, reader, where);
  } else if constexpr (IsOptional<M>::value) {
    if (v.IsNull()) {
      out.reset();
      return core::Ok();
    }
    typename M::value_type inner{};
    if (auto ok = Decode(v, inner, reader, where); !ok) return ok;
    out = std::move(inner);
    return core::Ok();
  } else if (v.IsNull()) {
    return core::Ok();  // null leaves the member as it was
  } else if constexpr (IsVector<M>::value) {
    const json::Array* items = v.AsArray();
    if (!items) return wrong();
    out.clear();
    out.reserve(items->size());
    for (const json::Value& item : *items) {
      typename M::value_type element{};
      if (auto ok = DecodeItem(item, element, reader, where); !ok) return ok;
      out.push_back(std::move(element));
    }
    return core::Ok();
  } else if constexpr (IsMap<M>::value) {
    const json::Object* members = v.AsObject();
    if (!members) return wrong();
    out.clear();
    for (const auto& [name, item] : *members) {
      typename M::mapped_type element{};
      if (auto ok = DecodeItem(item, element, reader, where); !ok) return ok;
      out.emplace(name, std::move(element));
    }
    return core::Ok();
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!v.String()) return wrong();
    out = *v.String();
    return core::Ok();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (!v.Get<bool>()) return wrong();
    out = *v.Get<bool>();
    return core::Ok();
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    auto i = v.Integer();
    if (!i) return wrong();
    out = *i;
    return core::Ok();
  } else if constexpr (std::is_same_v<M, double>) {
    auto d = v.Float();
    if (!d) return wrong();
    out = *d;
    return core::Ok();
  } else if constexpr (TextForm<M>) {
    if (!v.String()) return wrong();
    auto parsed = M::Parse(*v.String());
    if (!parsed) return std::unexpected(reader.badText(where, parsed.error()));
    out = std::move(*parsed);
    return core::Ok();
  } else {
    static_assert(sizeof(M) == 0, "no JSON form for this member");
  }
}

template <class M>
core::Result<std::string> Encode(const M& m);

template <class R, class M, class Form>
core::Result<std::string> EncodeField(const Field<R, M, Form>&, const M& member) {
  if constexpr (std::is_void_v<Form>) {
    return Encode(member);
  } else {
    return json::Quote(Form::Format(member));
  }
}

template <Record R>
core::Result<std::string> EncodeRecord(const R& record) {
  std::string out = "{";
  std::optional<core::Error> failure;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (failure) return;
              const auto& member = record.*field.member;
              if (field.omit == Omit::kWhenEmpty && Empty(member)) return;
              auto text = EncodeField(field, member);
              if (!text) {
                failure = text.error();
                return;
              }
              if (out.size() > 1) out += ',';
              out += json::Quote(field.name) + ":" + *text;
            }(),
            ...);
      },
      Of<R>::fields);
  if (failure) return std::unexpected(*failure);
  return out + "}";
}

template <class M>
core::Result<std::string> Encode(const M& m) {
  if constexpr (Record<M>) {
    return EncodeRecord(m);
  } else if constexpr (IsOptional<M>::value) {
    if (!m) return std::string("null");
    return Encode(*m);
  } else if constexpr (IsVector<M>::value) {
    std::string out = "[";
    for (const auto& item : m) {
      auto text = Encode(item);
      if (!text) return text;
      if (out.size() > 1) out += ',';
      out += *text;
    }
    return out + "]";
  } else if constexpr (IsMap<M>::value) {
    std::string out = "{";
    for (const auto& [name, item] : m) {
      auto text = Encode(item);
      if (!text) return text;
      if (out.size() > 1) out += ',';
      out += json::Quote(name) + ":" + *text;
    }
    return out + "}";
  } else if constexpr (TextForm<M>) {
    return json::Quote(m.Format());
  } else {
    return json::Encode(json::Value(m));
  }
}

}  // namespace detail

// `value` read into `record` over what it holds already.
template <Record R>
core::Status DecodeInto(const json::Value& value, R& record, const Reader& reader) {
  return detail::DecodeRecord(value, record, reader, Where{Of<R>::name, {}});
}

template <Record R>
core::Result<R> Decode(const json::Value& value, const Reader& reader) {
  R record{};
  if (auto ok = DecodeInto(value, record, reader); !ok) return std::unexpected(ok.error());
  return record;
}

// The compact JSON text of a record.
template <Record R>
core::Result<std::string> EncodeText(const R& record) {
  return detail::EncodeRecord(record);
}

}  // namespace quorvex::schema
