// Packaged applications: which packages the current user has registered, where the system keeps
// a package's files, and how a package's full name and version read. A full name has five parts
// joined by "_": name, version, architecture, resource id and publisher id, for example
// "OpenAI.Codex_1.2.10.0_x64__2p2nqsd0c76g0" (a main package has an empty resource id, hence the
// "__"). Lookups never fail: what the system cannot tell reads as "not there". Systems without
// packaged applications register nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::platform {

struct PackageFullName {
  std::string name;
  std::string version;
  std::string architecture;
  std::string resourceId;
  std::string publisherId;

  // The package family: name, "_" and publisher id.
  std::string Family() const;
  // The five parts joined by "_" again.
  std::string Text() const;
};

// The parts of a full name; none unless it splits at "_" into exactly five parts.
std::optional<PackageFullName> ParsePackageFullName(std::string_view fullName);

// A package version: four numbers from 0 to 65535, compared from the left.
using PackageVersion = std::array<std::uint16_t, 4>;

// Four dot-separated parts, each the canonical decimal form of its number (digits only, no
// sign, no leading zero but "0" itself); none for any other text.
std::optional<PackageVersion> ParsePackageVersion(std::string_view text);

class Packages {
 public:
  virtual ~Packages() = default;
  // The full names of the packages registered for the current user, in the order the system
  // lists them.
  virtual std::vector<std::string> RegisteredPackages() const = 0;
  // The root folder recorded for a package registered for the current user; "" when it is not
  // registered or its folder is not known.
  virtual std::string PackageRootFolder(const std::string& fullName) const = 0;
  // The install folder the system reports for a package that is staged (downloaded, perhaps not
  // registered) or registered; "" when it knows none.
  virtual std::string StagedPackagePath(const std::string& fullName) const = 0;
};

struct RegisteredPackage {
  std::string fullName;
  PackageFullName parts;
  PackageVersion version{};
};

// The newest main package of `family` registered for the current user: a full name whose family
// equals `family` without regard to letter case, whose resource id is empty, whose architecture
// is exactly one of `architectures` and whose version is valid. The highest version wins, the
// first listed on a tie; none when no name qualifies.
std::optional<RegisteredPackage> NewestRegisteredPackage(
    const Packages& packages, std::string_view family,
    std::span<const std::string_view> architectures);

// This machine's packages.
Packages& SystemPackages();

}  // namespace quorvex::platform
