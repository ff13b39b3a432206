/*
 * Runs install steps as fallbacks. Run sends each step's "start", then its "done" or "fail", to
 * the sink. RunOne launches the step's program and passes its combined output through a Lines
 * splitter, which emits "line" events with the same step index. The first success ends the run, a
 * cancelled context ends it with the context's error, and otherwise the last failure is returned.
 */
#include "install/runner.h"

#include "core/format.h"
#include "core/strings.h"

namespace quorvex::install {
namespace {

core::Status RunOne(const core::Context& ctx, int index, const EventSink& sink, const Step& step,
                    proc::Tools& tools) {
  // A name the search folders do not know (or one with its extension, like "npm.cmd") is left
  // to the platform's own search over our PATH; a full path runs as it is.
  std::string program = step.Program;
  if (auto found = tools.LookPath(step.Program)) program = *found;
  proc::Cmd cmd = tools.Command(ctx, program, step.Args);
  cmd.env.emplace_back("NO_COLOR=1");
  cmd.env.emplace_back("CI=1");
  Lines lines([&](std::string_view line) { sink(Event{index, "line", std::string(line)}); });
  const proc::Outcome outcome = cmd.RunCombined([&](std::string_view chunk) { lines.Feed(chunk); });
  // Only a program that never started fails here, with its name prefixed, e.g. "no-such-tool-q1:
  // exec: ..."; %w keeps the cause findable with Is().
  if (!outcome.started) {
    return std::unexpected(core::Errorf("%s: %w", step.Program, outcome.status.error()));
  }
  lines.Finish();
  return outcome.status;
}

}  // namespace

const core::Error ErrNothingToRun("nothing to run");

json::Value ToJSON(const Event& event) {
  return json::Object{{"step", event.Step}, {"kind", event.Kind}, {"text", event.Text}};
}

core::Status Run(const core::Context& ctx, const std::vector<Step>& steps, const EventSink& sink,
                 proc::Tools& tools) {
  if (steps.empty()) return std::unexpected(ErrNothingToRun);
  std::optional<core::Error> last;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int index = static_cast<int>(i);
    const Step& step = steps[i];
    sink(Event{index, "start", step.Label + "：" + step.Display});
    auto status = RunOne(ctx, index, sink, step, tools);
    if (status) {
      sink(Event{index, "done", step.Label});
      return core::Ok();
    }
    // This is checked only after a failure, so a step cut short by cancellation ends the run with
    // the context's error, with no "fail" event and no later step.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    sink(Event{index, "fail", status.error().Text()});
    last = status.error();
  }
  return std::unexpected(*last);
}

Lines::Lines(std::function<void(std::string_view)> onLine) : onLine_(std::move(onLine)) {
  pending_.reserve(kInitialBuffer);
}

void Lines::Feed(std::string_view chunk) {
  while (!overflowed_ && !chunk.empty()) {
    const std::size_t end = chunk.find_first_of("\r\n");
    const std::size_t taken = end == std::string_view::npos ? chunk.size() : end;
    // The line and its ending character must fit in the buffer.
    if (pending_.size() + taken >= kMaxBuffer) {
      overflowed_ = true;
      pending_ = std::string();
      return;
    }
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      return;
    }
    if (pending_.empty()) {
      Emit(chunk.substr(0, end));
    } else {
      pending_.append(chunk.substr(0, end));
      Emit(pending_);
      pending_.clear();
    }
    // Skipping a single ending character leaves "\r\n" as an empty line, which Emit drops.
    chunk.remove_prefix(end + 1);
  }
}

void Lines::Finish() {
  if (overflowed_) return;
  Emit(pending_);
  pending_.clear();
}

void Lines::Emit(std::string_view line) {
  line = core::TrimSpace(line);
  if (!line.empty()) onLine_(line);
}

}  // namespace quorvex::install
