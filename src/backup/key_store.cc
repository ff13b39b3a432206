/*
 * Defines the shared error object reported when no backup key exists.
 */
#include "backup/key_store.h"

namespace quorvex::backup {

const core::Error ErrKeyMissing("backup key missing");

}  // namespace quorvex::backup
