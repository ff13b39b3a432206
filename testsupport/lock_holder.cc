/*
 * On POSIX the child of a HeldProcess opens the file and takes flock on it; the lock lasts while
 * that child keeps the descriptor.
 */
#include "testsupport/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include "testsupport/held_process.h"

namespace quorvex::testsupport {

struct LockHolder::Child {
  HeldProcess process;
};

LockHolder::LockHolder(const std::filesystem::path& path)
    : child_(new Child{HeldProcess([&path] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB fails at once when the lock is held elsewhere.
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      })}) {
  EXPECT_TRUE(child_->process.ready()) << "the child could not lock " << path;
}

LockHolder::~LockHolder() = default;

}  // namespace quorvex::testsupport
