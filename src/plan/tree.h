// Removal of a whole folder through the platform file system, for the program's own scratch
// and backup folders.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace quorvex::plan {

// Deletes `folder` with everything in it. Links inside are deleted, never followed, so nothing
// outside the folder is touched. A missing folder is no error; otherwise the first failure is
// returned after trying the rest.
core::Status RemoveTree(const std::filesystem::path& folder);

}  // namespace quorvex::plan
