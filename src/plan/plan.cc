/*
 * Defines ErrFileChanged, the one shared sentinel, and Hash as hexadecimal SHA-256.
 */
#include "plan/plan.h"

#include "crypto/sha256.h"

namespace quorvex::plan {

const core::Error ErrFileChanged("file changed since preview");

std::string Hash(std::string_view data) { return crypto::Sha256Hex(data); }

}  // namespace quorvex::plan
