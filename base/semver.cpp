/*
 * Parses version text by peeling off the build metadata, then the pre-release, and reading three
 * numbers from what is left. Any bad part makes the whole parse fail. Both orderings share one
 * identifier comparison, and full_order() looks at the metadata only when precedence() finds a
 * tie.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <cctype>

namespace vantu::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps: 18446744073709551615 passes, while a final digit
    // of 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Dot-separated identifiers; a numeric one in a pre-release must not start with 0.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const auto dot = s.find('.', at);
    std::string_view id = s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return std::nullopt;
    // "1.0.0-01" fails, but "1.0.0-0" and "1.0.0-01a" pass.
    if (pre && all_digits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
    out.emplace_back(id);
    // A trailing dot does not end here: the next round finds an empty identifier and fails.
    if (dot == std::string_view::npos) return out;
    at = dot + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Without leading zeros a longer number is a larger one; metadata may keep zeros, so strip them first.
    std::string_view x(a), y(b);
    while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
    while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
    // Comparing lengths and then digits avoids converting to an integer, so numbers of any length
    // work: "10" beats "9" by length.
    if (auto c = x.size() <=> y.size(); c != 0) return c;
    return x.compare(y) <=> 0;
  }
  // A numeric identifier ranks below one with a letter or dash.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // With equal leading identifiers the shorter list is lower: "alpha" comes before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  Version v;
  std::string_view core = text;
  // The "+" must be split off before looking for "-", because metadata may contain dashes: in
  // "1.0.0+a-b" the dash starts no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(core.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    v.build_text = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(core.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::strong_ordering precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its own pre-releases: "1.0.0-rc" is below "1.0.0".
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return compare_lists(a.pre, b.pre);
}

// Equal here does not mean identical text: "1.0.0+01" and "1.0.0+1" tie, since leading zeros are
// stripped when comparing.
std::strong_ordering full_order(const Version& a, const Version& b) {
  if (auto c = precedence(a, b); c != 0) return c;
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_lists(a.build, b.build);
}

}  // namespace vantu::semver
