// A registry that tests fill in: keys and values in memory, per root and view, with the
// registry's case-insensitive names and scripted failures of opening and deleting.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/registry.h"

namespace quorvex::platform::fake {

// Every key lives in one State held through a shared_ptr, and each OpenKey holds the same pointer,
// so a handle sees values set later and can outlive the registry; all access goes through State's
// one mutex.
class FakeRegistry final : public Registry {
 public:
  // Creates the key and its parents if needed. A name that matches ignoring case overwrites the
  // value in place and keeps its first spelling, while a new name is appended, so ValueNames lists
  // names in the order they were first set.
  void SetValue(RegistryRoot root, RegistryView view, const std::string& path,
                const std::string& name, RegistryValue value) {
    std::lock_guard lock(state_->mu);
    auto& values = EnsureKey(root, view, path).values;
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const auto& v) { return Fold(v.first) == Fold(name); });
    if (it != values.end()) {
      it->second = std::move(value);
    } else {
      values.emplace_back(name, std::move(value));
    }
  }
  // Sets the value in both views, as keys shared between them appear.
  void SetValue(RegistryRoot root, const std::string& path, const std::string& name,
                RegistryValue value) {
    // The value is copied for the 64-bit view and moved only in the last call, so both views get
    // it.
    SetValue(root, RegistryView::Bits64, path, name, value);
    SetValue(root, RegistryView::Bits32, path, name, std::move(value));
  }
  // Creates an empty key and its parents, so Open succeeds and the parent's SubKeyNames lists it
  // even though it has no values.
  void AddKey(RegistryRoot root, RegistryView view, const std::string& path) {
    std::lock_guard lock(state_->mu);
    EnsureKey(root, view, path);
  }
  // Opening the key with this access fails with `error` from now on.
  void FailOpen(RegistryRoot root, const std::string& path, RegistryAccess access,
                core::Error error) {
    std::lock_guard lock(state_->mu);
    // The failure is keyed by root, folded path and access, not by view, so it applies to both
    // views, and it ignores letter case and trailing backslashes.
    state_->openFailures.insert_or_assign({root, Fold(path), access}, std::move(error));
  }
  // Deleting this value fails with `error` from now on.
  void FailDelete(RegistryRoot root, const std::string& path, const std::string& name,
                  core::Error error) {
    std::lock_guard lock(state_->mu);
    // Checked by DeleteValue before the key or value is looked up, so the scripted error comes
    // back even when the value is absent; like open failures it covers both views.
    state_->deleteFailures.insert_or_assign({root, Fold(path), Fold(name)}, std::move(error));
  }
  bool HasValue(RegistryRoot root, RegistryView view, const std::string& path,
                const std::string& name) const {
    std::lock_guard lock(state_->mu);
    const Key* key = FindKey(*state_, root, view, path);
    return key && std::any_of(key->values.begin(), key->values.end(),
                              [&](const auto& v) { return Fold(v.first) == Fold(name); });
  }

  // Scripted failures are checked before the key's existence, so one fires even for a missing key.
  // The handle records no access, so its later calls are allowed whatever access was asked for
  // here.
  core::Result<std::unique_ptr<RegistryKey>> Open(RegistryRoot root, const std::string& path,
                                                  RegistryView view,
                                                  RegistryAccess access) const override {
    std::lock_guard lock(state_->mu);
    if (auto it = state_->openFailures.find({root, Fold(path), access});
        it != state_->openFailures.end()) {
      return std::unexpected(it->second);
    }
    if (!FindKey(*state_, root, view, path)) return std::unexpected(ErrRegistryNotFound);
    // The handle keeps the folded path, because keys are indexed by folded path and every later
    // lookup uses it as is.
    return std::make_unique<OpenKey>(state_, root, view, Fold(path));
  }

 private:
  // Keys created as parents take their spelling from the first path that created them.
  struct Key {
    std::string name;  // as first written, for listing
    std::vector<std::pair<std::string, RegistryValue>> values;
  };
  using Where = std::tuple<RegistryRoot, RegistryView, std::string>;
  struct State {
    mutable std::mutex mu;
    // The map orders by root, view and folded path, so keys under one parent come out sorted
    // ignoring case; SubKeyNames depends on this order.
    std::map<Where, Key> keys;  // every key, by folded full path
    std::map<std::tuple<RegistryRoot, std::string, RegistryAccess>, core::Error> openFailures;
    std::map<std::tuple<RegistryRoot, std::string, std::string>, core::Error> deleteFailures;
  };

  // Lowercases ASCII letters only and leaves other bytes alone, then drops trailing backslashes;
  // for example "Software\Foo\" becomes "software\foo", so both spellings name the same key.
  static std::string Fold(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
  }
  static const Key* FindKey(const State& state, RegistryRoot root, RegistryView view,
                            const std::string& path) {
    // Needs the caller to hold the mutex; returns null when the key was never created in this root
    // and view.
    auto it = state.keys.find({root, view, Fold(path)});
    return it == state.keys.end() ? nullptr : &it->second;
  }
  // Creates the key and every parent, as the registry's own key creation does.
  Key& EnsureKey(RegistryRoot root, RegistryView view, const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    for (std::size_t at = trimmed.find('\\'); at != std::string::npos;
         at = trimmed.find('\\', at + 1)) {
      const std::string parent = trimmed.substr(0, at);
      auto& key = state_->keys[{root, view, Fold(parent)}];
      // A key made by operator[] has an empty name, which marks it as new; only then is the
      // spelling recorded.
      if (key.name.empty()) key.name = parent;
    }
    auto& key = state_->keys[{root, view, Fold(trimmed)}];
    if (key.name.empty()) key.name = trimmed;
    return key;
  }

  class OpenKey final : public RegistryKey {
   public:
    OpenKey(std::shared_ptr<State> state, RegistryRoot root, RegistryView view, std::string path)
        : state_(std::move(state)), root_(root), view_(view), path_(std::move(path)) {}

    // The key is looked up again on each call under the lock, so the value returned is the one
    // current at that moment.
    core::Result<RegistryValue> Value(const std::string& name) const override {
      std::lock_guard lock(state_->mu);
      const Key* key = Self();
      if (!key) return std::unexpected(ErrRegistryNotFound);
      for (const auto& [n, v] : key->values) {
        if (Fold(n) == Fold(name)) return v;
      }
      return std::unexpected(ErrRegistryNotFound);
    }
    core::Result<std::vector<std::string>> ValueNames() const override {
      std::lock_guard lock(state_->mu);
      const Key* key = Self();
      if (!key) return std::unexpected(ErrRegistryNotFound);
      std::vector<std::string> names;
      for (const auto& [n, v] : key->values) names.push_back(n);
      return names;
    }
    // Subkeys come in the registry's order: sorted without regard to letter case.
    core::Result<std::vector<std::string>> SubKeyNames() const override {
      std::lock_guard lock(state_->mu);
      if (!Self()) return std::unexpected(ErrRegistryNotFound);
      std::vector<std::string> names;
      // path_ is folded and the map keys are folded, so the prefix test ignores letter case; the
      // names returned come from the stored spelling.
      const std::string prefix = path_ + "\\";
      for (const auto& [where, key] : state_->keys) {
        const auto& [root, view, folded] = where;
        if (root != root_ || view != view_ || !folded.starts_with(prefix)) continue;
        // A further backslash after the prefix means a grandchild, which is skipped, so only
        // direct children are listed.
        if (folded.find('\\', prefix.size()) != std::string::npos) continue;
        // Folding keeps the length of a trimmed name, so cutting the prefix length off the stored
        // name leaves the child's own spelling: "...\Uninstall\Zed" gives "Zed".
        names.push_back(key.name.substr(prefix.size()));
      }
      return names;
    }
    core::Status DeleteValue(const std::string& name) override {
      std::lock_guard lock(state_->mu);
      // This runs before the key or value is looked up, and the key has no view in it, so a
      // scripted failure wins in both views.
      if (auto it = state_->deleteFailures.find({root_, path_, Fold(name)});
          it != state_->deleteFailures.end()) {
        return std::unexpected(it->second);
      }
      auto it = state_->keys.find({root_, view_, path_});
      if (it == state_->keys.end()) return std::unexpected(ErrRegistryNotFound);
      auto& values = it->second.values;
      auto v = std::find_if(values.begin(), values.end(),
                            [&](const auto& e) { return Fold(e.first) == Fold(name); });
      // A name that is already gone gives ErrRegistryNotFound, so deleting the same value twice
      // fails the second time.
      if (v == values.end()) return std::unexpected(ErrRegistryNotFound);
      values.erase(v);
      return core::Ok();
    }

    // Works like FakeRegistry::SetValue, but only in this handle's view and without creating the
    // key; the key must already exist.
    core::Status SetValue(const std::string& name, const RegistryValue& value) override {
      std::lock_guard lock(state_->mu);
      auto it = state_->keys.find({root_, view_, path_});
      if (it == state_->keys.end()) return std::unexpected(ErrRegistryNotFound);
      auto& values = it->second.values;
      auto v = std::find_if(values.begin(), values.end(),
                            [&](const auto& e) { return Fold(e.first) == Fold(name); });
      if (v != values.end()) {
        v->second = value;
      } else {
        values.emplace_back(name, value);
      }
      return core::Ok();
    }

   private:
    const Key* Self() const { return FindKey(*state_, root_, view_, path_); }
    std::shared_ptr<State> state_;
    RegistryRoot root_;
    RegistryView view_;
    std::string path_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvex::platform::fake
