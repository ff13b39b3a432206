// A variable of the test process's own environment, set while the object lives and put back
// as it was after, for tests of code that reads the real environment (and of libraries that
// read it behind the program's back). Each system implements this in process_env_<system>.cc.
#pragma once

#include <optional>
#include <string>

namespace quorvex::testsupport {

class ScopedProcessEnv {
 public:
  ScopedProcessEnv(std::string name, const std::string& value);
  ~ScopedProcessEnv();
  ScopedProcessEnv(const ScopedProcessEnv&) = delete;
  ScopedProcessEnv& operator=(const ScopedProcessEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quorvex::testsupport
