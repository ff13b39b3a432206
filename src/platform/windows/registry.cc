/*
 * Implements the platform registry interface on the Win32 registry calls, with text converted
 * between UTF-8 and wide characters at each call. WinRegistry::Open opens a key under the current
 * user or local machine root, with rights from AccessFor, and hands the handle to a WinKey. WinKey
 * reads a value's raw bytes and type, and Decode turns them into a RegistryValue; SetValue does
 * the reverse. Names, paths and texts that cannot be stored as given are refused before any
 * registry call. Every failure passes through RegistryError, which folds a missing key or value
 * into ErrRegistryNotFound.
 */
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "core/format.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

using windows::Utf8;
using windows::Wide;

// Both not-found statuses become the bare ErrRegistryNotFound sentinel, dropping op and name, so
// callers can test for it with Is. Any other status becomes a text naming the operation, the name
// and the system's message.
core::Error RegistryError(std::string_view op, const std::string& name, LSTATUS status) {
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    return ErrRegistryNotFound;
  }
  return core::Errorf("registry: %s %s: %s", op, name,
                      windows::SystemMessage(static_cast<unsigned long>(status)));
}

// The registry's calls take names and texts that end at a NUL: a name holding one would reach
// another value or key than the one meant, and a text holding one would be stored cut short.
bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

core::Error NulRefused(std::string_view op, std::string_view name, std::string_view what) {
  return core::Errorf("registry: %s %q: %s holds a NUL character", op, name, what);
}

