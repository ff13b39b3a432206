/*
 * Walks a folder tree recursively through the FileSystem interface. Each folder's listing is
 * sorted by name before it is visited, and the first error stops the walk, whether it comes from a
 * listing, an entry's stat or the visitor.
 */
#include "platform/walk.h"

#include <algorithm>

#include "core/path.h"

namespace quorvex::platform {

core::Status Walk(FileSystem& fs, const std::filesystem::path& root, const WalkVisitor& visit) {
  auto entries = fs.ReadDir(root);
  if (!entries) return std::unexpected(entries.error());
  // The sort gives the promised lexical order whatever order ReadDir returns.
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *entries) {
    if (!entry.info) return std::unexpected(entry.info.error());
    const std::filesystem::path path = root / core::PathFromUtf8(entry.name);
    const core::Status done =
        entry.info->IsDir() ? Walk(fs, path, visit) : visit(path, *entry.info);
    if (!done) return done;
  }
  return core::Ok();
}

}  // namespace quorvex::platform
