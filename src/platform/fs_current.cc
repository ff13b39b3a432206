#include <atomic>

#include "platform/fs.h"

// The file system the program's file layer uses: the system's, unless a scope put another in
// its place. Kept apart from the shared code so that the fakes need no system file system.
namespace quorvex::platform {
namespace {

std::atomic<FileSystem*> current{nullptr};

}  // namespace

FileSystem& Fs() {
  FileSystem* fs = current.load(std::memory_order_acquire);
  return fs ? *fs : SystemFileSystem();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs)
    : previous_(current.exchange(&fs, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() { current.store(previous_, std::memory_order_release); }

}  // namespace quorvex::platform
