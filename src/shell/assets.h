// The user interface's files, carried inside the executable and served from memory.
#pragma once

#include <span>
#include <string_view>

namespace quorvex::shell {

struct Asset {
  std::string_view path;  // below the tree's root, "/"-separated: "index.html", "assets/app.js"
  std::string_view data;
};

// The embedded tree, in byte order of path.
std::span<const Asset> EmbeddedTree();

// The MIME type of a file by its name's ending; "application/octet-stream" when unknown.
std::string_view MimeType(std::string_view path);

}  // namespace quorvex::shell
