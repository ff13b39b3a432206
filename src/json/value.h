// The program's one JSON value: what the editors write into client files, what records and
// request bodies are made of, and what the decoder gives back.
//
// The kinds are kept apart because the writers treat them differently: the TOML editor writes a
// machine-size integer bare but an `Int64` as a quoted string, a `Number` read from a file keeps
// its text digit for digit, and a `RawJSON` is JSON text taken over as it stands.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quorvex::json {

// An integer typed as 64-bit, as opposed to a machine-size one.
struct Int64 {
  std::int64_t value = 0;
  bool operator==(const Int64&) const = default;
};

// A number as its source text wrote it ("1.50", "1e3"); it must be a valid JSON number.
struct Number {
  std::string text;
  bool operator==(const Number&) const = default;
};

// JSON text taken over as a value; written re-laid-out and escaped like any other value.
struct RawJSON {
  std::string text;
  bool operator==(const RawJSON&) const = default;
};

class Value;
// Maps are ordered by name in byte order, which is the order the encoder writes members in.
using Object = std::map<std::string, Value, std::less<>>;
using StringMap = std::map<std::string, std::string, std::less<>>;
using Array = std::vector<Value>;
using StringList = std::vector<std::string>;

class Value {
 public:
  enum class Kind {
    kNull,
    kString,
    kBool,
    kInt,  // machine-size integer
    kInt64,
    kFloat,
    kNumber,
    kObject,
    kStringMap,
    kArray,
    kStringList,
    kRaw,
  };

  // The alternatives in the order of `Kind`.
  using Variant = std::variant<std::nullptr_t, std::string, bool, std::int64_t, Int64, double,
                               Number, Object, StringMap, Array, StringList, RawJSON>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}             // NOLINT
  Value(std::string s) : v_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}       // NOLINT
  Value(bool b) : v_(b) {}                           // NOLINT
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t>) Value(T i)
      : v_(static_cast<std::int64_t>(i)) {}  // NOLINT
  Value(Int64 i) : v_(i) {}                  // NOLINT
  Value(double d) : v_(d) {}                 // NOLINT
  Value(Number n) : v_(std::move(n)) {}      // NOLINT
  Value(RawJSON r) : v_(std::move(r)) {}     // NOLINT
  Value(Object o) : v_(std::move(o)) {}      // NOLINT
  Value(StringMap m) : v_(std::move(m)) {}   // NOLINT
  Value(Array a) : v_(std::move(a)) {}       // NOLINT
  Value(StringList l) : v_(std::move(l)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }

  // The alternative T, or nullptr when the value holds another kind.
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* Get() {
    return std::get_if<T>(&v_);
  }

  bool IsNull() const { return kind() == Kind::kNull; }
  const std::string* String() const { return Get<std::string>(); }
  const Object* AsObject() const { return Get<Object>(); }
  const Array* AsArray() const { return Get<Array>(); }

  // The value as an integer: a machine-size or 64-bit integer, or a `Number` whose text is a
  // whole decimal number in range.
  std::optional<std::int64_t> Integer() const;
  // The value as a floating-point number: any of the number kinds.
  std::optional<double> Float() const;

  // Member `name` of an object (a map of values), or nullptr.
  const Value* Find(std::string_view name) const;
  // Typed members of a record, with a default for a missing member or one of another kind.
  std::string StringOr(std::string_view name, std::string_view fallback = {}) const;
  std::int64_t IntOr(std::string_view name, std::int64_t fallback = 0) const;
  bool BoolOr(std::string_view name, bool fallback = false) const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Variant v_;
};

// The same look-ups on an object already taken out of its value.
const Value* Find(const Object& object, std::string_view name);
std::string StringOr(const Object& object, std::string_view name, std::string_view fallback = {});

}  // namespace quorvex::json
