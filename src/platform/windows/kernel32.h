// Functions of kernel32 that came with later Windows versions and that some systems (Wine among
// them) lack: looked up by name, so that the program starts without them and treats a missing
// one as "the system cannot tell".
#pragma once

#include <windows.h>

namespace quorvex::platform::windows {

// The export `name` of kernel32 as a `Function` pointer; null when there is none.
template <class Function>
Function Kernel32Function(const char* name) {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

}  // namespace quorvex::platform::windows
