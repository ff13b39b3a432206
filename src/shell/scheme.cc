/*
 * Serves the embedded file tree under the program's own origin. Serve checks that the address
 * belongs to the origin, drops the query and fragment, passes the path through CleanPath, finds
 * the file by binary search and takes its type from MimeType. Found or not, every answer carries
 * the same security headers.
 */
#include "shell/scheme.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quorvex::shell {
namespace {

// The exact type of every kind of file the user interface is built from.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
    {".map", "application/json"},
}};

// A path of plain segments below the root, or nothing.
std::optional<std::string_view> CleanPath(std::string_view path) {
  // Only absolute paths are accepted.
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  // "/" serves "index.html".
  if (path.empty()) return "index.html";
  // Backslashes and percent escapes are refused outright, since segments are compared only as
  // written.
  if (path.find_first_of("\\%") != std::string_view::npos) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // An empty segment rejects "a//b" and a trailing slash; "." and ".." never pass.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return path;
}

}  // namespace

std::string_view MimeType(std::string_view path) {
  // The last dot decides, so "app.min.js" gives ".js"; the comparison is case-sensitive, so ".PNG"
  // falls through.
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ending = path.substr(dot);
    for (const auto& [ext, type] : kTypes) {
      if (ending == ext) return type;
    }
  }
  // Any unknown or missing ending gets this generic type.
  return "application/octet-stream";
}

bool IsOwnDocument(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// The tree must be sorted by path in ascending order, as the binary search below requires.
Response Serve(std::span<const Asset> tree, std::string_view uri, std::string_view origin) {
  Response notFound{.status = 404, .mime = "text/plain; charset=utf-8", .body = "not found"};
  notFound.headers = {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                      {"X-Content-Type-Options", "nosniff"}};
  if (!IsOwnDocument(uri, origin)) return notFound;
  std::string_view path = uri.substr(origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  // A uri that is just the origin, or the origin followed by "?x", serves the root.
  if (path.empty()) path = "/";
  const auto clean = CleanPath(path);
  if (!clean) return notFound;
  const auto it = std::lower_bound(tree.begin(), tree.end(), *clean,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  // Only an exact path match counts; the nearest entry returned by lower_bound is not enough.
  if (it == tree.end() || it->path != *clean) return notFound;
  Response ok{.status = 200, .mime = std::string(MimeType(it->path)), .body = it->data};
  ok.headers = notFound.headers;
  // Only found files carry no-cache, so the engine revalidates them on each load.
  ok.headers.emplace_back("Cache-Control", "no-cache");
  return ok;
}

}  // namespace quorvex::shell
