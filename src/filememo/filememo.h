// One process-wide cache of file contents and of the values parsed from them, keyed by a kind
// and a path exactly as written. Writers never tell it anything: every read stats the file, an
// unchanged size and modification time give the cached value, and a file changed within 2 s of
// its parse is also compared byte for byte, since a rewrite may keep both within the file
// system's timestamp resolution.
//
// Kinds in use: "bytes", "plain json", "toml answers", "yaml root". A
// kind always holds values of one type, shared by every reader of the kind: treat them as read-only
// (a mutable value guards itself with its own lock).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>

#include "core/clock.h"
#include "core/error.h"

namespace quorvex::filememo {

// Turns a file's bytes into a value. The bytes stay the cache's (it compares them with the file
// later): copy what the value needs to keep.
template <class T>
using Parse = std::function<core::Result<T>(std::string_view bytes)>;

namespace detail {
using Erased = std::shared_ptr<const void>;
using ErasedParse = std::function<core::Result<Erased>(std::string_view bytes)>;
core::Result<Erased> ReadErased(std::string_view kind, const std::filesystem::path& path,
                                std::type_index type, const ErasedParse& parse);
}  // namespace detail

// The value of the file at `path` for `kind`, parsed afresh only when the file changed. A stat
// or read error (not-found included) and a parse error are returned and nothing is cached.
template <class T>
core::Result<std::shared_ptr<const T>> Read(std::string_view kind,
                                            const std::filesystem::path& path,
                                            const Parse<T>& parse) {
  auto erased = detail::ReadErased(
      kind, path, typeid(T), [&parse](std::string_view bytes) -> core::Result<detail::Erased> {
        auto value = parse(bytes);
        if (!value) return std::unexpected(value.error());
        return std::make_shared<const T>(std::move(*value));
      });
  if (!erased) return std::unexpected(erased.error());
  return std::static_pointer_cast<const T>(*erased);
}

// The value already parsed for the file's current version, or null when the cache holds none;
// nothing is parsed, and the file is read only to compare a fresh one's bytes. A stat or read
// error is returned as Read returns it.
template <class T>
core::Result<std::shared_ptr<const T>> Peek(std::string_view kind,
                                            const std::filesystem::path& path) {
  auto erased = detail::ReadErased(kind, path, typeid(T), nullptr);
  if (!erased) return std::unexpected(erased.error());
  return std::static_pointer_cast<const T>(*erased);
}

// The same as Read: every read checks the file.
template <class T>
core::Result<std::shared_ptr<const T>> ReadNow(std::string_view kind,
                                               const std::filesystem::path& path,
                                               const Parse<T>& parse) {
  return Read<T>(kind, path, parse);
}

// Drops every entry of `kind` at once.
void DropKind(std::string_view kind);

// Forgets everything: entries, missing paths and the time of the last sweep; for tests.
void Reset();

// The clock of the freshness window and of the sweep: the system's, or a test's override.
core::Clock& Clock();

// Makes `clock` the cache's clock until destroyed; scopes nest.
class ScopedClock {
 public:
  explicit ScopedClock(core::Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  core::Clock* previous_;
};

}  // namespace quorvex::filememo
