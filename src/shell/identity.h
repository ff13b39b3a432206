// The program's identity on the desktop session.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::shell {

// The single-instance identifier: the web origin's host in reverse-domain form followed by
// "Toolkit" ("https://quorvex.example" gives "example.quorvex.Toolkit"), each element made
// valid for the session bus (a leading digit gets "_", other characters than letters, digits,
// "_" and "-" become "_").
std::string ApplicationID(std::string_view webOrigin);

}  // namespace quorvex::shell
