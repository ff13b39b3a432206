#include "platform/icon.h"

namespace quorvex::platform::windows {
namespace {

// The executable's icon group that the shell shows for the program.
constexpr WORD kIconResource = 3;

}  // namespace

HICON ProgramIcon(int width, int height) {
  if (auto* icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                   MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                   width, height, LR_DEFAULTCOLOR))) {
    return icon;
  }
  return ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

}  // namespace quorvex::platform::windows
