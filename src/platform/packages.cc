/*
 * Splits package full names and version strings into their parts, and picks the newest matching
 * package the system lists. NewestRegisteredPackage reads the names from
 * Packages::RegisteredPackages. It parses each one with ParsePackageFullName, filters on family,
 * empty resource id and architecture, then parses the version with ParsePackageVersion and keeps a
 * candidate only when its version is strictly higher.
 */
#include "platform/packages.h"

#include <algorithm>
#include <charconv>

#include "core/strings.h"

namespace quorvex::platform {

namespace {

// Splits at every separator and keeps empty parts: "a__b" gives "a", "", "b", and an empty text
// gives one empty part, so the result is never empty.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    // The part after the last separator is pushed before this check, so a trailing separator adds
    // a final empty part.
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint16_t> CanonicalNumber(std::string_view part) {
  // A limit of five digits keeps the value at or below 99999, so the unsigned parse cannot
  // overflow. Refusing a leading zero ("01") leaves each number one spelling.
  if (part.empty() || part.size() > 5 || (part.size() > 1 && part.front() == '0')) {
    return std::nullopt;
  }
  if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned value = 0;
  // The result of from_chars is not checked, because the digit test above already guarantees a
  // full parse.
  std::from_chars(part.data(), part.data() + part.size(), value);
  // For example, "65536" passes the digit checks but is refused here.
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string PackageFullName::Family() const { return name + "_" + publisherId; }

std::string PackageFullName::Text() const {
  return name + "_" + version + "_" + architecture + "_" + resourceId + "_" + publisherId;
}

std::optional<PackageFullName> ParsePackageFullName(std::string_view fullName) {
  const auto parts = SplitAt(fullName, '_');
  if (parts.size() != 5) return std::nullopt;
  return PackageFullName{.name = std::string(parts[0]),
                         .version = std::string(parts[1]),
                         .architecture = std::string(parts[2]),
                         .resourceId = std::string(parts[3]),
                         .publisherId = std::string(parts[4])};
}

std::optional<PackageVersion> ParsePackageVersion(std::string_view text) {
  const auto parts = SplitAt(text, '.');
  if (parts.size() != 4) return std::nullopt;
  PackageVersion version{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = CanonicalNumber(parts[i]);
    if (!number) return std::nullopt;
    version[i] = *number;
  }
  return version;
}

std::optional<RegisteredPackage> NewestRegisteredPackage(
    const Packages& packages, std::string_view family,
    std::span<const std::string_view> architectures) {
  // Both sides are lower-cased, so a listed family "A_B" matches a wanted "a_b".
  const std::string wanted = core::AsciiLower(family);
  std::optional<RegisteredPackage> newest;
  for (const std::string& fullName : packages.RegisteredPackages()) {
    auto parts = ParsePackageFullName(fullName);
    if (!parts || !parts->resourceId.empty() || core::AsciiLower(parts->Family()) != wanted) {
      continue;
    }
    if (std::find(architectures.begin(), architectures.end(), parts->architecture) ==
        architectures.end()) {
      continue;
    }
    const auto version = ParsePackageVersion(parts->version);
    if (!version || (newest && *version <= newest->version)) continue;
    newest =
        RegisteredPackage{.fullName = fullName, .parts = std::move(*parts), .version = *version};
  }
  return newest;
}

}  // namespace quorvex::platform
