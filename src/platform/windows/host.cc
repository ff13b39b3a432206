/*
 * Answers questions about the running Windows host: its system kind, computer name, local time,
 * system folder, version and native processor. Each function asks the system directly and returns
 * an empty or absent value, or false, when the system cannot answer, rather than an error. The
 * version and processor queries look their entry points up by name, so a system without them still
 * runs.
 */
#include "platform/host.h"

#include <windows.h>

#include <array>

#include "platform/windows/kernel32.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

System ThisSystem() { return System::kWindows; }

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On success size holds the name's length without the terminating null, so the view leaves the
  // null out.
  if (!::GetComputerNameW(name, &size)) return "";
  return windows::Utf8(std::wstring_view(name, size));
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  (void)localtime_s(&local, &when);  // fails only for a time before 1970
  return local;
}

std::filesystem::path SystemFolder() {
  std::array<wchar_t, MAX_PATH> folder{};
  const UINT size = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  // The call returns the length without the null on success, or the size it needs including the
  // null when the buffer is too small: a folder needing 300 characters returns 300 and yields an
  // empty path.
  if (size == 0 || size >= folder.size()) return {};
  return windows::ProgramPath(std::wstring_view(folder.data(), size));
}

std::optional<WindowsVersion> RunningWindowsVersion() {
  // RtlGetVersion answers for the running system; GetVersionEx answers what the program's
  // manifest declares it supports.
  using Query = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll ? reinterpret_cast<Query>(
                                 reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion returns an NTSTATUS, where 0 means success.
  if (!query || query(&info) != 0) return std::nullopt;
  return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

bool NativeMachineIsArm64() {
  // IsWow64Process2 came with Windows 10 1709 (kernel32.h): an earlier system tells nothing.
  const auto query =
      windows::Kernel32Function<BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*)>("IsWow64Process2");
  USHORT process = 0;
  USHORT native = 0;
  if (!query || !query(::GetCurrentProcess(), &process, &native)) return false;
  return native == IMAGE_FILE_MACHINE_ARM64;
}

}  // namespace quorvex::platform
