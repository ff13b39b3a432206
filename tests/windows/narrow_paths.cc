// What the Windows build accepts and refuses as a path (cmake/no-narrow-paths.h): every line that
// ends in "refused" must fail to compile for a deleted function, and no other line may fail.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/path.h"

namespace fs = std::filesystem;
using quorvex::core::PathFromUtf8;

bool Paths(const std::string& text, std::string_view view, const char* chars, char* mutableChars) {
  fs::path home = PathFromUtf8(text);
  home /= PathFromUtf8(view) / ".codex" / L"配置.toml" / u8"张三";
  home += ".bak";
  home.replace_extension(".json");
  fs::path wide(std::wstring(L"C:\\Users\\张三"));
  fs::path made(text);                        // refused
  fs::path assigned = chars;                  // refused
  assigned = text;                            // refused
  assigned.assign(view);                      // refused
  home /= text;                               // refused
  home.append(mutableChars);                  // refused
  home += view;                               // refused
  home.concat(chars);                         // refused
  fs::path ranged(text.begin(), text.end());  // refused
  home.append(chars, chars + 1);              // refused
  const fs::path joined = home / text;        // refused
  home.replace_filename(view);                // refused
  return fs::exists(text) ||                  // refused
         home == chars;                       // refused
}
