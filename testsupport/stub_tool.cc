// A stand-in tool that does what its steps say, in order, on every system. The steps are its
// arguments; or, when a file named as the program with ".steps" in place of its suffix lies
// beside it, that file's lines, so that a copy under a tool's name behaves as the test wrote.
//   out:TEXT    TEXT on standard output       line:TEXT  TEXT and a line end on standard output
//   err:TEXT    TEXT on standard error        env:NAME   "NAME=value" or "NAME unset", a line
//   fill:N:C    N times the character C on standard output
//   args        the arguments it was given, one a line
//   exit:N      ends with exit code N
//   want-args:TEXT       ends with exit code 1 unless its arguments, joined by spaces, are TEXT
//   want-env:NAME=VALUE  ends with exit code 1 unless NAME is set to VALUE
//   sleep:N     waits N seconds (a tool that hangs until it is ended)
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/arguments.h"
#include "platform/desktop.h"
#include "platform/environment.h"

namespace {

// Its own path, arguments and variables come from the system as UTF-8: Windows gives main its
// arguments in the ANSI code page, where a user folder such as C:\Users\张三 is lost.
std::vector<std::string> Steps(const std::vector<std::string>& args) {
  auto self = quorvex::platform::ExecutablePath();
  if (!self) return args;
  std::ifstream file{self->replace_extension(".steps")};
  std::vector<std::string> steps;
  if (file) {
    for (std::string line; std::getline(file, line);) steps.push_back(line);
    return steps;
  }
  return args;
}

std::optional<std::string> Variable(std::string_view name) {
  return quorvex::platform::SystemEnvironment().Get(std::string(name));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvex::platform::ProgramArguments(argc, argv);
  for (const std::string& text : Steps(args)) {
    const std::string_view step = text;
    if (step.starts_with("out:")) std::cout << step.substr(4) << std::flush;
    if (step.starts_with("line:")) std::cout << step.substr(5) << std::endl;
    if (step.starts_with("err:")) std::cerr << step.substr(4) << std::flush;
    if (step.starts_with("env:")) {
      const std::string_view name = step.substr(4);
      const auto value = Variable(name);
      std::cout << name << (value ? "=" + *value : " unset") << std::endl;
    }
    if (step.starts_with("fill:")) {
      const std::size_t colon = step.find(':', 5);
      const std::size_t count = std::stoul(std::string(step.substr(5, colon - 5)));
      std::cout << std::string(count, step.at(colon + 1)) << std::flush;
    }
    if (step == "args") {
      for (const std::string& arg : args) std::cout << arg << std::endl;
    }
    if (step.starts_with("sleep:")) {
      std::this_thread::sleep_for(std::chrono::seconds(std::stoi(std::string(step.substr(6)))));
    }
    if (step.starts_with("exit:")) return std::atoi(text.c_str() + 5);
    if (step.starts_with("want-args:")) {
      std::string joined;
      for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
      if (joined != step.substr(10)) return 1;
    }
    if (step.starts_with("want-env:")) {
      const std::size_t equals = step.find('=');
      if (equals == std::string_view::npos) return 1;
      const auto value = Variable(step.substr(9, equals - 9));
      if (!value || *value != step.substr(equals + 1)) return 1;
    }
  }
  return 0;
}
