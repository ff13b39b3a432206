// A process table that tests script: processes with an image, a package identity, a session
// and a creation time, which exit some time (on the injected clock) after a polite close or a
// termination, or ignore either; ids that are reused by a new process; and failures of the
// session lookup, the snapshot and opening. A handle stays with the process it opened.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "platform/process_table.h"

namespace quorvex::platform::fake {

class FakeProcessTable final : public ProcessTable {
 public:
  struct Script {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0;
    std::string image;  // full path; the snapshot shows its file name
    std::string appId;
    std::string family;
    std::uint32_t session = 1;
    std::uint64_t creationTime = 0;
    platform::ProcessStart start;
    // How long after a polite close it exits; none: it ignores the request.
    std::optional<core::Duration> closesAfter = core::Duration::zero();
    // How long after a termination it is gone; none: termination fails.
    std::optional<core::Duration> terminatedAfter = core::Duration::zero();
  };

  explicit FakeProcessTable(core::Clock& clock) : s_(std::make_shared<Shared>(clock)) {}

  // Starts a process; a running process of the same id is replaced (its id reused).
  void Start(Script script) {
    std::lock_guard lock(s_->mu);
    for (auto& [serial, p] : s_->processes) {
      if (p.script.pid == script.pid) p.exitAt = s_->clock.Now();
    }
    s_->processes.emplace(++s_->serial, Process{.script = std::move(script)});
  }
  void Exit(std::uint32_t pid) {
    std::lock_guard lock(s_->mu);
    for (auto& [serial, p] : s_->processes) {
      if (p.script.pid == pid) p.exitAt = s_->clock.Now();
    }
  }
  void SetSession(std::uint32_t session) {
    std::lock_guard lock(s_->mu);
    s_->session = session;
  }
  void FailSession(core::Error err) { Set(s_->sessionError, std::move(err)); }
  void FailSnapshot(core::Error err) { Set(s_->snapshotError, std::move(err)); }
  // The snapshot's walk fails with `err` after `entries` entries.
  void FailWalkAfter(std::size_t entries, core::Error err) {
    std::lock_guard lock(s_->mu);
    s_->walkFailure = {entries, std::move(err)};
  }
  // The next opening of `pid` with `access` finds `script` started in its place first, as when
  // the process ended and its id was given to another one meanwhile.
  void ReuseBeforeOpen(std::uint32_t pid, ProcessAccess access, Script script) {
    std::lock_guard lock(s_->mu);
    s_->reuses.insert_or_assign({pid, access}, std::move(script));
  }
  // Opening `pid` (with `access` only, when given) fails with `err` from now on.
  void FailOpen(std::uint32_t pid, core::Error err,
                std::optional<ProcessAccess> access = std::nullopt) {
    std::lock_guard lock(s_->mu);
    s_->openErrors.insert_or_assign(pid, std::pair{access, std::move(err)});
  }

  std::vector<std::uint32_t> CloseRequests() const { return Copy(s_->closeRequests); }
  std::vector<std::uint32_t> Terminations() const { return Copy(s_->terminations); }
  // The ids of the processes running now, in start order.
  std::vector<std::uint32_t> Running() const {
    std::lock_guard lock(s_->mu);
    std::vector<std::uint32_t> pids;
    for (auto& [serial, p] : s_->processes) {
      if (s_->Alive(p)) pids.push_back(p.script.pid);
    }
    return pids;
  }

  core::Result<std::uint32_t> CurrentSessionId() override {
    std::lock_guard lock(s_->mu);
    if (s_->sessionError) return std::unexpected(*s_->sessionError);
    return s_->session;
  }
  core::Result<std::uint32_t> SessionId(std::uint32_t pid) override {
    std::lock_guard lock(s_->mu);
    if (const Process* p = s_->Find(pid)) return p->script.session;
    return std::unexpected(ErrProcessGone);
  }
  core::Result<std::unique_ptr<ProcessSnapshot>> Snapshot() override {
    std::lock_guard lock(s_->mu);
    if (s_->snapshotError) return std::unexpected(*s_->snapshotError);
    std::vector<ProcessEntry> entries;
    for (auto& [serial, p] : s_->processes) {
      if (!s_->Alive(p)) continue;
      const auto slash = p.script.image.find_last_of("/\\");
      entries.push_back(
          {p.script.pid, p.script.parent,
           slash == std::string::npos ? p.script.image : p.script.image.substr(slash + 1)});
    }
    return std::make_unique<Walk>(std::move(entries), s_->walkFailure);
  }
  core::Result<std::unique_ptr<OpenProcess>> Open(std::uint32_t pid,
                                                  ProcessAccess access) override {
    if (auto reuse = TakeReuse(pid, access)) Start(std::move(*reuse));
    std::lock_guard lock(s_->mu);
    if (auto it = s_->openErrors.find(pid);
        it != s_->openErrors.end() && (!it->second.first || *it->second.first == access)) {
      return std::unexpected(it->second.second);
    }
    for (auto& [serial, p] : s_->processes) {
      if (p.script.pid == pid && s_->Alive(p)) {
        return std::make_unique<Handle>(s_, serial, access);
      }
    }
    return std::unexpected(ErrProcessGone);
  }

