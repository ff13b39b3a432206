/*
 * Windows has no FIFO in the file system, so this always fails.
 */
#include "testsupport/fifo.h"

namespace quorvex::testsupport {

bool MakeFifo(const std::filesystem::path&) { return false; }

}  // namespace quorvex::testsupport
