// The shell's execute, as a double click does it. Only the two kinds of target the program
// hands over are taken: the absolute path of an existing program, or a URI (which includes the
// shell's "shell:AppsFolder\..." entries); a relative name, which the shell would search for in
// the current folder and on PATH, and a "file:" URI, a path in other clothes, are refused, and
// so is a link that would not reach its handler as one argument.
#include "platform/shell.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "core/format.h"
#include "core/strings.h"
#include "platform/windows/com.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

using windows::SystemMessage;

constexpr core::ByteSet kLetter([](char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
});
constexpr core::ByteSet kSchemeByte([](char c) {
  return kLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
});
constexpr core::ByteSet kControl([](char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
});

// The scheme of a URI ("ms-settings", "shell"), or "" when `target` does not start with one:
// a letter, then letters, digits, "+", "-" or ".", then ":". One letter before the colon is a
// drive, not a scheme.
std::string_view SchemeOf(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2 || !kLetter(target[0])) return {};
  const std::string_view scheme = target.substr(0, colon);
  return std::all_of(scheme.begin(), scheme.end(), kSchemeByte) ? scheme : std::string_view{};
}

bool IsProgramFile(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         core::HasSuffixFold(windows::PathText(path), ".exe");
}

// What an error names: a path as it is, a URI by its scheme only, since a link's query may
// carry a secret (an API key for the handler).
std::string Named(std::string_view target, std::string_view scheme) {
  if (scheme.empty()) return std::string(target);
  return core::Sprintf("a %s: link", scheme);
}

core::Status Refuse(std::string_view target, std::string_view why) {
  return std::unexpected(core::Errorf("shell execute %s: %s", target, why));
}

class WindowsShell final : public Shell {
 public:
  core::Status Execute(const core::Context& ctx, std::string_view target) override {
    if (auto checked = detail::CheckTarget(ctx, target); !checked) return checked;
    const std::filesystem::path path = windows::ProgramPath(windows::Wide(target));
    const std::string_view scheme = path.is_absolute() ? std::string_view{} : SchemeOf(target);
    if (path.is_absolute()) {
      if (!IsProgramFile(path)) return Refuse(target, "not an existing program (.exe)");
    } else if (scheme.empty() || core::EqualFold(scheme, "file")) {
      return Refuse(Named(target, scheme), "neither a program's full path nor a URI");
    } else if (std::any_of(target.begin(), target.end(), kControl)) {
      return Refuse(Named(target, scheme), "the link holds a control character");
    } else if (target.find('"') != std::string_view::npos) {
      // Handlers take the link in quotes ("%1") where the shell puts it unescaped: a quote
      // would end it there, and what follows would reach the handler as arguments of its own.
      return Refuse(Named(target, scheme), "the link holds a double quote");
    }
    return HandOver(windows::Wide(target), Named(target, scheme));
  }

  // A process's command line is readable by its own user and the administrators only.
  bool TargetsVisibleToOtherUsers() const override { return false; }

 private:
  // The default verb, no parameters, no working folder, the normal window state; the call
  // returns once the shell has taken the request. Handlers may be COM objects, so the call
  // has COM on its thread (a thread that has it in the other mode keeps that, which serves).
  static core::Status HandOver(const std::wstring& file, const std::string& named) {
    windows::ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return core::Ok();
    return std::unexpected(
        core::Errorf("shell execute %s: %s", named, SystemMessage(::GetLastError())));
  }
};

}  // namespace

Shell& SystemShell() {
  static auto* shell = new WindowsShell();
  return *shell;
}

}  // namespace quorvex::platform
