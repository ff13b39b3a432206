#include "testsupport/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace quorvex::testsupport {

LockHolder::LockHolder(const std::filesystem::path& path)
    : child_([&path] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      }) {
  EXPECT_TRUE(child_.ready()) << "the child could not lock " << path;
}

}  // namespace quorvex::testsupport
