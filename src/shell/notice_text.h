// How the program's notices read (on Windows its message boxes): the user's sentence first, in
// Chinese, and the system's own words, in English more often than not, on a line of their own
// below it, so that neither language runs into the other's sentence.
#pragma once

#include <string>
#include <string_view>

#include "core/format.h"

namespace quorvex::shell {

// `sentence`, then 「技术信息：」 and `detail` on a line of its own.
inline std::string NoticeText(std::string_view sentence, std::string_view detail) {
  return core::Sprintf("%s\n\n技术信息：%s", sentence, detail);
}

// What a start of `title` that failed says: 「<title> 无法启动：<reason>。」, or without a reason
// 「<title> 无法启动。」, with `detail` below.
inline std::string StartFailureText(std::string_view title, std::string_view reason,
                                    std::string_view detail) {
  const std::string sentence = reason.empty() ? core::Sprintf("%s 无法启动。", title)
                                              : core::Sprintf("%s 无法启动：%s。", title, reason);
  return NoticeText(sentence, detail);
}

}  // namespace quorvex::shell
