// A shell in memory for the services' tests: it records what the services asked of it and
// fails on request.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/shell.h"

namespace quorvex::services {

// Every method takes mu_, so services may call it from several threads while a test reads the
// recorded state.
class FakeShell final : public Shell {
 public:
  // One Emit call, with its event name and payload copied.
  struct Event {
    std::string name;
    std::string data;
  };

  // Reports true until SetExists changes it.
  bool Exists() const override {
    std::lock_guard lock(mu_);
    return exists_;
  }
  // Records the URL before failing, so Opened lists attempts even when FailOpen is set.
  core::Status OpenURL(std::string_view url) override {
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    return Fail(openError_);
  }
  // Unlike OpenURL, a failing write stores nothing, so Clipboard keeps its previous value.
  core::Status WriteClipboard(std::string_view text) override {
    std::lock_guard lock(mu_);
    if (clipboardError_) return std::unexpected(*clipboardError_);
    clipboard_ = std::string(text);
    return core::Ok();
  }
  void SetWindowTitle(std::string_view title) override {
    std::lock_guard lock(mu_);
    title_ = std::string(title);
  }
  // The hook is copied under the lock and run after it is released. A hook that calls back into
  // the shell, such as Events(), would otherwise deadlock on mu_.
  void Emit(std::string_view name, std::string_view data) override {
    std::function<void(std::string_view, std::string_view)> hook;
    {
      std::lock_guard lock(mu_);
      events_.push_back({std::string(name), std::string(data)});
      hook = onEmit_;
    }
    if (hook) hook(name, data);
  }
  // Ignores both arguments and returns the folder set by SetFolder, which is empty by default.
  core::Result<std::string> ChooseFolder(std::string_view, std::string_view) override {
    std::lock_guard lock(mu_);
    return folder_;
  }
  void Quit() override {
    std::lock_guard lock(mu_);
    quit_ = true;
  }

  void SetExists(bool exists) { Set(exists_, exists); }
  // Once set, there is no call here that clears the open error again.
  void FailOpen(core::Error err) { Set(openError_, std::optional(std::move(err))); }
  // Makes clipboard writes fail with `err`, or succeed again with nothing.
  void FailClipboard(std::optional<core::Error> err) { Set(clipboardError_, std::move(err)); }
  void SetFolder(std::string folder) { Set(folder_, std::move(folder)); }
  // Runs `hook` after each event is recorded, on the emitting thread.
  void OnEmit(std::function<void(std::string_view, std::string_view)> hook) {
    Set(onEmit_, std::move(hook));
  }

  // Each getter returns a copy taken under the lock, so the caller holds a snapshot while the
  // shell keeps recording.
  std::vector<std::string> Opened() const { return Get(opened_); }
  std::optional<std::string> Clipboard() const { return Get(clipboard_); }
  std::string Title() const { return Get(title_); }
  std::vector<Event> Events() const { return Get(events_); }
  bool QuitCalled() const { return Get(quit_); }

 private:
  // Turns an optional error into a status: failed if set, Ok otherwise.
  static core::Status Fail(const std::optional<core::Error>& err) {
    if (err) return std::unexpected(*err);
    return core::Ok();
  }
  // Shared setter, so every test-side change goes through mu_.
  template <class T, class V>
  void Set(T& field, V value) {
    std::lock_guard lock(mu_);
    field = std::move(value);
  }
  template <class T>
  T Get(const T& field) const {
    std::lock_guard lock(mu_);
    return field;
  }

  // mutable, so the const getters can lock it.
  mutable std::mutex mu_;
  bool exists_ = true;
  bool quit_ = false;
  std::optional<core::Error> openError_;
  std::optional<core::Error> clipboardError_;
  std::vector<std::string> opened_;
  std::optional<std::string> clipboard_;
  std::string title_;
  std::vector<Event> events_;
  std::string folder_;
  std::function<void(std::string_view, std::string_view)> onEmit_;
};

}  // namespace quorvex::services
