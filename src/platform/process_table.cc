/*
 * Defines the error values of the process table interface, so callers can compare results against
 * them.
 */
#include "platform/process_table.h"

namespace quorvex::platform {

const core::Error ErrNoMoreProcesses("process snapshot: no more entries");
const core::Error ErrProcessGone("open process: the process has ended");
const core::Error ErrCloseCommandMissing("close process: the close command cannot be found");

}  // namespace quorvex::platform
