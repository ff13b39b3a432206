// Version texts as the clients and their feeds write them, and how two of them are ordered.
// Three forms occur: a semantic version ("v1.2.3-beta.1+build"), a package version of Windows
// packages ("1.2.3" or "1.2.3.4", leading zeros allowed) and the dotted parts both are made of.
#pragma once

#include <string_view>

namespace quorvex::versions {

// An optional "v", three numeric parts without leading zeros, then optionally "-" and a
// prerelease and "+" and build data, each dot-separated identifiers of ASCII letters, digits
// and hyphens.
bool ValidVersion(std::string_view text);

// Three or four dot-separated runs of ASCII digits.
bool PackageVersion(std::string_view text);

// The order of two semantic versions: a leading "v" and build data are ignored, cores are
// compared part by part, and a prerelease ranks below its release. Negative, zero or positive.
int CompareVersions(std::string_view a, std::string_view b);

// The order of two dotted texts, part by part: a numeric part ranks below a non-numeric one,
// a longer numeric part above a shorter one, other parts by their bytes; when all shared parts
// are equal, more parts rank higher.
int CompareParts(std::string_view a, std::string_view b);

// The text without one leading "v", up to its first ".".
std::string_view Major(std::string_view version);

// What the lookups write for an application found without a version; shown and stored as is.
inline constexpr std::string_view kUnknownVersion = "?";
// Whether the text names a version: neither empty (not found) nor kUnknownVersion.
bool KnownVersion(std::string_view text);

}  // namespace quorvex::versions
