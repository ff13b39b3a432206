#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "process_env.h"

namespace quorvex::testsupport {
namespace {

// Both the C runtime's copy and the system's, which libraries such as libcurl read. The names
// and values are UTF-8 and set as UTF-16: the narrow calls would read them in the ANSI code
// page, and a folder of a user such as 张三 would name other characters.
void Put(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wideName = core::WideFromUtf8(name);
  const std::wstring wideValue = value ? core::WideFromUtf8(*value) : std::wstring();
  _wputenv_s(wideName.c_str(), wideValue.c_str());
  SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
}

}  // namespace

ScopedProcessEnv::ScopedProcessEnv(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const wchar_t* old = _wgetenv(core::WideFromUtf8(name_).c_str())) {
    old_ = core::Utf8FromWide(old);
  }
  Put(name_, value);
}

ScopedProcessEnv::~ScopedProcessEnv() { Put(name_, old_); }

}  // namespace quorvex::testsupport