 private:
  struct Process {
    Script script;
    std::optional<core::TimePoint> exitAt;
  };
  struct Shared {
    explicit Shared(core::Clock& c) : clock(c) {}
    core::Clock& clock;
    mutable std::mutex mu;
    std::map<std::uint64_t, Process> processes;  // by serial, in start order
    std::uint64_t serial = 0;
    std::uint32_t session = 1;
    std::optional<core::Error> sessionError, snapshotError;
    std::optional<std::pair<std::size_t, core::Error>> walkFailure;
    std::map<std::uint32_t, std::pair<std::optional<ProcessAccess>, core::Error>> openErrors;
    std::map<std::pair<std::uint32_t, ProcessAccess>, Script> reuses;
    std::vector<std::uint32_t> closeRequests, terminations;

    bool Alive(const Process& p) const { return !p.exitAt || clock.Now() < *p.exitAt; }
    const Process* Find(std::uint32_t pid) const {
      for (auto& [serial, p] : processes) {
        if (p.script.pid == pid && Alive(p)) return &p;
      }
      return nullptr;
    }
  };

  class Walk final : public ProcessSnapshot {
   public:
    Walk(std::vector<ProcessEntry> entries,
         std::optional<std::pair<std::size_t, core::Error>> failure)
        : entries_(std::move(entries)), failure_(std::move(failure)) {}
    core::Result<ProcessEntry> Next() override {
      if (failure_ && next_ == failure_->first) return std::unexpected(failure_->second);
      if (next_ == entries_.size()) return std::unexpected(ErrNoMoreProcesses);
      return entries_[next_++];
    }

   private:
    std::vector<ProcessEntry> entries_;
    std::optional<std::pair<std::size_t, core::Error>> failure_;
    std::size_t next_ = 0;
  };

  class Handle final : public OpenProcess {
   public:
    Handle(std::shared_ptr<Shared> s, std::uint64_t serial, ProcessAccess access)
        : s_(std::move(s)), serial_(serial), access_(access) {}

    std::string ImagePath() override {
      return Read([](const Script& s) { return s.image; });
    }
    std::string AppUserModelId() override {
      return Read([](const Script& s) { return s.appId; });
    }
    std::string PackageFamilyName() override {
      return Read([](const Script& s) { return s.family; });
    }
    core::Result<std::uint64_t> CreationTime() override {
      std::lock_guard lock(s_->mu);
      return Self().script.creationTime;
    }
    core::Result<ProcessStart> StartIdentity() override {
      std::lock_guard lock(s_->mu);
      return Self().script.start;
    }
    bool Running() override {
      std::lock_guard lock(s_->mu);
      return s_->Alive(Self());
    }
    core::Status Terminate(std::uint32_t) override {
      std::lock_guard lock(s_->mu);
      Process& p = Self();
      s_->terminations.push_back(p.script.pid);
      if (access_ != ProcessAccess::kTerminate || !p.script.terminatedAfter) {
        return std::unexpected(core::Error("terminate: access is denied"));
      }
      Schedule(p, *p.script.terminatedAfter);
      return core::Ok();
    }
    core::Status AskToClose(const core::Context& ctx) override {
      if (auto err = ctx.Err()) return std::unexpected(*err);
      std::lock_guard lock(s_->mu);
      Process& p = Self();
      s_->closeRequests.push_back(p.script.pid);
      if (p.script.closesAfter) Schedule(p, *p.script.closesAfter);
      return core::Ok();
    }

   private:
    Process& Self() const { return s_->processes.at(serial_); }
    void Schedule(Process& p, core::Duration after) {
      const auto at =
          s_->clock.Now() + std::chrono::duration_cast<core::TimePoint::duration>(after);
      if (!p.exitAt || at < *p.exitAt) p.exitAt = at;
    }
    template <class F>
    std::string Read(F field) {
      std::lock_guard lock(s_->mu);
      return field(Self().script);
    }

    std::shared_ptr<Shared> s_;
    std::uint64_t serial_;
    ProcessAccess access_;
  };

  std::optional<Script> TakeReuse(std::uint32_t pid, ProcessAccess access) {
    std::lock_guard lock(s_->mu);
    auto it = s_->reuses.find({pid, access});
    if (it == s_->reuses.end()) return std::nullopt;
    Script script = std::move(it->second);
    s_->reuses.erase(it);
    return script;
  }
  void Set(std::optional<core::Error>& slot, core::Error err) {
    std::lock_guard lock(s_->mu);
    slot = std::move(err);
  }
  std::vector<std::uint32_t> Copy(const std::vector<std::uint32_t>& v) const {
    std::lock_guard lock(s_->mu);
    return v;
  }

  std::shared_ptr<Shared> s_;
};

}  // namespace quorvex::platform::fake
