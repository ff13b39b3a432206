#include "platform/host.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace quorvex::platform {

System ThisSystem() { return System::kWindows; }

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return "";
  return windows::Utf8(std::wstring_view(name, size));
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  (void)localtime_s(&local, &when);  // fails only for a time before 1970
  return local;
}

}  // namespace quorvex::platform
