/*
 * Turns shell and system folder queries into paths, each wide string converted through
 * ProgramPath. Failures fall back rather than report errors: a known folder the shell cannot name
 * is an empty path, a failed temp lookup becomes the Windows folder's Temp, and a variable that is
 * unset, empty or relative gives way to the known folder.
 */
#include "platform/windows/known_folder.h"

#include "platform/windows/text.h"

namespace quorvex::platform::windows {

std::filesystem::path KnownFolder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::filesystem::path folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = ProgramPath(path);
  ::CoTaskMemFree(path);
  return folder;
}

std::filesystem::path TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return KnownFolder(FOLDERID_Windows) / "Temp";
  std::wstring temp(buffer, n);
  if (temp.size() > 3 && temp.back() == L'\\') temp.pop_back();
  return ProgramPath(temp);
}

std::filesystem::path VariableOrKnownFolder(const Environment& env, const char* name,
                                            const KNOWNFOLDERID& id) {
  if (auto value = env.Get(name); value && !value->empty()) {
    std::filesystem::path path = ProgramPath(Wide(*value));
    if (path.is_absolute()) return path;
  }
  return KnownFolder(id);
}

}  // namespace quorvex::platform::windows
