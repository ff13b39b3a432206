/*
 * Forks a child that runs prepare, writes one byte reporting the result, then blocks on the
 * release pipe until the destructor closes this end.
 */
#include "testsupport/held_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex::testsupport {

HeldProcess::HeldProcess(const std::function<bool()>& prepare) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    // Inherited descriptors would keep the parent's own locks alive after it lets them go.
    for (int fd = 3; fd < 4096; ++fd) {
      if (fd != ready[1] && fd != release[0]) ::close(fd);
    }
    const char ok = prepare() ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char byte;
    // Read returns 0 only once every write end is closed, which the child's loop above left to the
    // parent.
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  // Stays '0' when the child ends without writing, so ready_ is false.
  char ok = '0';
  (void)!::read(ready[0], &ok, 1);
  ::close(ready[0]);
  ready_ = ok == '1';
}

HeldProcess::~HeldProcess() {
  // Close before waiting, since the child exits only at end of stream.
  if (release_ >= 0) ::close(release_);
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace quorvex::testsupport
