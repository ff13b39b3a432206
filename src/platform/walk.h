// Walking a folder tree without following links: folders are entered, every other entry (a
// link included, whatever it points at) is handed over as it is, so a walk never leaves the tree
// it was started in.
#pragma once

#include <filesystem>
#include <functional>

#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::platform {

// Called for every entry below the root that is not a folder, with what a stat that does not
// follow links says about it. An error ends the walk and is returned.
using WalkVisitor =
    std::function<core::Status(const std::filesystem::path& path, const FileInfo& info)>;

// Visits the tree below `root` (a folder) in lexical order of the names, depth first. An error
// listing any folder, or of any entry's stat, ends the walk with that error.
core::Status Walk(FileSystem& fs, const std::filesystem::path& root, const WalkVisitor& visit);

}  // namespace quorvex::platform
