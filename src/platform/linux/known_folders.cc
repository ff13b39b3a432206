/*
 * Answers the known-folder queries from the freedesktop locations named in the environment. The
 * desktop comes from XDG_DESKTOP_DIR in "user-dirs.dirs" under the config home, otherwise
 * HOME/Desktop, and the per-user programs folder comes from XDG_DATA_HOME or HOME. A relative path
 * in any of these variables is treated as unset, and SystemKnownFolders keeps one instance for the
 * life of the process.
 */
#include "platform/known_folders.h"

#include <string>

#include "core/strings.h"
#include "platform/fs.h"
#include "platform/linux/user_dirs.h"

namespace quorvex::platform {

namespace {

std::filesystem::path AbsoluteOrEmpty(std::filesystem::path path) {
  return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

namespace linux_xdg {

std::filesystem::path UserDirsDesktop(const std::filesystem::path& configHome,
                                      const std::filesystem::path& home) {
  if (configHome.empty()) return {};
  auto content = Fs().ReadFile(configHome / "user-dirs.dirs");
  if (!content) return {};
  for (std::string_view line : core::Split(*content, '\n')) {
    std::string_view text = core::TrimSpace(line);
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
    if (!text.starts_with(kKey)) continue;
    text.remove_prefix(kKey.size());
    // A value without surrounding double quotes makes the whole file give "", with no search for a
    // later line.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return {};
    std::string value(text.substr(1, text.size() - 2));
    if (value.starts_with("$HOME")) {
      if (home.empty()) return {};
      // Only a leading "$HOME" is replaced, its five characters dropped by substr(5):
      // "$HOME/Schreibtisch" with home "/home/u" becomes "/home/u/Schreibtisch".
      value = home.string() + value.substr(5);
    }
    // A value that is still relative gives "", so Desktop falls back on HOME/Desktop.
    return AbsoluteOrEmpty(value);
  }
  return {};
}

}  // namespace linux_xdg

namespace {

// Linux maps the Windows folders onto the freedesktop ones: the XDG desktop folder, and the
// folders of ".desktop" entries for the Start menu. There is no public desktop and no program
// folder that installers share.
class XdgKnownFolders final : public KnownFolders {
 public:
  explicit XdgKnownFolders(const Environment& env) : env_(env) {}

  std::filesystem::path Desktop() const override {
    const auto home = Home();
    // The user-dirs file wins; only when it gives nothing is HOME/Desktop used, and with no
    // absolute HOME the desktop is empty.
    if (auto fromFile = linux_xdg::UserDirsDesktop(ConfigHome(), home); !fromFile.empty()) {
      return fromFile;
    }
    return home.empty() ? std::filesystem::path() : home / "Desktop";
  }
  std::filesystem::path PublicDesktop() const override { return {}; }
  std::filesystem::path Programs() const override {
    if (auto data = AbsoluteOrEmpty(env_.Get("XDG_DATA_HOME").value_or("")); !data.empty()) {
      return data / "applications";
    }
    const auto home = Home();
    return home.empty() ? std::filesystem::path() : home / ".local/share/applications";
  }
  std::filesystem::path CommonPrograms() const override { return "/usr/share/applications"; }
  std::filesystem::path ProgramFiles() const override { return {}; }
  std::filesystem::path ProgramFilesX86() const override { return {}; }

 private:
  std::filesystem::path Home() const { return AbsoluteOrEmpty(env_.Get("HOME").value_or("")); }
  std::filesystem::path ConfigHome() const {
    if (auto config = AbsoluteOrEmpty(env_.Get("XDG_CONFIG_HOME").value_or("")); !config.empty()) {
      return config;
    }
    const auto home = Home();
    return home.empty() ? std::filesystem::path() : home / ".config";
  }

  // Held by reference, so the environment must outlive this object.
  const Environment& env_;
};

}  // namespace

std::unique_ptr<KnownFolders> MakeKnownFolders(const Environment& env) {
  return std::make_unique<XdgKnownFolders>(env);
}

KnownFolders& SystemKnownFolders() {
  static auto* folders = MakeKnownFolders(SystemEnvironment()).release();
  return *folders;
}

}  // namespace quorvex::platform
