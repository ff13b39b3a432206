// Reading and editing the clients' TOML configuration files the way a person would with a text
// editor: the file is a list of lines, the table or key concerned is located as a span of
// lines, whole lines are replaced, inserted or removed, and every other line stays exactly as it
// was. An edited text is written (atomically, keeping a byte-order mark and CRLF line ends) only
// when it still loads.
#pragma once

#include <concepts>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "edit/kv.h"
#include "json/value.h"

namespace quorvex::edit {

struct TOMLKV;

// Entries written as an inline table, or spread over an existing sub-table or existing dotted
// keys by SetTOMLTable.
struct Inline {
  // TOMLKV is complete only below, where these are defaulted: a vector of an incomplete type
  // may be declared, not copied or destroyed.
  Inline();
  Inline(std::vector<TOMLKV> entries);  // NOLINT(google-explicit-constructor)
  Inline(const Inline&);
  Inline(Inline&&) noexcept;
  Inline& operator=(const Inline&);
  Inline& operator=(Inline&&) noexcept;
  ~Inline();

  std::vector<TOMLKV> entries;
};

// A text written verbatim as the value.
struct Raw {
  std::string text;
};

// What the TOML setters write: any edit value, an Inline or a Raw.
class TOMLValue {
 public:
  template <class T>
  requires std::constructible_from<json::Value, T> TOMLValue(T&& v)
      : v_(json::Value(std::forward<T>(v))) {}  // NOLINT(google-explicit-constructor)
  TOMLValue(Inline v) : v_(std::move(v)) {}     // NOLINT
  TOMLValue(Raw v) : v_(std::move(v)) {}        // NOLINT

  const json::Value* AsValue() const { return std::get_if<json::Value>(&v_); }
  const Inline* AsInline() const { return std::get_if<Inline>(&v_); }
  const Raw* AsRaw() const { return std::get_if<Raw>(&v_); }

 private:
  std::variant<json::Value, Inline, Raw> v_;
};

// A KV of the TOML setters: `path` is the key name, written verbatim (a dotted name stays
// dotted).
struct TOMLKV {
  TOMLKV(std::string path, TOMLValue value) : path(std::move(path)), value(std::move(value)) {}
  TOMLKV(const KV& kv) : path(kv.path), value(kv.value) {}  // NOLINT(google-explicit-constructor)

  std::string path;
  TOMLValue value;
};

inline Inline::Inline() = default;
inline Inline::Inline(std::vector<TOMLKV> entries) : entries(std::move(entries)) {}
inline Inline::Inline(const Inline&) = default;
inline Inline::Inline(Inline&&) noexcept = default;
inline Inline& Inline::operator=(const Inline&) = default;
inline Inline& Inline::operator=(Inline&&) noexcept = default;
inline Inline::~Inline() = default;

// A table to append: the header "[" + name + "]" (a part that needs quotes carries them) and
// its keys in write order.
struct Table {
  std::string name;
  std::vector<TOMLKV> kvs;
};

// The TOML literal of a value: a machine-size integer in decimal, a boolean as true or false,
// an Inline as "{ " + items + " }", a Raw as its text; every other value (a 64-bit integer and
// a floating-point number included) as the basic string of its text form.
std::string TOMLLiteral(const TOMLValue& value);

// A TOML basic string in double quotes.
std::string TOMLString(std::string_view text);

// ---- Queries: answers from the file's current content, memoized per file version. ----

// The names of the ordinary tables, as written, in file order (repeats included). A missing
// file gives an empty list.
core::Result<std::vector<std::string>> TOMLTables(const std::filesystem::path& path);

// The scalar keys of the first table named `name` (as written), each mapped to its value (a
// string's content, another scalar's literal). Nothing when the table or the file is missing;
// an error when the file does not parse or the name belongs to an array of tables.
core::Result<std::optional<std::map<std::string, std::string>>> GetTOMLTable(
    const std::filesystem::path& path, std::string_view name);

// The value of the first top-level key `key` (an array or inline table as written) and whether
// it exists, read from the file's root alone. Never fails: a root that does not parse is
// scanned line by line.
std::pair<std::string, bool> GetTOMLTop(const std::filesystem::path& path, std::string_view key);

// Why the file cannot be read: ok when it reads or is missing, else the file system's error.
// Asks nothing of its content, and the other queries' read of this version serves it.
core::Status TOMLReadable(const std::filesystem::path& path);

// The string value of the top-level key `key` in the TOML text, decoded as a whole: "" when
// the text does not decode, the key is missing or its value is not a string. For saved copies
// of a file (a backup), which the editors' memo does not know.
std::string DecodeTOMLTopString(std::string_view text, std::string_view key);

// The TOML text decoded as a whole into plain values: tables as objects, arrays, strings,
// integers, floating-point numbers, booleans, and dates and times as their TOML text. A text
// that does not decode is an error with the decoder's description.
core::Result<json::Value> DecodeTOML(std::string_view text);

// ---- Editors: each reads the file, edits its lines and writes once, after validation. ----
// The setters create a missing file; the deleters leave it missing.

// Writes the table with exactly these keys, replacing its block or appending it.
core::Status SetTOMLTable(const std::filesystem::path& path, std::string_view name,
                          const std::vector<TOMLKV>& kvs);
// Sets one key of a table; a missing table is appended.
core::Status SetTOMLKey(const std::filesystem::path& path, std::string_view table,
                        std::string_view key, const TOMLValue& value);
// Removes every key `key` of a table, and the table when nothing else is left in it.
core::Status DelTOMLKey(const std::filesystem::path& path, std::string_view table,
                        std::string_view key);
// Removes a table with its comments and the blank lines above it.
core::Status DelTOMLTable(const std::filesystem::path& path, std::string_view table);
// Sets top-level keys (those before the first table).
core::Status SetTOMLTop(const std::filesystem::path& path, const std::vector<TOMLKV>& kvs);
// SetTOMLTable and then SetTOMLTop with one read, one parse and one write: the file as the two
// calls one after the other leave it.
core::Status SetTOMLTableAndTop(const std::filesystem::path& path, std::string_view name,
                                const std::vector<TOMLKV>& kvs, const std::vector<TOMLKV>& top);
// Removes top-level keys, every occurrence.
core::Status DelTOMLTop(const std::filesystem::path& path, const std::vector<std::string>& keys);
// Removes the tables named in `names` (array tables too) and appends `tables`.
core::Status SetTOMLTablesMatching(const std::filesystem::path& path,
                                   const std::vector<std::string>& names,
                                   const std::vector<Table>& tables);

}  // namespace quorvex::edit
