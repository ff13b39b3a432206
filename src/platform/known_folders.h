// The shell's known folders that desktop discovery searches: where shortcuts live (the user's
// and the public desktop, the user's and the common Start-menu programs) and the program
// folders installers put applications in. A folder the system cannot name reads as "", which
// callers treat as relative and therefore skip.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/environment.h"

namespace quorvex::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual std::filesystem::path Desktop() const = 0;
  virtual std::filesystem::path PublicDesktop() const = 0;
  // The user's Start-menu programs folder.
  virtual std::filesystem::path Programs() const = 0;
  // The Start-menu programs folder shared by every user.
  virtual std::filesystem::path CommonPrograms() const = 0;
  // The program folder of the system's own architecture and the 32-bit one.
  virtual std::filesystem::path ProgramFiles() const = 0;
  virtual std::filesystem::path ProgramFilesX86() const = 0;
};

// The known folders of the user that `env` describes (its home and desktop settings).
std::unique_ptr<KnownFolders> MakeKnownFolders(const Environment& env);

// The known folders of this process's user.
KnownFolders& SystemKnownFolders();

}  // namespace quorvex::platform
