// Another process that holds something while a test runs, as a running client holds its files:
// a child prepares it (takes a lock, opens a database), reports whether it could, and keeps it
// until this object is destroyed. The child then ends at once, without cleaning up, as a
// client that is killed would.
#pragma once

#include <sys/types.h>

#include <functional>

namespace quorvex::testsupport {

class HeldProcess {
 public:
  // Returns once `prepare` has run in the child; the child holds no descriptor of this process
  // beyond the standard streams.
  explicit HeldProcess(const std::function<bool()>& prepare);
  ~HeldProcess();
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  // Whether `prepare` succeeded.
  bool ready() const { return ready_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;  // closing it tells the child to let go
  bool ready_ = false;
};

}  // namespace quorvex::testsupport
