#pragma once
// Strict semantic versions: major.minor.patch with an optional pre-release after "-" and optional build metadata
// after "+". Numbers carry no leading zeros; identifiers are non-empty runs of ASCII letters, digits and "-".
// Anything else does not parse, so callers can fall back to comparing the texts.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // identifiers after "-", empty without a pre-release
  std::vector<std::string> build;  // identifiers after "+", empty without build metadata
  std::string build_text;          // the metadata as written, without the "+"
};

std::optional<Version> parse(std::string_view text);

// Precedence: major, minor, patch numerically, then the pre-release (none ranks above any). Build metadata
// does not count.
std::strong_ordering precedence(const Version& a, const Version& b);

// Precedence, then the build metadata compared like a pre-release, except that none ranks below any.
std::strong_ordering full_order(const Version& a, const Version& b);

}  // namespace vantu::semver
