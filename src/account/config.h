// Where the relay lives, and the program's version that every account request names.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"

namespace quorvex::account {

// The program's version.
inline constexpr std::string_view Version = "0.1.10";

// The relay's two origins, each without a trailing "/".
struct Endpoints {
  std::string API;  // the account API and the model gateway
  std::string Web;  // the sign-in pages and the console
};

// QUORVEX_TOOLKIT_API and QUORVEX_TOOLKIT_WEB, trimmed of white space and trailing "/", when
// they are not empty; else the relay's own origins.
Endpoints DefaultEndpoints(const platform::Environment& env);
Endpoints DefaultEndpoints();

}  // namespace quorvex::account
