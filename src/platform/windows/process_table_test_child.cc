// The other process of the process table tests, copied under a desktop application's name: a
// top-level window that closes as a user's close would (the window procedure's default for
// WM_CLOSE). It says it is ready by making the file its argument names, and ends with 0 once its
// window has closed (2 when it could not make its window).
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/path.h"
#include "platform/arguments.h"

namespace {

constexpr wchar_t kWindowClass[] = L"QuorvexTestWindow";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvex::platform::ProgramArguments(argc, argv);
  if (args.size() != 1) return 2;
  WNDCLASSW type{};
  type.lpfnWndProc = WindowProc;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = kWindowClass;
  if (::RegisterClassW(&type) == 0) return 2;
  HWND window = ::CreateWindowExW(0, kWindowClass, L"Quorvex test", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, type.hInstance, nullptr);
  if (window == nullptr) return 2;
  std::ofstream(quorvex::core::PathFromUtf8(args[0])).close();
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
