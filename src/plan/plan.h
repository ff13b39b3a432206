// Change plans: a staged set of file changes, computed on scratch copies, previewed as masked
// line differences, and written only when the user confirms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvex::plan {

// One file of a plan.
struct Change {
  // The cleaned path of the real file.
  std::string Path;
  // The file existed when it was staged.
  bool Existed = false;
  // The hash of the content seen at staging, for a change that does not keep that content (Old):
  // a change that keeps it is checked against it, and hashed only where a hash is needed, since
  // a large file's hash cost a plan a third of its instructions. Empty when the file did not
  // exist.
  std::string OrigHash;
  // The content seen at staging; absent when the file did not exist.
  std::optional<std::string> Old;
  // The content to write. Absent means delete the file; present and empty means write an empty
  // file: the two are never confused.
  std::optional<std::string> New;
  // The file holds a credential (set by whoever builds the preview).
  bool Secret = false;
  // One of the program's own files: written, but not shown in previews.
  bool Internal = false;
  // The permission bits the written file gets; none keeps those of a file that exists.
  std::optional<std::uint32_t> Mode;
  std::string Summary;
};

// A staged set of changes of one client (Agent empty for a combined plan).
struct Plan {
  std::string Agent;
  std::vector<Change> Changes;
  // Values to mask in differences; never written out.
  std::vector<std::string> Secrets;

  // True when the plan changes nothing.
  bool Empty() const { return Changes.empty(); }
};

// "file changed since preview": a file no longer holds what the preview was made from.
// Compared by identity; always wrapped with the path, never made anew.
extern const core::Error ErrFileChanged;

// The lowercase hexadecimal SHA-256 of `data`: 64 characters.
std::string Hash(std::string_view data);

}  // namespace quorvex::plan
