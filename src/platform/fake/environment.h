// An environment and folders that tests fill in.
#pragma once

#include "platform/environment.h"

namespace quorvex::platform::fake {

// Holds no mutex, unlike the other fakes here, so a test must make its Set and Unset calls before
// other threads call Get or All.
class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}

  // Set replaces any earlier value for the name; Unset of a name that was never set does nothing.
  void Set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  void Unset(const std::string& name) { vars_.erase(name); }

  // A variable set to "" is found and gives an empty string, which differs from the nullopt given
  // for an unset name.
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  // All returns a copy, so later Set or Unset calls leave a map the caller already holds
  // unchanged.
  std::map<std::string, std::string> All() const override { return vars_; }

 private:
  std::map<std::string, std::string> vars_;
};

// Every folder below one root, as a fresh user account would have them.
class FakeFolders final : public Folders {
 public:
  explicit FakeFolders(std::filesystem::path home) : home_(std::move(home)) {}

  std::filesystem::path Home() const override { return home_; }
  // Each folder is derived from home_ and none is created on disk: with home "/h", RoamingConfig
  // is "/h/.config", LocalData "/h/.local/share" and Temp "/h/tmp".
  std::filesystem::path RoamingConfig() const override { return home_ / ".config"; }
  std::filesystem::path LocalData() const override { return home_ / ".local/share"; }
  std::filesystem::path Temp() const override { return home_ / "tmp"; }
  // Empty until SetToolFolders is called.
  std::vector<std::filesystem::path> ToolFolders() const override { return toolFolders_; }

  void SetToolFolders(std::vector<std::filesystem::path> folders) {
    toolFolders_ = std::move(folders);
  }

 private:
  std::filesystem::path home_;
  std::vector<std::filesystem::path> toolFolders_;
};

}  // namespace quorvex::platform::fake
