// The Windows registry, read and changed through one narrow interface: the proxy settings, the
// uninstall entries of desktop applications, packaged applications and the user's environment
// variables all live there. Other systems have no registry: their implementation finds no key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvex::platform {

// A key or value that does not exist.
extern const core::Error ErrRegistryNotFound;
// A value of another type than the one asked for.
extern const core::Error ErrRegistryType;

enum class RegistryRoot { CurrentUser, LocalMachine };

// Which of the two trees of a 64-bit system is meant; the program itself is 64-bit.
enum class RegistryView { Bits64, Bits32 };

// The rights a key is opened with.
enum class RegistryAccess { QueryValues, EnumerateSubKeys, SetValues };

struct RegistryValue {
  enum class Type { String, ExpandString, MultiString, DWord, QWord, Binary };
  Type type = Type::String;
  std::string text;                  // String and ExpandString (unexpanded), UTF-8
  std::vector<std::string> strings;  // MultiString
  std::uint64_t number = 0;          // DWord and QWord
  std::string bytes;                 // Binary

  static RegistryValue String(std::string s) {
    return {.type = Type::String, .text = std::move(s)};
  }
  static RegistryValue ExpandString(std::string s) {
    return {.type = Type::ExpandString, .text = std::move(s)};
  }
  static RegistryValue DWord(std::uint32_t n) { return {.type = Type::DWord, .number = n}; }
  static RegistryValue QWord(std::uint64_t n) { return {.type = Type::QWord, .number = n}; }
};

// An open key; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  virtual core::Result<RegistryValue> Value(const std::string& name) const = 0;
  // The names of the key's values, in the order the registry lists them.
  virtual core::Result<std::vector<std::string>> ValueNames() const = 0;
  // The names of the key's subkeys, in the order the registry lists them.
  virtual core::Result<std::vector<std::string>> SubKeyNames() const = 0;
  // A missing value gives ErrRegistryNotFound.
  virtual core::Status DeleteValue(const std::string& name) = 0;
  // Creates or replaces the value; needs a key opened with SetValues.
  virtual core::Status SetValue(const std::string& name, const RegistryValue& value) = 0;

  // A plain or expandable string (left unexpanded); ErrRegistryType for any other type.
  core::Result<std::string> StringValue(const std::string& name) const;
  // A DWORD or QWORD; ErrRegistryType for any other type.
  core::Result<std::uint64_t> IntegerValue(const std::string& name) const;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `path` (backslash-separated, case-insensitive) under the root in the given view.
  virtual core::Result<std::unique_ptr<RegistryKey>> Open(RegistryRoot root,
                                                          const std::string& path,
                                                          RegistryView view,
                                                          RegistryAccess access) const = 0;
};

// The machine's registry.
Registry& SystemRegistry();

}  // namespace quorvex::platform
