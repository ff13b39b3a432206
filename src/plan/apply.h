// Writing a confirmed plan: every file is checked against what the preview saw, the caller takes
// its backup, the files are checked again, and all of them are written or none.
#pragma once

#include <functional>

#include "core/error.h"
#include "plan/plan.h"

namespace quorvex::plan {

// Saves what the plan is about to replace; runs between the two checks.
using BackupStep = std::function<core::Status(const Plan&)>;

// Writes the plan's changes (an empty plan does nothing). A file that no longer matches its
// preview stops everything with ErrFileChanged (wrapped with the path) before the backup step
// runs; a failing backup step ("backup: %w") stops it before anything is written; when a write
// fails, every file of the plan is put back. `backup` may be empty.
core::Status Apply(const Plan& plan, const BackupStep& backup);

}  // namespace quorvex::plan
