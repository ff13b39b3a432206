// The cancellation context handed down every call that may wait: it ends when it is cancelled,
// when its deadline passes or when its parent ends, and tells "canceled" apart from "deadline
// exceeded". Copies share one state.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/error.h"

namespace quorvex::core {

// The sentinels a context ends with.
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

class Context;

// Ends the context it was made with; harmless to call again or after the context ended.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend class Context;
  explicit CancelFunc(std::shared_ptr<struct ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<struct ContextState> state_;
};

// A callback registered with Context::OnDone; destroying the handle unregisters it.
class DoneCallback {
 public:
  DoneCallback() = default;
  DoneCallback(DoneCallback&&) noexcept = default;
  DoneCallback& operator=(DoneCallback&&) noexcept;
  ~DoneCallback();
  DoneCallback(const DoneCallback&) = delete;
  DoneCallback& operator=(const DoneCallback&) = delete;

 private:
  friend class Context;
  DoneCallback(std::weak_ptr<struct ContextState> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  void Reset();
  std::weak_ptr<struct ContextState> state_;
  std::uint64_t id_ = 0;
};

class Context {
 public:
  // The root context: never ends.
  static Context Background();

  // A child that ends when `cancel` is called or the parent ends.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // A child that also ends with ErrDeadlineExceeded once `timeout` has passed on `clock`.
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock& clock,
                                                    Duration timeout);

  bool Done() const;
  // ErrCanceled or ErrDeadlineExceeded once the context ended; nothing before.
  std::optional<Error> Err() const;
  // The earliest deadline of this context and its parents, on the clock that set it.
  std::optional<TimePoint> Deadline() const;

  // Runs `fn` once when the context ends, on the thread that ends it; at once (on this thread)
  // when it already has. `fn` must not block.
  [[nodiscard]] DoneCallback OnDone(std::function<void()> fn) const;

  // Blocks until the context ends or `timeout` of real time has passed; true when it ended.
  bool WaitFor(Duration timeout) const;

 private:
  explicit Context(std::shared_ptr<ContextState> state) : state_(std::move(state)) {}
  static std::pair<Context, CancelFunc> Child(const Context& parent,
                                              std::optional<TimePoint> deadline);
  std::shared_ptr<ContextState> state_;
};

// Waits `delay` on `clock` unless the context ends first; then its error is returned.
Status Sleep(const Context& ctx, Clock& clock, Duration delay);

}  // namespace quorvex::core
