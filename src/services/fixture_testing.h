// The records of testdata/, which the page's tests read too, and the answers compared with them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/strings.h"

namespace quorvex::services::testing {

// The fixture testdata/<name>, without the spaces around it.
inline std::string Fixture(std::string_view name) {
  std::ifstream in(std::string(QUORVEX_SERVICES_TESTDATA) + "/" + std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return std::string(core::TrimSpace(text.str()));
}

// The answer with the values that differ from run to run (temporary paths, ids) replaced by the
// fixtures' placeholders.
inline std::string Placed(std::string text,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [value, placeholder] : values) {
    for (std::size_t at; !value.empty() && (at = text.find(value)) != std::string::npos;) {
      text.replace(at, value.size(), placeholder);
    }
  }
  return text;
}

}  // namespace quorvex::services::testing
