/*
 * Checks the parsing of strict version text and two ways to compare the results. Parsing splits
 * the pre-release part at its dots and keeps the build metadata as one text. The plain precedence
 * leaves metadata out, while the full order uses it to break ties. A helper parses both sides and
 * picks the comparison, so the ordering tables hold plain text.
 */
#include "base/semver.hpp"

#include <gtest/gtest.h>

namespace vantu::semver {
namespace {

TEST(SemverTest, ParsesOnlyStrictVersions) {
  // Leading zeros are refused in the three numbers and in numeric pre-release parts, yet build
  // metadata may have them, as b.007 does. 18446744073709551616 is one past the largest 64-bit
  // value.
  const std::pair<const char*, bool> cases[] = {
      {"1.2.3", true},       {"0.0.0", true},          {"1.2.3-beta.1", true},
      {"1.2.3+b.007", true}, {"1.2.3-rc-1+x-y", true}, {"1.2.3-0.a", true},
      {"01.2.3", false},     {"1.02.3", false},        {"1.2.03", false},
      {"1.2.3-01", false},   {"1.2", false},           {"1.2.3.4", false},
      {"v1.2.3", false},     {"1.2.3-", false},        {"1.2.3+", false},
      {"1.2.3-a..b", false}, {"1.2.3+a+b", false},     {"1.2.3-é", false},
      {"", false},           {"nightly-7", false},     {"18446744073709551616.0.0", false},
      {" 1.2.3", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse(text).has_value(), ok) << text;
  auto v = parse("18446744073709551615.2.3-beta.10+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 18446744073709551615u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"beta", "10"}));
  EXPECT_EQ(v->build_text, "build.7");
}

// Both texts must be valid versions, because the parsed results are dereferenced whether or not
// the check above the return held.
std::strong_ordering order(const char* a, const char* b, bool full) {
  auto x = parse(a), y = parse(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  return full ? full_order(*x, *y) : precedence(*x, *y);
}

TEST(SemverTest, PrecedenceIgnoresBuildMetadataAndTheFullOrderRanksIt) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Each pair in both orders; the chain is the one the versioning rules list.
  const Case strictly_lower[] = {
      {"1.2.0", "1.10.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.2.0-beta.2", "1.2.0-beta.10"},
      {"0.9.9", "1.0.0"},
  };
  // Numbers compare by value, so 1.10.0 is above 1.2.0 although its text sorts lower. None of
  // these rows has build metadata, so both comparisons must agree.
  for (const auto& c : strictly_lower) {
    for (bool full : {false, true}) {
      EXPECT_EQ(order(c.lower, c.higher, full), std::strong_ordering::less) << c.lower << " " << c.higher;
      EXPECT_EQ(order(c.higher, c.lower, full), std::strong_ordering::greater) << c.lower << " " << c.higher;
    }
  }
  EXPECT_EQ(order("1.2.0+b1", "1.2.0+b2", false), std::strong_ordering::equal);
  EXPECT_EQ(order("1.2.0+b1", "1.2.0+b2", true), std::strong_ordering::less);
  EXPECT_EQ(order("1.2.0", "1.2.0+b1", true), std::strong_ordering::less) << "no metadata ranks lowest";
  EXPECT_EQ(order("1.2.0+2", "1.2.0+10", true), std::strong_ordering::less) << "numeric metadata numerically";
  // Numeric metadata has the same rank whatever its leading zeros, so different texts can be equal
  // even in the full order.
  EXPECT_EQ(order("1.2.0+007", "1.2.0+7", true), std::strong_ordering::equal);
  EXPECT_EQ(order("1.2.0-beta.1+z", "1.2.0+a", true), std::strong_ordering::less) << "pre-release first";
}

}  // namespace
}  // namespace vantu::semver
