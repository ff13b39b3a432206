/*
 * Remembers whether and how the variable was set, then overwrites it; the destructor puts the
 * saved value back or unsets a variable that was absent.
 */
#include <cstdlib>

#include "process_env.h"

namespace quorvex::testsupport {

ScopedProcessEnv::ScopedProcessEnv(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedProcessEnv::~ScopedProcessEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace quorvex::testsupport
