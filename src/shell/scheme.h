// The page's own scheme: the embedded tree served to the web view from memory under
// "quorvex://app/", with exact MIME types and a Content-Security-Policy that allows only the
// tree's own scripts, styles, images and fonts (no inline script, no eval, no other origin).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace quorvex::shell {

inline constexpr std::string_view kScheme = "quorvex";
// The start page; every document of the window lives below it.
inline constexpr std::string_view kOrigin = "quorvex://app";
inline constexpr std::string_view kStartPage = "quorvex://app/";
// Where a web view serves the tree only to addresses of the web's own schemes (WebView2): a host
// under a name reserved never to resolve, so that no request for it could leave the machine
// should the web view not take it first.
inline constexpr std::string_view kWebOrigin = "https://toolkit.app.example";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

struct Response {
  int status = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view body;  // points into the tree
};

// The answer to a request for `uri`: the file at its path below `origin` ("/" is "index.html";
// query and fragment ignored), 404 for any other path, another scheme or host, or a path that is
// not plainly below the root (empty segments, ".", "..", backslashes or percent escapes).
Response Serve(std::span<const Asset> tree, std::string_view uri,
               std::string_view origin = kOrigin);

// Whether the address is a document of `origin` (our own scheme and host by default).
bool IsOwnDocument(std::string_view uri, std::string_view origin = kOrigin);

}  // namespace quorvex::shell
