// Staging: an edit runs against scratch copies of the files it names, and what it did becomes
// the plan's changes. The real files are never touched.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/error.h"
#include "plan/plan.h"

namespace quorvex::plan {

// Gives the scratch copy of a real file; valid only while the edit function runs. Safe to call
// from several threads.
using Redirect = std::function<std::filesystem::path(const std::filesystem::path&)>;
using EditFunc = std::function<core::Status(const Redirect&)>;

// Runs `edit` with a Redirect into a fresh scratch folder ("quorvex-plan-" and a random suffix
// in the system temporary folder, mode 0700, removed on every way out) and returns one change
// per file whose copy differs from what was read (creation and deletion included), in the order
// the files were first redirected. Files of `internal` (cleaned paths) are reported whenever
// anything changed, even when they did not. `edit`'s own error is returned as it is; failures
// to make a copy are collected and returned after it finished.
core::Result<std::vector<Change>> Stage(const EditFunc& edit,
                                        const std::vector<std::filesystem::path>& internal);

// Removes the scratch folders that killed runs left in the system temporary folder: real
// folders named as Stage names them and private (0700, as Stage makes them: a folder of another
// user's is never entered), untouched for six hours, longer than any plan runs. Stage does this
// once per process, before its first plan. Never fails.
void RemoveStaleScratchFolders();

// The path cleaned lexically: one separator style, "." and ".." resolved, no trailing
// separator ("." for an empty path).
std::filesystem::path Clean(const std::filesystem::path& path);

}  // namespace quorvex::plan
