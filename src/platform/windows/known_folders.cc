#include "platform/known_folders.h"

#include "platform/windows/known_folder.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

namespace fs = std::filesystem;

// The shell's own folders. The program folders follow the variables a process inherits, as
// installers and the other tools read them; the shell names them when they are not set.
class ShellKnownFolders final : public KnownFolders {
 public:
  explicit ShellKnownFolders(const Environment& env) : env_(env) {}

  fs::path Desktop() const override { return windows::KnownFolder(FOLDERID_Desktop); }
  fs::path PublicDesktop() const override { return windows::KnownFolder(FOLDERID_PublicDesktop); }
  fs::path Programs() const override { return windows::KnownFolder(FOLDERID_Programs); }
  fs::path CommonPrograms() const override { return windows::KnownFolder(FOLDERID_CommonPrograms); }
  fs::path ProgramFiles() const override {
    return windows::VariableOrKnownFolder(env_, "ProgramFiles", FOLDERID_ProgramFiles);
  }
  fs::path ProgramFilesX86() const override {
    return windows::VariableOrKnownFolder(env_, "ProgramFiles(x86)", FOLDERID_ProgramFilesX86);
  }

 private:
  const Environment& env_;
};

}  // namespace

std::unique_ptr<KnownFolders> MakeKnownFolders(const Environment& env) {
  return std::make_unique<ShellKnownFolders>(env);
}

KnownFolders& SystemKnownFolders() {
  static auto* folders = MakeKnownFolders(SystemEnvironment()).release();
  return *folders;
}

}  // namespace quorvex::platform
