/*
 * Makes the FIFO with mkfifo, readable and writable by its owner only.
 */
#include "testsupport/fifo.h"

#include <sys/stat.h>

namespace quorvex::testsupport {

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace quorvex::testsupport
