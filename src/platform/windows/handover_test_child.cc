// The program the handover tests start; its first argument says what it does:
//   exit N            ends with exit status N
//   sleep             runs until it is killed
//   args FILE ARG...  writes each ARG as it arrived, one a line, to FILE
//   drain FILE        writes the kinds of its standard handles to FILE.handles, then drains its
//                     input and writes "ended: <result>" to FILE
//   parent FILE       starts "drain FILE" with a pipe whose write end it keeps, and ends, which
//                     closes that end
// Files are written whole (a scratch file renamed), so that a test sees all of one or nothing.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/handover.h"
#include "platform/windows/text.h"

namespace {

using namespace quorvex;
using platform::windows::ProgramPath;
using platform::windows::Utf8;

std::vector<std::wstring> Arguments() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> out(argv + 1, argv + count);
  ::LocalFree(argv);
  return out;
}

void WriteWhole(const std::wstring& file, const std::string& text) {
  const std::wstring scratch = file + L".tmp";
  std::ofstream(ProgramPath(scratch), std::ios::binary) << text;
  ::MoveFileExW(scratch.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string Kind(DWORD handle) {
  switch (::GetFileType(::GetStdHandle(handle))) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "unknown";
  }
}

int Drain(const std::wstring& file) {
  WriteWhole(file + L".handles", "in=" + Kind(STD_INPUT_HANDLE) +
                                     " out=" + Kind(STD_OUTPUT_HANDLE) +
                                     " err=" + Kind(STD_ERROR_HANDLE) + "\n");
  std::promise<core::Status> ended;
  platform::SystemHandover().DrainInput([&](core::Status s) { ended.set_value(std::move(s)); });
  const core::Status result = ended.get_future().get();
  WriteWhole(file, "ended: " + (result ? std::string("ok") : result.error().Text()) + "\n");
  return 0;
}

int Parent(const std::wstring& file) {
  platform::Handover& handover = platform::SystemHandover();
  auto pipe = handover.MakePipe();
  auto self = handover.Executable();
  if (!pipe || !self) return 2;
  auto child = handover.Start(*self, {"drain", Utf8(file)}, pipe->read.get());
  if (!child) return 3;
  pipe->read->Close();
  return 0;  // the write end closes as this process ends
}

}  // namespace

int main() {
  const std::vector<std::wstring> args = Arguments();
  if (args.empty()) return 64;
  const std::wstring& mode = args[0];
  if (mode == L"exit" && args.size() == 2) return std::stoi(args[1]);
  if (mode == L"sleep") {
    ::Sleep(INFINITE);
  }
  if (mode == L"args" && args.size() >= 2) {
    std::string lines;
    for (std::size_t i = 2; i < args.size(); ++i) lines += Utf8(args[i]) + "\n";
    WriteWhole(args[1], lines);
    return 0;
  }
  if (mode == L"drain" && args.size() == 2) return Drain(args[1]);
  if (mode == L"parent" && args.size() == 2) return Parent(args[1]);
  return 64;
}
