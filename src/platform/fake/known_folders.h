// Known folders that tests set; each is "" until set.
#pragma once

#include "platform/known_folders.h"

namespace quorvex::platform::fake {

class FakeKnownFolders final : public KnownFolders {
 public:
  // Public fields that tests assign directly, with no lock, so they must be set before other
  // threads read them.
  std::filesystem::path desktop, publicDesktop, programs, commonPrograms, programFiles,
      programFilesX86;

  // Each getter returns a copy of its field, an empty path when the test has not set it.
  std::filesystem::path Desktop() const override { return desktop; }
  std::filesystem::path PublicDesktop() const override { return publicDesktop; }
  std::filesystem::path Programs() const override { return programs; }
  std::filesystem::path CommonPrograms() const override { return commonPrograms; }
  std::filesystem::path ProgramFiles() const override { return programFiles; }
  std::filesystem::path ProgramFilesX86() const override { return programFilesX86; }
};

}  // namespace quorvex::platform::fake
