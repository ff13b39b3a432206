/*
 * Creates the desktop shortcut by staging it in a temporary folder on the desktop, then moving it
 * into place without replacement, so an existing file is never overwritten. Both the first look
 * and a lost race end in CheckDesktopShortcut, which accepts only a regular file that reads back
 * as a shortcut to this executable without arguments. ShortcutShells::With holds the shell object
 * across the whole look, write and check sequence. The constructor makes every dependency default
 * to the system's.
 */
#include "services/shortcuts.h"

#include <utility>

#include "core/path.h"
#include "platform/desktop.h"
#include "services/errors.h"

namespace quorvex::services {
Shortcuts::Shortcuts(std::string name, ShortcutsOptions options)
    : name_(std::move(name)), options_(std::move(options)) {
  // Fills each unset dependency, so later code dereferences the options_ members without null
  // checks.
  if (!options_.desktop) options_.desktop = [] { return platform::DesktopFolder(); };
  if (!options_.executable) options_.executable = platform::ExecutablePath;
  if (!options_.shells) options_.shells = &platform::SystemShortcutShells();
  if (!options_.fs) options_.fs = &platform::SystemFileSystem();
  if (!options_.random) options_.random = &core::SystemRandom();
}

core::Status Shortcuts::CreateDesktopShortcut() {
  auto desktop = options_.desktop();
  if (!desktop) return std::unexpected(desktop.error());
  auto exe = options_.executable();
  if (!exe) return std::unexpected(exe.error());
  const std::filesystem::path shortcut =
      *desktop / core::PathFromUtf8(name_ + std::string(platform::ShortcutExtension()));
  return options_.shells->With([&](platform::ShortcutShell& shell) -> core::Status {
    // Uses Lstat rather than a following stat, so a symbolic link at that path is judged as itself
    // and refused, not followed to its target.
    auto seen = options_.fs->Lstat(shortcut);
    if (seen) return CheckDesktopShortcut(shell, *options_.fs, shortcut, *exe);
    // Only not-found leads to writing; any other failure to look is returned unchanged.
    if (!platform::IsNotFound(seen.error())) return std::unexpected(seen.error());
    return Write(shell, *desktop, shortcut, *exe);
  });
}

core::Status Shortcuts::Write(platform::ShortcutShell& shell, const std::filesystem::path& desktop,
                              const std::filesystem::path& shortcut,
                              const std::filesystem::path& exe) {
  platform::FileSystem& fs = *options_.fs;
  // The random suffix keeps separate starts from sharing a staging folder, and the folder sits
  // under the desktop beside the final shortcut.
  const std::filesystem::path temp =
      desktop / core::PathFromUtf8(".quorvex-shortcut-" + options_.random->Hex(8));
  if (auto made = fs.MkdirAll(temp, 0700); !made) return made;
  const std::filesystem::path staged = temp / shortcut.filename();
  // Runs on every return below, success included. After a successful move the staged file is
  // already gone, so its removal is only for the failure paths; then the folder itself is removed.
  struct Cleanup {
    platform::FileSystem& fs;
    const std::filesystem::path& temp;
    const std::filesystem::path& staged;
    ~Cleanup() {
      (void)fs.Remove(staged);  // gone already after a move
      (void)fs.Remove(temp);
    }
  } cleanup{fs, temp, staged};

  const platform::ShortcutLink link{.target = core::Utf8(exe),
                                    .workingDirectory = core::Utf8(exe.parent_path()),
                                    .description = name_};
  if (auto saved = shell.Save(staged, link); !saved) return saved;
  // Unlike an overwriting rename, this move refuses an existing destination, which is what
  // preserves a file put there since the first look.
  auto moved = platform::MoveNoReplace(staged, shortcut);
  if (moved) return core::Ok();
  // Another start or program put a file there since the first look: judge that one.
  if (moved.error().Is(platform::ErrDestinationExists)) {
    return CheckDesktopShortcut(shell, fs, shortcut, exe);
  }
  return moved;
}

core::Status CheckDesktopShortcut(platform::ShortcutShell& shell, platform::FileSystem& fs,
                                  const std::filesystem::path& shortcut,
                                  const std::filesystem::path& executable) {
  auto info = fs.Lstat(shortcut);
  if (!info) return std::unexpected(info.error());
  // A folder, a symbolic link or any other non-regular entry counts as existing, even when it
  // leads to a valid shortcut.
  if (info->type != platform::FileType::kRegular) return std::unexpected(ErrDesktopShortcutExists);
  auto link = shell.Read(shortcut);
  // An unreadable file, any arguments or a different target each count as someone else's shortcut;
  // SamePath decides whether the targets match, so another spelling of the same path is accepted.
  if (!link || !link->arguments.empty() ||
      !platform::SamePath(core::PathFromUtf8(link->target), executable)) {
    return std::unexpected(ErrDesktopShortcutExists);
  }
  return core::Ok();
}

void Shortcuts::Register(Registry& r) {
  r.Bind("Shortcuts", "CreateDesktopShortcut", *this, &Shortcuts::CreateDesktopShortcut);
}

}  // namespace quorvex::services
