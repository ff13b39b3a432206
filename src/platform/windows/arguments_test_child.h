// What the arguments test writes on its child's command line, and what the child must read back:
// a path of a user folder in Chinese, an empty argument and a quote.
#pragma once

#include <string>
#include <vector>

namespace quorvex::platform::windows {

inline constexpr wchar_t kSentCommandLine[] =
    L" \"C:\\Users\\张三\\Quorvex 工具箱.exe\" \"\" a\\\"b";
inline const std::vector<std::string> kSentArguments = {"C:\\Users\\张三\\Quorvex 工具箱.exe", "",
                                                        "a\"b"};

}  // namespace quorvex::platform::windows
