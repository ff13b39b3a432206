// Carries out a plan: the steps are alternatives, tried in order until one succeeds, and every
// step's output reaches the caller line by line as progress events while the step runs. A
// cancelled run stops at once: the running step's whole process group is killed, and a program
// it left behind holding the output pipe is not waited for.
//
// For one run the events come in this order for each step tried: one "start", any number of
// "line", then one "done" or one "fail"; a cancelled step ends without either, and after "done"
// no further step starts. For example a plan whose first step fails and whose second succeeds
// gives (0 start) (0 line)... (0 fail) (1 start) (1 line)... (1 done).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "install/plans.h"
#include "json/value.h"
#include "proc/proc.h"

namespace quorvex::install {

// One progress report.
struct Event {
  // The index of the step in the list being run, from 0.
  int Step = 0;
  // "start", "line", "done" or "fail".
  std::string Kind;
  // "start": the label, "：" and the display text; "line": one output line; "done": the label;
  // "fail": the text of the error that ended the step.
  std::string Text;

  bool operator==(const Event&) const = default;
};

// "step", "kind" and "text".
json::Value ToJSON(const Event& event);

// Receives the events of a run one at a time, never two at once; it may be called from
// another thread than the caller's.
using EventSink = std::function<void(const Event&)>;

// Set when a run is given no step at all ("nothing to run").
extern const core::Error ErrNothingToRun;

// Runs the steps in order until one succeeds. Fails with ErrNothingToRun for an empty list,
// with the context's error as soon as the context ends (no "fail" event then), and otherwise,
// when every step failed, with the last step's error.
//
// Each step runs its program (a bare name is looked up in the tool search folders first) with
// this program's environment, the search folders as PATH and "NO_COLOR=1" and "CI=1" added,
// standard error merged into standard output, in a process group of its own.
core::Status Run(const core::Context& ctx, const std::vector<Step>& steps, const EventSink& sink,
                 proc::Tools& tools);

// Turns a program's output, handed over in pieces of any size, into lines: a line ends at a
// line feed or a carriage return, is trimmed of white space, and is dropped when that leaves
// nothing; what follows the last line end is a line of its own once the output ends. A line
// must fit in 1 MiB with its line end: a longer one ends the lines, and everything after it is
// read and discarded, so the program writing it never stalls.
class Lines {
 public:
  static constexpr std::size_t kInitialBuffer = 64 * 1024;
  static constexpr std::size_t kMaxBuffer = 1024 * 1024;

  explicit Lines(std::function<void(std::string_view)> onLine);

  void Feed(std::string_view chunk);
  // The output ended: a final unterminated line is handed over.
  void Finish();
  // A line did not fit, and nothing after it was handed over.
  bool Overflowed() const { return overflowed_; }

 private:
  void Emit(std::string_view line);

  std::function<void(std::string_view)> onLine_;
  std::string pending_;
  bool overflowed_ = false;
};

}  // namespace quorvex::install
