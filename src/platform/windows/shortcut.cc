// Shell links through the shell's own link object (IShellLinkW), loaded and saved through its
// IPersistFile. COM belongs to a thread, so every call initialises it on the calling thread for
// its own duration; a fresh link object per read or save keeps one file's properties out of the
// next.
#include "platform/shortcut.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <utility>

#include "core/format.h"
#include "core/random.h"
#include "platform/fs.h"
#include "platform/windows/com.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

const core::Error ErrShortcutsNotSupported("shortcut files are not supported on this platform");

namespace {

using windows::PathText;
using windows::SystemMessage;
using windows::SystemPath;
using windows::Utf8;
using windows::Wide;

// Link texts can be longer than the classic limits (MAX_PATH, INFOTIPSIZE); the largest a
// path or a command line can be serves them all.
constexpr int kTextUnits = 32768;

core::Error ComError(std::string_view op, const std::filesystem::path& shortcut, HRESULT hr) {
  return core::Errorf("%s %s: %s", op, PathText(shortcut),
                      SystemMessage(static_cast<unsigned long>(hr)));
}

// An owned COM interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&&) = delete;
  ~ComPtr() {
    if (ptr_) ptr_->Release();
  }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }
  void** Out() { return reinterpret_cast<void**>(&ptr_); }

 private:
  T* ptr_ = nullptr;
};

struct LinkObject {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
};

core::Result<LinkObject> NewLinkObject(const std::filesystem::path& shortcut) {
  LinkObject object;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  object.link.Out());
  if (FAILED(hr)) return std::unexpected(ComError("create shell link for", shortcut, hr));
  hr = object.link->QueryInterface(IID_IPersistFile, object.file.Out());
  if (FAILED(hr)) return std::unexpected(ComError("create shell link for", shortcut, hr));
  return object;
}

// One text property through its getter, "" when the link leaves it unset.
template <class Getter>
core::Result<std::string> LinkText(const std::filesystem::path& shortcut, std::string_view what,
                                   Getter get) {
  std::wstring buffer(kTextUnits, L'\0');
  const HRESULT hr = get(buffer.data(), kTextUnits);
  if (FAILED(hr)) {
    return std::unexpected(ComError(core::Sprintf("read %s of", what), shortcut, hr));
  }
  buffer.resize(std::char_traits<wchar_t>::length(buffer.c_str()));
  return Utf8(buffer);
}

// The target as the shell shows it, links not resolved. The item list names it in full; the
// stored path, which a link without an item list has, may hold it only in the ANSI code page
// (Wine writes it so), so it is the fallback.
core::Result<std::string> LinkTarget(const std::filesystem::path& shortcut, IShellLinkW* link) {
  PIDLIST_ABSOLUTE items = nullptr;
  if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
    std::wstring buffer(kTextUnits, L'\0');
    const bool named = ::SHGetPathFromIDListEx(items, buffer.data(), kTextUnits, GPFIDL_DEFAULT);
    ::CoTaskMemFree(items);
    if (named) {
      buffer.resize(std::char_traits<wchar_t>::length(buffer.c_str()));
      return Utf8(buffer);
    }
  }
  return LinkText(shortcut, "target", [link](wchar_t* text, int units) {
    return link->GetPath(text, units, nullptr, 0);
  });
}

// One text property through its setter; an empty text leaves it unset.
template <class Setter>
core::Status SetLinkText(const std::filesystem::path& shortcut, std::string_view what,
                         const std::string& value, Setter set) {
  if (value.empty()) return core::Ok();
  const HRESULT hr = set(Wide(value).c_str());
  if (FAILED(hr)) return std::unexpected(ComError(core::Sprintf("set %s of", what), shortcut, hr));
  return core::Ok();
}

// The target in its normal spelling (one separator of the system's own, no "." or ".."). From
// another spelling Wine's link object makes no item list, and keeps the target only in the ANSI
// code page, where the folder of a user such as 张三 reads back as other characters.
std::string NormalTarget(const std::string& target) {
  return PathText(windows::ProgramPath(Wide(target)).lexically_normal());
}

class LinkShell final : public ShortcutShell {
 public:
  core::Result<ShortcutLink> Read(const std::filesystem::path& shortcut) override {
    auto object = NewLinkObject(shortcut);
    if (!object) return std::unexpected(object.error());
    const HRESULT hr = object->file->Load(SystemPath(shortcut).c_str(), STGM_READ);
    if (FAILED(hr)) return std::unexpected(ComError("open shortcut", shortcut, hr));
    IShellLinkW* link = object->link.get();
    auto target = LinkTarget(shortcut, link);
    auto arguments = LinkText(shortcut, "arguments", [link](wchar_t* text, int units) {
      return link->GetArguments(text, units);
    });
    auto folder = LinkText(shortcut, "working folder", [link](wchar_t* text, int units) {
      return link->GetWorkingDirectory(text, units);
    });
    auto description = LinkText(shortcut, "description", [link](wchar_t* text, int units) {
      return link->GetDescription(text, units);
    });
    for (auto* part : {&target, &arguments, &folder, &description}) {
      if (!*part) return std::unexpected(part->error());
    }
    return ShortcutLink{*std::move(target), *std::move(arguments), *std::move(folder),
                        *std::move(description)};
  }

  // The link is saved under a fresh name beside the file and then renamed over it, so that a
  // reader finds the old shortcut or the new one, never a half-written file.
  core::Status Save(const std::filesystem::path& shortcut, const ShortcutLink& link) override {
    auto object = NewLinkObject(shortcut);
    if (!object) return std::unexpected(object.error());
    IShellLinkW* l = object->link.get();
    core::Status set = SetLinkText(shortcut, "target", NormalTarget(link.target),
                                   [l](const wchar_t* text) { return l->SetPath(text); });
    if (set) {
      set = SetLinkText(shortcut, "arguments", link.arguments,
                        [l](const wchar_t* text) { return l->SetArguments(text); });
    }
    if (set) {
      set = SetLinkText(shortcut, "working folder", link.workingDirectory,
                        [l](const wchar_t* text) { return l->SetWorkingDirectory(text); });
    }
    if (set) {
      set = SetLinkText(shortcut, "description", link.description,
                        [l](const wchar_t* text) { return l->SetDescription(text); });
    }
    if (!set) return set;
    std::filesystem::path temporary = shortcut;
    temporary += ".tmp-" + core::SystemRandom().Hex(6);
    const HRESULT hr = object->file->Save(SystemPath(temporary).c_str(), TRUE);
    if (FAILED(hr)) {
      ::DeleteFileW(SystemPath(temporary).c_str());
      return std::unexpected(ComError("save shortcut", shortcut, hr));
    }
    if (auto moved = SystemFileSystem().Rename(temporary, shortcut); !moved) {
      ::DeleteFileW(SystemPath(temporary).c_str());
      return std::unexpected(
          core::Errorf("save shortcut %s: %w", PathText(shortcut), moved.error()));
    }
    return core::Ok();
  }
};

class LinkShells final : public ShortcutShells {
 public:
  core::Status With(const std::function<core::Status(ShortcutShell&)>& fn) override {
    windows::ComApartment apartment;
    if (FAILED(apartment.result())) {
      return std::unexpected(core::Errorf(
          "set up the shell: %s", SystemMessage(static_cast<unsigned long>(apartment.result()))));
    }
    LinkShell shell;
    return fn(shell);
  }
};

}  // namespace

ShortcutShells& SystemShortcutShells() {
  static auto* shells = new LinkShells();
  return *shells;
}

}  // namespace quorvex::platform
