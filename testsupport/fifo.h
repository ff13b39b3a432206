// A FIFO in the file system, for tests of code that must not block on one where a file was
// expected.
#pragma once

#include <filesystem>

namespace quorvex::testsupport {

// Makes a FIFO at `path`; false when that fails or the system has none (Windows keeps its
// pipes outside the file system).
bool MakeFifo(const std::filesystem::path& path);

}  // namespace quorvex::testsupport
