#include <windows.h>

#include <cstdlib>

#include "process_env.h"

namespace quorvex::testsupport {
namespace {

// Both the C runtime's copy and the system's, which libraries such as libcurl read.
void Put(const std::string& name, const char* value) {
  _putenv_s(name.c_str(), value ? value : "");
  SetEnvironmentVariableA(name.c_str(), value);
}

}  // namespace

ScopedProcessEnv::ScopedProcessEnv(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  Put(name_, value.c_str());
}

ScopedProcessEnv::~ScopedProcessEnv() { Put(name_, old_ ? old_->c_str() : nullptr); }

}  // namespace quorvex::testsupport
