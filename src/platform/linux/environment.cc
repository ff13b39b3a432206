/*
 * Reads the process environment and derives the user's home, config, data, tool and temp folders
 * from it. PosixEnvironment answers single lookups through getenv and builds a full snapshot by
 * parsing environ. XdgFolders asks an Environment for HOME and the XDG variables, and falls back
 * to the password database and to fixed folders under home. SystemEnvironment and SystemFolders
 * hand out process-wide objects built on first use, and the folders object reads the environment
 * object.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

extern char** environ;

namespace quorvex::platform {
namespace {

class PosixEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    // The mutex only orders this object's own Get and All calls; changes to the environment made
    // elsewhere are not covered by it.
    std::lock_guard lock(mu_);
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  }

  std::map<std::string, std::string> All() const override {
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> all;
    // A null environ gives an empty map; otherwise the loop stops at the null pointer that ends
    // the array.
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      const auto eq = entry.find('=');
      // Entries with no '=' or an empty name such as "=x" are skipped. Only the first '=' splits,
      // so "A=b=c" gives A -> "b=c". Because emplace is used, a name that appears twice keeps its
      // first value.
      if (eq == std::string_view::npos || eq == 0) continue;
      all.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return all;
  }

 private:
  mutable std::mutex mu_;
};

// Absolute values only: a relative XDG variable is ignored, as the XDG rules say.
std::filesystem::path AbsoluteOr(const std::optional<std::string>& value,
                                 const std::filesystem::path& fallback) {
  if (value && !value->empty() && std::filesystem::path(*value).is_absolute()) return *value;
  return fallback;
}

class XdgFolders final : public Folders {
 public:
  explicit XdgFolders(const Environment& env) : env_(env) {}

  std::filesystem::path Home() const override {
    // A HOME that is set but empty counts as unset, and the password entry of the real user id is
    // used instead.
    if (auto home = env_.Get("HOME"); home && !home->empty()) return *home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    // An empty path means neither source knew the home folder; the other folder methods test for
    // this.
    return {};
  }

  std::filesystem::path RoamingConfig() const override {
    const auto home = Home();
    // With no home the fallback stays empty rather than becoming "/.config", so only an absolute
    // XDG_CONFIG_HOME can give a result.
    return AbsoluteOr(env_.Get("XDG_CONFIG_HOME"), home.empty() ? home : home / ".config");
  }

  std::filesystem::path LocalData() const override {
    const auto home = Home();
    return AbsoluteOr(env_.Get("XDG_DATA_HOME"), home.empty() ? home : home / ".local/share");
  }

  std::vector<std::filesystem::path> ToolFolders() const override {
    std::vector<std::filesystem::path> folders;
    if (const auto home = Home(); !home.empty()) {
      folders.push_back(home / ".local/bin");
      folders.push_back(home / ".bun/bin");
    }
    // LocalData can still come from XDG_DATA_HOME when home is unknown, so the pnpm folder may be
    // listed without the two home folders.
    if (const auto data = LocalData(); !data.empty()) folders.push_back(data / "pnpm");
    return folders;
  }

  std::filesystem::path Temp() const override {
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : temp;
  }

 private:
  const Environment& env_;
};

}  // namespace

Environment& SystemEnvironment() {
  // The object is never deleted, so references to it stay valid even for code that runs while the
  // program exits.
  static auto* env = new PosixEnvironment();
  return *env;
}

Folders& SystemFolders() {
  // The environment object lives forever, so the reference kept in env_ cannot dangle.
  static auto* folders = new XdgFolders(SystemEnvironment());
  return *folders;
}

}  // namespace quorvex::platform
