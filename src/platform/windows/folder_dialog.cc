#include "platform/folder_dialog.h"

#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "core/format.h"
#include "platform/windows/com.h"
#include "platform/windows/text.h"

namespace quorvex::platform::windows {
namespace {

using Microsoft::WRL::ComPtr;

core::Error DialogError(std::string_view op, HRESULT hr) {
  return core::Errorf("choose a folder: %s: %s", op, SystemMessage(static_cast<unsigned long>(hr)));
}

HWND ShownOwner(HWND window) {
  return window && ::IsWindowVisible(window) && !::IsIconic(window) ? window : nullptr;
}

// The shell's item for `folder`; none when it is no existing folder, and the dialog opens where
// the system would.
ComPtr<IShellItem> FolderItem(std::string_view folder) {
  ComPtr<IShellItem> item;
  if (folder.empty()) return item;
  const std::wstring name = Wide(folder);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return item;
  }
  (void)::SHCreateItemFromParsingName(name.c_str(), nullptr, IID_PPV_ARGS(&item));
  return item;
}

core::Result<std::string> PathOf(IShellItem* item) {
  wchar_t* name = nullptr;
  const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
  if (FAILED(hr)) return std::unexpected(DialogError("read the folder", hr));
  std::string path = Utf8(name);
  ::CoTaskMemFree(name);
  return path;
}

// The dialog on the calling thread, which has COM in a single-threaded apartment.
core::Result<std::string> ShowDialog(HWND owner, std::string_view initial, std::string_view title) {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&dialog));
  if (FAILED(hr)) return std::unexpected(DialogError("open the dialog", hr));
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(hr = dialog->GetOptions(&options))) {
    hr = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  }
  if (SUCCEEDED(hr) && !title.empty()) hr = dialog->SetTitle(Wide(title).c_str());
  if (ComPtr<IShellItem> start = FolderItem(initial); SUCCEEDED(hr) && start) {
    hr = dialog->SetFolder(start.Get());
  }
  if (FAILED(hr)) return std::unexpected(DialogError("set up the dialog", hr));
  hr = dialog->Show(owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
  if (FAILED(hr)) return std::unexpected(DialogError("show the dialog", hr));
  ComPtr<IShellItem> chosen;
  if (FAILED(hr = dialog->GetResult(&chosen))) {
    return std::unexpected(DialogError("read the folder", hr));
  }
  return PathOf(chosen.Get());
}

// The threads that show a dialog now, for CloseFolderDialogs.
class ShowingThreads {
 public:
  void Add(DWORD thread) {
    std::lock_guard lock(mu_);
    threads_.push_back(thread);
  }
  void Remove(DWORD thread) {
    std::lock_guard lock(mu_);
    threads_.erase(std::ranges::find(threads_, thread));
  }
  std::vector<DWORD> Others() {
    std::lock_guard lock(mu_);
    std::vector<DWORD> others;
    std::ranges::copy_if(threads_, std::back_inserter(others),
                         [self = ::GetCurrentThreadId()](DWORD thread) { return thread != self; });
    return others;
  }

 private:
  std::mutex mu_;
  std::vector<DWORD> threads_;
};

ShowingThreads& Showing() {
  static auto* showing = new ShowingThreads();
  return *showing;
}

// The dialogs are the dialog windows of the threads that show them.
void CancelDialogsOf(DWORD thread) {
  ::EnumThreadWindows(
      thread,
      [](HWND window, LPARAM) -> BOOL {
        wchar_t kind[16] = {};
        ::GetClassNameW(window, kind, 16);
        if (std::wstring_view(kind) == L"#32770") ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
      },
      0);
}

core::Result<std::string> ShowInApartment(HWND owner, std::string_view initial,
                                          std::string_view title) {
  // A thread that has COM in the other mode cannot show the dialog.
  const ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(apartment.result())) {
    return std::unexpected(DialogError("set up COM", apartment.result()));
  }
  const DWORD thread = ::GetCurrentThreadId();
  Showing().Add(thread);
  auto chosen = ShowDialog(owner, initial, title);
  Showing().Remove(thread);
  return chosen;
}

}  // namespace

core::Result<std::string> ChooseFolder(HWND owner, std::string_view initial,
                                       std::string_view title) {
  owner = ShownOwner(owner);
  // The owner's thread is the one that pumps its messages, which the dialog sends it while it
  // opens and closes: waiting there for a thread of the dialog's own would stall both.
  if (owner && ::GetWindowThreadProcessId(owner, nullptr) == ::GetCurrentThreadId()) {
    return ShowInApartment(owner, initial, title);
  }
  core::Result<std::string> chosen;
  std::thread([&] { chosen = ShowInApartment(owner, initial, title); }).join();
  return chosen;
}

void CloseFolderDialogs() {
  // Asked again on every round: a dialog that was still opening missed the first one.
  for (auto threads = Showing().Others(); !threads.empty(); threads = Showing().Others()) {
    std::ranges::for_each(threads, CancelDialogsOf);
    // Only what other threads send: a posted message here is the caller's loop's business.
    (void)::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
    MSG message;
    (void)::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace quorvex::platform::windows
