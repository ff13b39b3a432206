#include "platform/windows/environment_block.h"

#include <windows.h>

#include <map>

#include "platform/windows/text.h"

namespace quorvex::platform::windows {
namespace {

// The system sorts a block by names compared as their upper-case forms, without the locale.
struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

}  // namespace

std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::map<std::wstring, std::wstring, NameLess> vars;
  for (const std::string& entry : env) {
    // A name may start with "=" (the current folder of each drive).
    const std::size_t eq = entry.find('=', 1);
    if (eq == std::string::npos || entry.find('\0') != std::string::npos) continue;
    vars.insert_or_assign(Wide(entry.substr(0, eq)), Wide(entry));
  }
  std::wstring block;
  for (const auto& [name, text] : vars) {
    block += text;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  // A block without a variable is still two NULs: the end of an empty entry and of the block.
  if (vars.empty()) block.push_back(L'\0');
  return block;
}

}  // namespace quorvex::platform::windows
