/*
 * Implements contexts as one shared ContextState each. Ending records the first error, wakes
 * WaitFor and runs the registered callbacks outside the lock. A child registers a callback on its
 * parent that ends the child with the parent's error. The child holds that registration and is
 * seen from it only weakly. WithTimeout adds a clock timer that ends the state with
 * ErrDeadlineExceeded and is stopped when the state ends first.
 */
#include "core/context.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace quorvex::core {

const Error ErrCanceled("context canceled");
const Error ErrDeadlineExceeded("context deadline exceeded");

struct ContextState {
  std::mutex mu;
  std::condition_variable ended;
  std::optional<Error> err;
  std::optional<TimePoint> deadline;
  bool never = false;  // the background context
  // Keyed by a rising id, starting at 1, so a DoneCallback can erase only its own entry.
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t lastId = 0;
  DoneCallback parentLink;  // unregisters this context from its parent when it goes away
  std::shared_ptr<Timer> timer;

  void End(const Error& e) {
    std::map<std::uint64_t, std::function<void()>> run;
    std::shared_ptr<Timer> stop;
    {
      std::lock_guard lock(mu);
      // The first end wins; a later call, such as a parent ending an already cancelled child,
      // changes nothing.
      if (err) return;
      err = e;
      // Callbacks and the timer are taken out under the lock but run after it is released, since a
      // child's link callback locks this same state to read its error.
      run.swap(callbacks);
      stop.swap(timer);
      ended.notify_all();
    }
    if (stop) stop->Stop();
    for (auto& [id, fn] : run) fn();
  }
};

void CancelFunc::operator()() const {
  if (state_) state_->End(ErrCanceled);
}

DoneCallback& DoneCallback::operator=(DoneCallback&& other) noexcept {
  if (this != &other) {
    // Unregisters the callback this handle held before taking over the other's.
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

DoneCallback::~DoneCallback() { Reset(); }

void DoneCallback::Reset() {
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mu);
    state->callbacks.erase(id_);
  }
  state_.reset();
}

Context Context::Background() {
  static const auto state = [] {
    auto s = std::make_shared<ContextState>();
    s->never = true;
    return s;
  }();
  return Context(state);
}

std::pair<Context, CancelFunc> Context::Child(const Context& parent,
                                              std::optional<TimePoint> deadline) {
  auto state = std::make_shared<ContextState>();
  const auto inherited = parent.Deadline();
  // The earlier deadline wins: a parent at 2s and a child asking for 10s give the child 2s.
  if (inherited && (!deadline || *inherited < *deadline)) deadline = inherited;
  state->deadline = deadline;
  std::weak_ptr<ContextState> weak = state;
  auto parentState = parent.state_;
  // Against the background context OnDone returns an empty handle, so no link is made; against an
  // ended parent the callback runs at once and the child starts ended.
  state->parentLink = parent.OnDone([weak, parentState] {
    auto child = weak.lock();
    if (!child) return;
    std::optional<Error> err;
    {
      std::lock_guard lock(parentState->mu);
      err = parentState->err;
    }
    if (err) child->End(*err);
  });
  return {Context(state), CancelFunc(state)};
}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  return Child(parent, std::nullopt);
}

std::pair<Context, CancelFunc> Context::WithTimeout(const Context& parent, Clock& clock,
                                                    Duration timeout) {
  auto [ctx, cancel] = Child(parent, clock.Now() + timeout);
  // A timeout of zero or less ends the context at once, without a timer.
  if (timeout <= Duration::zero()) {
    ctx.state_->End(ErrDeadlineExceeded);
    return {ctx, cancel};
  }
  std::weak_ptr<ContextState> weak = ctx.state_;
  auto timer = clock.AfterFunc(timeout, [weak] {
    if (auto state = weak.lock()) state->End(ErrDeadlineExceeded);
  });
  std::lock_guard lock(ctx.state_->mu);
  // The context may have ended between Child and here; End has then already emptied the timer
  // slot, so a timer stored now would never be stopped.
  if (ctx.state_->err) {
    timer->Stop();
  } else {
    ctx.state_->timer = std::move(timer);
  }
  return {ctx, cancel};
}

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->err.has_value();
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<TimePoint> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

DoneCallback Context::OnDone(std::function<void()> fn) const {
  // The background context never ends, so `fn` is dropped rather than kept forever.
  if (state_->never) return {};
  {
    std::lock_guard lock(state_->mu);
    if (!state_->err) {
      const std::uint64_t id = ++state_->lastId;
      state_->callbacks.emplace(id, std::move(fn));
      return DoneCallback(state_, id);
    }
  }
  fn();
  return {};
}

bool Context::WaitFor(Duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->ended.wait_for(lock, timeout, [&] { return state_->err.has_value(); });
}

Status Sleep(const Context& ctx, Clock& clock, Duration delay) {
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
    void Wake() {
      std::lock_guard lock(mu);
      woken = true;
      cv.notify_all();
    }
  };
  if (auto err = ctx.Err()) return std::unexpected(*err);
  // Shared by both callbacks, since the timer's callback may still run after Sleep returns.
  auto wait = std::make_shared<Wait>();
  auto timer = clock.AfterFunc(delay, [wait] { wait->Wake(); });
  DoneCallback onDone = ctx.OnDone([wait] { wait->Wake(); });
  {
    std::unique_lock lock(wait->mu);
    wait->cv.wait(lock, [&] { return wait->woken; });
  }
  timer->Stop();
  // Checked again after waking: when the context ended, its error is returned even if the timer
  // fired as well.
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return Ok();
}

}  // namespace quorvex::core
