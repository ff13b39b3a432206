// The child that the process tests start: it carries out the steps named by its arguments, in
// order, and reports on standard output what the tests check.
//   args ...     every later argument, as CommandLineToArgvW and the C runtime read it, in hex
//   out:TEXT     TEXT on standard output      err:TEXT   TEXT on standard error
//   env          the environment block, one variable a line
//   cwd          the working folder
//   cat          standard input to standard output, to its end
//   closein      closes standard input
//   spawn        starts this program again with "sleep" and the same standard handles, and
//                writes its process id
//   handle:N     the file behind handle value N, or "none"
//   sleep        waits for a long time
//   exit:N       ends with exit code N
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

void Write(DWORD which, std::string_view text) {
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void Say(std::string_view text) { Write(STD_OUTPUT_HANDLE, text); }

std::string Hex(std::wstring_view arg) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : Utf8(arg)) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// The first argument after "args" in a list that starts with the program's name.
int ArgsStart(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::wstring_view(argv[i]) == L"args") return i + 1;
  }
  return argc;
}

void ReportArgs(int crtArgc, wchar_t** crtArgv) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = ArgsStart(argc, argv); i < argc; ++i) Say("shell32 " + Hex(argv[i]) + "\n");
  for (int i = ArgsStart(crtArgc, crtArgv); i < crtArgc; ++i) {
    Say("crt " + Hex(crtArgv[i]) + "\n");
  }
  ::LocalFree(argv);
}

void ReportEnvironment() {
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += std::wstring_view(p).size() + 1) {
    Say(Utf8(p) + "\n");
  }
  ::FreeEnvironmentStringsW(block);
}

void ReportFolder() {
  wchar_t dir[MAX_PATH];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, dir);
  Say(Utf8(std::wstring_view(dir, n)));
}

void Cat() {
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
    Say(std::string_view(buf, n));
  }
}

void Spawn() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    ::SetHandleInformation(::GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    Say("spawn failed\n");
    std::exit(70);
  }
  Say(std::to_string(info.dwProcessId) + "\n");
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
}

void ReportHandle(std::wstring_view value) {
  const auto handle = reinterpret_cast<HANDLE>(std::wcstoull(value.data(), nullptr, 10));
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetFinalPathNameByHandleW(handle, path, MAX_PATH, FILE_NAME_NORMALIZED);
  Say(n == 0 || n >= MAX_PATH ? "none" : Utf8(std::wstring_view(path, n)));
}

bool Starts(std::wstring_view step, std::wstring_view prefix) { return step.starts_with(prefix); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view step = argv[i];
    if (step == L"args") {
      ReportArgs(argc, argv);
      return 0;
    }
    if (Starts(step, L"out:")) Say(Utf8(step.substr(4)));
    if (Starts(step, L"err:")) Write(STD_ERROR_HANDLE, Utf8(step.substr(4)));
    if (step == L"env") ReportEnvironment();
    if (step == L"cwd") ReportFolder();
    if (step == L"cat") Cat();
    if (step == L"closein") ::CloseHandle(::GetStdHandle(STD_INPUT_HANDLE));
    if (step == L"spawn") Spawn();
    if (Starts(step, L"handle:")) ReportHandle(step.substr(7));
    if (step == L"sleep") ::Sleep(600000);
    if (Starts(step, L"exit:")) return std::wcstol(step.data() + 5, nullptr, 10);
  }
  return 0;
}
