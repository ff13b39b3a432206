// A service manager that tests script: services with a command line and a state that moves on
// the injected clock once a stop was asked for (or, for a service that is stopping already, from
// the start), scripted failures of every step, and a count of handles still open.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "platform/services.h"

namespace quorvex::platform::fake {

// Connect hands out a Control, Control::Open hands out an OpenService, and both share one Shared
// state under one mutex. A service's state changes on the injected clock, but only when it is
// read: Current moves a stop-pending service to stopped once its deadline has passed.
class FakeServiceManager final : public ServiceManager {
 public:
  struct Script {
    std::string commandLine;
    ServiceState state = ServiceState::kRunning;
    // How long the service stays stop-pending: after a stop control, or from now when `state`
    // is kStopPending.
    core::Duration stopTakes{};
    // The service never stops.
    bool ignoresStop = false;
  };

  explicit FakeServiceManager(core::Clock& clock) : state_(std::make_shared<Shared>(clock)) {}

  // An existing entry is replaced whole, which clears its scripted errors and stop count. A
  // stop-pending script gets its deadline from now: with stopTakes of 5s at time T, State reports
  // pending until T+5s and stopped from then on.
  void Add(const std::string& name, Script script) {
    std::lock_guard lock(state_->mu);
    Entry entry{.script = script};
    if (script.state == ServiceState::kStopPending && !script.ignoresStop) {
      entry.stoppedAt = state_->clock.Now() + script.stopTakes;
    }
    state_->services.insert_or_assign(name, std::move(entry));
  }
  void FailConnect(core::Error err) { Set(state_->connectError, std::move(err)); }
  // The failure is keyed by service name and access together, so an open with other access still
  // succeeds.
  void FailOpen(const std::string& name, ServiceAccess access, core::Error err) {
    std::lock_guard lock(state_->mu);
    state_->openErrors.insert_or_assign({name, access}, std::move(err));
  }
  // The service must have been added first: map::at throws for an unknown name, here and in
  // FailState and FailStop.
  void FailConfig(const std::string& name, core::Error err) {
    std::lock_guard lock(state_->mu);
    state_->services.at(name).configError = std::move(err);
  }
  void FailState(const std::string& name, core::Error err) {
    std::lock_guard lock(state_->mu);
    state_->services.at(name).stateError = std::move(err);
  }
  void FailStop(const std::string& name, core::Error err) {
    std::lock_guard lock(state_->mu);
    state_->services.at(name).stopError = std::move(err);
  }

  // Counts every Stop call that gets past the access check, including those that then fail with
  // the scripted error or because the service is already stopped.
  int StopRequests(const std::string& name) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->services.find(name);
    return it == state_->services.end() ? 0 : it->second.stopRequests;
  }
  // Manager connections and service handles not closed yet.
  int OpenHandles() const {
    std::lock_guard lock(state_->mu);
    return state_->openHandles;
  }

  core::Result<std::unique_ptr<ServiceControl>> Connect() override {
    {
      std::lock_guard lock(state_->mu);
      // The lock is released before Control is built, because the Handle constructor locks the
      // same mutex and std::mutex cannot be locked twice by one thread.
      if (state_->connectError) return std::unexpected(*state_->connectError);
    }
    return std::make_unique<Control>(state_);
  }

 private:
  struct Entry {
    Script script;
    std::optional<core::TimePoint> stoppedAt;
    std::optional<core::Error> configError, stateError, stopError;
    int stopRequests = 0;
  };
  struct Shared {
    explicit Shared(core::Clock& c) : clock(c) {}
    core::Clock& clock;
    mutable std::mutex mu;
    std::map<std::string, Entry> services;
    std::map<std::pair<std::string, ServiceAccess>, core::Error> openErrors;
    std::optional<core::Error> connectError;
    int openHandles = 0;

    // Takes a non-const Entry so that it can record the move to stopped; the comparison uses >=,
    // so the service counts as stopped at the deadline itself.
    ServiceState Current(Entry& entry) const {
      if (entry.stoppedAt && clock.Now() >= *entry.stoppedAt) {
        entry.script.state = ServiceState::kStopped;
        entry.stoppedAt.reset();
      }
      return entry.script.state;
    }
  };

  // Counts itself among the open handles while it lives.
  class Handle {
   public:
    explicit Handle(std::shared_ptr<Shared> state) : state_(std::move(state)) {
      std::lock_guard lock(state_->mu);
      ++state_->openHandles;
    }
    ~Handle() {
      std::lock_guard lock(state_->mu);
      --state_->openHandles;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

   protected:
    std::shared_ptr<Shared> state_;
  };

  // Only Stop checks the access the service was opened with; the command line and state can be
  // read with any access.
  class OpenService final : public Service, Handle {
   public:
    OpenService(std::shared_ptr<Shared> state, std::string name, ServiceAccess access)
        : Handle(std::move(state)), name_(std::move(name)), access_(access) {}

    core::Result<std::string> BinaryCommandLine() override {
      std::lock_guard lock(state_->mu);
      Entry& entry = state_->services.at(name_);
      if (entry.configError) return std::unexpected(*entry.configError);
      return entry.script.commandLine;
    }
    core::Result<ServiceState> State() override {
      std::lock_guard lock(state_->mu);
      Entry& entry = state_->services.at(name_);
      if (entry.stateError) return std::unexpected(*entry.stateError);
      return state_->Current(entry);
    }
    core::Status Stop() override {
      std::lock_guard lock(state_->mu);
      Entry& entry = state_->services.at(name_);
      // Access is checked before the request is counted, so a denied stop does not show in
      // StopRequests.
      if (access_ != ServiceAccess::kStop) {
        return std::unexpected(MakeServiceError("stop", ServiceFailure::kAccessDenied, 5));
      }
      ++entry.stopRequests;
      if (entry.stopError) return std::unexpected(*entry.stopError);
      if (state_->Current(entry) == ServiceState::kStopped) {
        return std::unexpected(MakeServiceError("stop", ServiceFailure::kNotActive, 1062));
      }
      // A service that ignores stops, or already has a deadline, is left alone: a second stop
      // returns Ok without moving the deadline.
      if (!entry.script.ignoresStop && !entry.stoppedAt) {
        entry.script.state = ServiceState::kStopPending;
        entry.stoppedAt = state_->clock.Now() + entry.script.stopTakes;
      }
      return core::Ok();
    }

   private:
    std::string name_;
    ServiceAccess access_;
  };

  class Control final : public ServiceControl, Handle {
   public:
    explicit Control(std::shared_ptr<Shared> state) : Handle(std::move(state)) {}
    core::Result<std::unique_ptr<Service>> Open(const std::string& name,
                                                ServiceAccess access) override {
      {
        std::lock_guard lock(state_->mu);
        // The scripted error is checked before the service's existence, so it also fires for a
        // name that was never added.
        if (auto it = state_->openErrors.find({name, access}); it != state_->openErrors.end()) {
          return std::unexpected(it->second);
        }
        if (!state_->services.contains(name)) {
          return std::unexpected(
              MakeServiceError("open service " + name, ServiceFailure::kNotFound, 1060));
        }
      }
      // The lock has been released here, because the OpenService's Handle base locks the same
      // mutex when it is built.
      return std::make_unique<OpenService>(state_, name, access);
    }
  };

  // Takes the lock, so scripted failures can be set while other threads use handles.
  void Set(std::optional<core::Error>& slot, core::Error err) {
    std::lock_guard lock(state_->mu);
    slot = std::move(err);
  }

  std::shared_ptr<Shared> state_;
};

}  // namespace quorvex::platform::fake
