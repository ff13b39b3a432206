// The terminal on Windows: Windows Terminal when it is there, else the classic console, each
// running the command through "cmd /k" so that the window stays open when the tool ends. Both
// are started directly (visible, not ours to wait for), with this process's PATH.
#include "platform/terminal.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "platform/handle.h"
#include "platform/windows/command_line.h"
#include "platform/windows/environment_block.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

using windows::PathText;
using windows::SystemPath;
using windows::Wide;

bool IsFile(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `name` in the first folder of this process's PATH that has it. Entries are separated by ";",
// a double-quoted stretch is one entry without its quotes, and a relative entry, which would
// name a folder below the current one, is never searched.
std::filesystem::path FindOnPath(std::wstring_view name) {
  const DWORD units = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(units, L'\0');
  path.resize(units == 0 ? 0 : ::GetEnvironmentVariableW(L"PATH", path.data(), units));
  std::wstring entry;
  bool quoted = false;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const wchar_t c = i < path.size() ? path[i] : L';';
    if (c == L'"') {
      quoted = !quoted;
    } else if (c != L';' || quoted) {
      entry.push_back(c);
    } else {
      const std::filesystem::path folder(entry);
      entry.clear();
      if (folder.is_absolute() && IsFile(folder / name)) return folder / name;
    }
  }
  return {};
}

// Windows Terminal on PATH, else in the user's folder of app aliases, where the Store puts it
// and from where it starts like a program.
std::filesystem::path FindWindowsTerminal() {
  if (auto found = FindOnPath(L"wt.exe"); !found.empty()) return found;
  const std::filesystem::path apps = windows::KnownFolder(FOLDERID_LocalAppData);
  if (apps.empty()) return {};
  const auto alias = apps / L"Microsoft" / L"WindowsApps" / L"wt.exe";
  return IsFile(alias) ? alias : std::filesystem::path();
}

// A character that cmd gives a meaning of its own: "%" expands a variable even between quotes,
// and & | < > ^ run, chain or redirect commands wherever the line that Windows Terminal joins
// from its arguments leaves them outside quotes; a control character may end the line. A
// command path holding one is refused rather than quoted, since no quoting holds for both.
std::optional<char> CmdSpecial(std::string_view command) {
  for (char c : command) {
    if (std::string_view("%&|<>^").find(c) != std::string_view::npos) return c;
    if (static_cast<unsigned char>(c) < 0x20) return c;
  }
  return std::nullopt;
}

struct Start {
  std::filesystem::path program;
  std::wstring commandLine;
  // Empty: ours.
  std::filesystem::path dir;
  const std::optional<std::vector<std::string>>& env;
  DWORD flags = 0;
};

core::Status StartProcess(Start start) {
  std::wstring env;
  DWORD flags = start.flags;
  if (start.env) {
    env = windows::EnvironmentBlock(*start.env);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  const std::wstring program = SystemPath(start.program);
  const std::wstring dir = start.dir.empty() ? std::wstring() : SystemPath(start.dir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), start.commandLine.data(), nullptr, nullptr, FALSE, flags,
                        start.env ? env.data() : nullptr, dir.empty() ? nullptr : dir.c_str(),
                        &startup, &info)) {
    return std::unexpected(core::Errorf("start %s: %s", PathText(start.program),
                                        windows::SystemMessage(::GetLastError())));
  }
  windows::Handle process(info.hProcess), thread(info.hThread);
  return core::Ok();
}

class WindowsTerminals final : public Terminals {
 public:
  core::Status Open(const TerminalLaunch& launch) override {
    if (auto special = CmdSpecial(launch.command)) {
      return std::unexpected(
          core::Errorf("命令路径 %s 含有 cmd 会另行解释的字符 %q，无法在终端中安全运行",
                       launch.command, std::string(1, *special)));
    }
    if (const auto terminal = FindWindowsTerminal(); !terminal.empty()) {
      std::vector<std::wstring> args;
      for (const std::string& arg : windows::WindowsTerminalArgs(launch)) args.push_back(Wide(arg));
      return StartProcess({.program = terminal,
                           .commandLine = windows::NativeCommandLine(SystemPath(terminal), args),
                           .env = launch.env});
    }
    const auto cmd = FindOnPath(L"cmd.exe");
    if (cmd.empty()) {
      return std::unexpected(core::Error("start cmd.exe: executable file not found in %PATH%"));
    }
    return StartProcess({.program = cmd,
                         .commandLine = Wide(windows::ConsoleCommandLine(launch.command)),
                         .dir = launch.dir,
                         .env = launch.env,
                         .flags = CREATE_NEW_CONSOLE});
  }
};

}  // namespace

Terminals& SystemTerminals() {
  static auto* terminals = new WindowsTerminals();
  return *terminals;
}

}  // namespace quorvex::platform
