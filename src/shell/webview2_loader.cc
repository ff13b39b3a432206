#include "shell/webview2_loader.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/format.h"
#include "core/path.h"
#include "crypto/sha256.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/utf16.h"
#include "shell/page_window.h"

namespace quorvex::shell {
namespace {

using platform::windows::Handle;
using platform::windows::SystemPath;

constexpr std::size_t kVersionName = 16;  // hexadecimal digits of the hash

// Different versions of the loader never share a name, so a program of one version never has
// to replace a file that another one (in another session of the user) has loaded.
std::filesystem::path PlaceOf(const std::filesystem::path& folder, std::string_view sha256) {
  return folder / "webview2-loader" / core::PathFromUtf8(sha256.substr(0, kVersionName)) /
         "WebView2Loader.dll";
}

bool IsVersionName(std::string_view name) {
  return name.size() == kVersionName && std::ranges::all_of(name, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Removes the loaders that earlier versions left beside `kept`: only from a real folder (no
// link) named as PlaceOf names them, and only the loader and the then empty folder, so nothing
// else is ever deleted. One still loaded by a copy in another session stays for a later start.
void RemoveOtherVersions(const std::filesystem::path& kept) {
  platform::FileSystem& fs = platform::SystemFileSystem();
  const std::filesystem::path versions = kept.parent_path().parent_path();
  auto entries = fs.ReadDir(versions);
  if (!entries) return;
  for (const platform::DirEntry& e : *entries) {
    const std::filesystem::path folder = versions / core::PathFromUtf8(e.name);
    if (!IsVersionName(e.name) || !e.info || !e.info->IsDir() || folder == kept.parent_path()) {
      continue;
    }
    (void)fs.Remove(folder / kept.filename());
    (void)fs.Remove(folder);
  }
}

// The file at `path` opened for reading with writers and deleters shut out, if it is a file of
// its own (no link, which could be turned elsewhere while it is held).
core::Result<Handle> HoldFile(const std::filesystem::path& path) {
  Handle file(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    return std::unexpected(platform::windows::SystemError("open", path, ::GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return std::unexpected(
        core::Errorf("open %s: not a file of its own", platform::windows::PathText(path)));
  }
  return file;
}

// Another program has the file open in a way that shuts out a reader who shuts out writers: it
// writes to it, or shares it with nobody.
bool HeldElsewhere(const core::Error& err) {
  const auto* fs = err.As<platform::FsError>();
  return fs && (fs->code == ERROR_SHARING_VIOLATION || fs->code == ERROR_LOCK_VIOLATION);
}

core::Error InUse(const std::filesystem::path& path, const core::Error& why) {
  return core::Error::WithPayload(
      core::Sprintf("WebView2: another program holds the loader: %s", why.Text()),
      FileInUse{core::Utf8(path.filename())}, {why});
}

bool Holds(HANDLE file, std::string_view sha256) {
  std::string content;
  char buffer[64 * 1024];
  DWORD n = 0;
  // A failed read leaves the content short, which no hash matches.
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
  return crypto::Sha256Hex(content) == sha256;
}

// Writes `bytes` to `path` through a new file beside it, so that no reader sees half of it.
core::Status Write(const std::filesystem::path& path, std::string_view bytes) {
  platform::FileSystem& fs = platform::SystemFileSystem();  // the system loads from the disk
  if (auto made = fs.MkdirAll(path.parent_path(), 0700); !made) return made;
  std::filesystem::path fresh = path;
  fresh += core::PathFromUtf8(core::Sprintf(".%d.new", ::GetCurrentProcessId()));
  (void)fs.Remove(fresh);  // left by a start that ended on the way
  auto file = fs.CreateExclusive(fresh, 0600);
  if (!file) return std::unexpected(file.error());
  core::Status wrote = (*file)->Write(bytes);
  if (wrote) wrote = (*file)->Sync();
  if (auto closed = (*file)->Close(); wrote && !closed) wrote = closed;
  if (wrote) wrote = fs.Rename(fresh, path);
  if (!wrote) (void)fs.Remove(fresh);
  return wrote;
}

// The loader at `path`, held, written anew first unless that file holds it already.
core::Result<Handle> HoldLoader(const std::filesystem::path& path, std::string_view loader,
                                std::string_view sha256) {
  std::optional<core::Error> busy;
  if (auto held = HoldFile(path); held && Holds(held->get(), sha256)) {
    return held;
  } else if (!held && HeldElsewhere(held.error())) {
    // Replaced all the same where that program lets go of the name (it shares deletion).
    busy = held.error();
  }
  // A file that differs was let go of above, before it is replaced.
  if (auto wrote = Write(path, loader); !wrote) {
    if (busy) return std::unexpected(InUse(path, *busy));
    return std::unexpected(core::Errorf("WebView2: put the loader in place: %w", wrote.error()));
  }
  auto held = HoldFile(path);
  if (!held && HeldElsewhere(held.error())) return std::unexpected(InUse(path, held.error()));
  if (!held || !Holds(held->get(), sha256)) {
    return std::unexpected(core::Errorf("WebView2: the loader at %s is not the one written",
                                        platform::windows::PathText(path)));
  }
  return held;
}

}  // namespace

core::Result<std::filesystem::path> LoadLoader(const std::filesystem::path& folder,
                                               std::string_view loader, std::string_view sha256) {
  // Never a folder relative to wherever the process happens to run.
  if (!folder.is_absolute()) {
    return std::unexpected(core::Error("WebView2: the program's local folder is unknown"));
  }
  if (crypto::Sha256Hex(loader) != sha256) {
    return std::unexpected(core::Error("WebView2: the carried loader is damaged"));
  }
  const std::filesystem::path path = PlaceOf(folder, sha256);
  // Held until the system has loaded it.
  const auto held = HoldLoader(path, loader, sha256);
  if (!held) return std::unexpected(held.error());
  if (!::LoadLibraryW(SystemPath(path).c_str())) {
    return std::unexpected(core::Errorf("WebView2: load %s: %s", platform::windows::PathText(path),
                                        platform::windows::SystemMessage(::GetLastError())));
  }
  RemoveOtherVersions(path);
  return path;
}

}  // namespace quorvex::shell