// What a value cannot hold without being stored as another: a NUL in a text, and in a list of
// texts an empty one too, since an empty text ends the stored list.
std::optional<std::string_view> Unstorable(const RegistryValue& value) {
  using Type = RegistryValue::Type;
  // Only the text types can be refused. Numbers and binary bytes fall to the default and pass. The
  // returned phrase is placed into SetValue's error message.
  switch (value.type) {
    case Type::String:
    case Type::ExpandString:
      if (HoldsNul(value.text)) return "the text";
      break;
    case Type::MultiString:
      for (const std::string& s : value.strings) {
        if (s.empty()) return "an empty text in the list";
        if (HoldsNul(s)) return "a text in the list";
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Every access includes KEY_QUERY_VALUE, so any opened key can read values. Only EnumerateSubKeys
// can list subkeys and only SetValues can write, so a key opened for one cannot do the other. Any
// view but Bits64 selects the 32-bit view.
REGSAM AccessFor(RegistryAccess access, RegistryView view) {
  REGSAM sam = view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  switch (access) {
    case RegistryAccess::QueryValues:
      return sam | KEY_QUERY_VALUE;
    case RegistryAccess::EnumerateSubKeys:
      return sam | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    case RegistryAccess::SetValues:
      return sam | KEY_SET_VALUE | KEY_QUERY_VALUE;
  }
  return sam | KEY_QUERY_VALUE;
}

// The strings of a REG_MULTI_SZ: each ends with a null, the list with one more.
std::vector<std::string> SplitMulti(std::wstring_view data) {
  // Example: L"a\0bc\0\0" gives {"a", "bc"}. The loop stops at the first empty string, which is
  // why Unstorable refuses empty texts in a list. A last string without its null is still taken:
  // end is capped at the size, and remove_prefix empties the view.
  std::vector<std::string> strings;
  while (!data.empty() && data.front() != L'\0') {
    const std::size_t end = std::min(data.find(L'\0'), data.size());
    strings.push_back(Utf8(data.substr(0, end)));
    data.remove_prefix(std::min(end + 1, data.size()));
  }
  return strings;
}

// Example: {"a", "bc"} becomes L"a\0bc\0\0". An empty list becomes a single null, which SplitMulti
// reads back as empty.
std::wstring JoinMulti(const std::vector<std::string>& strings) {
  std::wstring data;
  for (const std::string& s : strings) {
    data += Wide(s);
    data.push_back(L'\0');
  }
  data.push_back(L'\0');
  return data;
}

// A string value's text: the stored bytes may or may not end with their null.
std::wstring StringOf(const std::string& bytes) {
  // Only whole characters are copied, so an odd trailing byte is dropped. Example: 10 bytes
  // holding L"abcd" and its null give 5 characters, and the loop strips only trailing nulls,
  // leaving 4.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

core::Result<RegistryValue> Decode(DWORD type, const std::string& bytes) {
  RegistryValue value;
  switch (type) {
    case REG_SZ:
      return RegistryValue::String(Utf8(StringOf(bytes)));
    case REG_EXPAND_SZ:
      return RegistryValue::ExpandString(Utf8(StringOf(bytes)));
    case REG_MULTI_SZ: {
      // Same copy as StringOf, but the nulls are kept, because SplitMulti needs them to find where
      // each string ends.
      std::wstring data(bytes.size() / sizeof(wchar_t), L'\0');
      std::memcpy(data.data(), bytes.data(), data.size() * sizeof(wchar_t));
      value.type = RegistryValue::Type::MultiString;
      value.strings = SplitMulti(data);
      return value;
    }
    case REG_DWORD: {
      std::uint32_t n = 0;
      // A value too short for its type is a type error; bytes past the first four (or eight) are
      // ignored.
      if (bytes.size() < sizeof n) return std::unexpected(ErrRegistryType);
      std::memcpy(&n, bytes.data(), sizeof n);
      return RegistryValue::DWord(n);
    }
    case REG_QWORD: {
      std::uint64_t n = 0;
      if (bytes.size() < sizeof n) return std::unexpected(ErrRegistryType);
      std::memcpy(&n, bytes.data(), sizeof n);
      return RegistryValue::QWord(n);
    }
    case REG_BINARY:
      value.type = RegistryValue::Type::Binary;
      value.bytes = bytes;
      return value;
    default:
      return std::unexpected(ErrRegistryType);
  }
}

// Owns one open key handle, closed in the destructor. Copying is deleted so that no two objects
// close the same handle.
class WinKey final : public RegistryKey {
 public:
  explicit WinKey(HKEY key) : key_(key) {}
  ~WinKey() override { ::RegCloseKey(key_); }
  WinKey(const WinKey&) = delete;
  WinKey& operator=(const WinKey&) = delete;

  core::Result<RegistryValue> Value(const std::string& name) const override {
    if (HoldsNul(name)) return std::unexpected(NulRefused("read", name, "the name"));
    const std::wstring wideName = Wide(name);
    // On ERROR_MORE_DATA the call has set size to the bytes needed, so the buffer grows and the
    // query repeats; it loops again if the value grew in between. On success, size is the count
    // written, so the resize trims the buffer to the value's length before Decode.
    std::string bytes(256, '\0');
    for (;;) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(bytes.size());
      const LSTATUS status = ::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(bytes.data()), &size);
      if (status == ERROR_MORE_DATA) {
        bytes.resize(size);
        continue;
      }
      if (status != ERROR_SUCCESS) return std::unexpected(RegistryError("read", name, status));
      bytes.resize(size);
      return Decode(type, bytes);
    }
  }

  core::Result<std::vector<std::string>> ValueNames() const override {
    return Names([this](DWORD index, wchar_t* name, DWORD* size) {
      return ::RegEnumValueW(key_, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
  }

  core::Result<std::vector<std::string>> SubKeyNames() const override {
    return Names([this](DWORD index, wchar_t* name, DWORD* size) {
      return ::RegEnumKeyExW(key_, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
  }

  core::Status DeleteValue(const std::string& name) override {
    // Deleting a value that does not exist comes back as ErrRegistryNotFound.
    if (HoldsNul(name)) return std::unexpected(NulRefused("delete", name, "the name"));
    const LSTATUS status = ::RegDeleteValueW(key_, Wide(name).c_str());
    if (status != ERROR_SUCCESS) return std::unexpected(RegistryError("delete", name, status));
    return core::Ok();
  }

  core::Status SetValue(const std::string& name, const RegistryValue& value) override {
    if (HoldsNul(name)) return std::unexpected(NulRefused("write", name, "the name"));
    // Both checks run before anything is written, so a refused value leaves the stored one, or its
    // absence, unchanged.
    if (auto what = Unstorable(value)) {
      return std::unexpected(core::Errorf("registry: write %q: %s cannot be stored", name, *what));
    }
    using Type = RegistryValue::Type;
    DWORD type = REG_SZ;
    std::string bytes;
    // Appends the text with its terminating null: "kept" becomes 5 characters, 10 bytes.
    auto appendWide = [&bytes](const std::wstring& text) {
      bytes.append(reinterpret_cast<const char*>(text.c_str()),
                   (text.size() + 1) * sizeof(wchar_t));
    };
    switch (value.type) {
      case Type::String:
      case Type::ExpandString:
        type = value.type == Type::String ? REG_SZ : REG_EXPAND_SZ;
        appendWide(Wide(value.text));
        break;
      case Type::MultiString: {
        type = REG_MULTI_SZ;
        const std::wstring data = JoinMulti(value.strings);
        bytes.assign(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(wchar_t));
        break;
      }
      case Type::DWord: {
        type = REG_DWORD;
        // Only the low 32 bits are kept, so 0x100000005 is stored as 5.
        const auto n = static_cast<std::uint32_t>(value.number);
        bytes.assign(reinterpret_cast<const char*>(&n), sizeof n);
        break;
      }
      case Type::QWord:
        type = REG_QWORD;
        bytes.assign(reinterpret_cast<const char*>(&value.number), sizeof value.number);
        break;
      case Type::Binary:
        type = REG_BINARY;
        bytes = value.bytes;
        break;
    }
    const LSTATUS status = ::RegSetValueExW(key_, Wide(name).c_str(), 0, type,
                                            reinterpret_cast<const BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size()));
    if (status != ERROR_SUCCESS) return std::unexpected(RegistryError("write", name, status));
    return core::Ok();
  }

 private:
  // Every name that `enumerate` gives by index until the registry reports no more.
  template <class Enumerate>
  static core::Result<std::vector<std::string>> Names(Enumerate enumerate) {
    std::vector<std::string> names;
    // Names are at most 16383 characters (value names) or 255 (key names).
    std::wstring name(16384, L'\0');
    for (DWORD index = 0;; ++index) {
      // The index rises from 0 until ERROR_NO_MORE_ITEMS. Size goes in as the buffer's room in
      // characters and comes back as the name's length without its null. Any other status drops
      // the names gathered so far and reports an error with an empty name.
      DWORD size = static_cast<DWORD>(name.size());
      const LSTATUS status = enumerate(index, name.data(), &size);
      if (status == ERROR_NO_MORE_ITEMS) return names;
      if (status != ERROR_SUCCESS) return std::unexpected(RegistryError("list", "", status));
      names.push_back(Utf8(std::wstring_view(name.data(), size)));
    }
  }

  HKEY key_;
};

// The path is converted to wide text, and the returned WinKey takes ownership of the opened
// handle.
class WinRegistry final : public Registry {
 public:
  core::Result<std::unique_ptr<RegistryKey>> Open(RegistryRoot root, const std::string& path,
                                                  RegistryView view,
                                                  RegistryAccess access) const override {
    if (HoldsNul(path)) return std::unexpected(NulRefused("open", path, "the path"));
    HKEY key = nullptr;
    const LSTATUS status =
        ::RegOpenKeyExW(root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                        Wide(path).c_str(), 0, AccessFor(access, view), &key);
    if (status != ERROR_SUCCESS) return std::unexpected(RegistryError("open", path, status));
    return std::make_unique<WinKey>(key);
  }
};

}  // namespace

// The instance is created on the first call and never deleted, so the reference stays valid until
// the process ends.
Registry& SystemRegistry() {
  static auto* registry = new WinRegistry();
  return *registry;
}

}  // namespace quorvex::platform
