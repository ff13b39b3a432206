// A program for the tests of the Windows facilities that start programs (the shell, the
// terminal): it writes down how it was started, beside itself in "<its own path>.txt" (its
// command line, its working folder, then its environment, a line each, UTF-8), whole or not at
// all, and ends.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/windows/text.h"

using quorvex::platform::windows::Utf8;

int main() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring folder(32768, L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));

  std::string report = Utf8(::GetCommandLineW());
  report += "\n" + Utf8(folder) + "\n";
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    report += Utf8(entry) + "\n";
  }
  ::FreeEnvironmentStringsW(block);

  const std::wstring partial = self + L".partial", done = self + L".txt";
  HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool wrote =
      ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr) &&
      written == report.size();
  ::CloseHandle(file);
  if (!wrote || !::MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}
