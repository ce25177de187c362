/*
 * Checks that wrapping an error puts the newest context first in text() while message() gives the
 * outermost part alone, that Result and Status hold either success or an error, and that a kind
 * set once is still found after later wraps.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace vantu {
namespace {

TEST(ErrorTest, ChainTextJoinsCausesInOrder) {
  Error root("connection refused");
  Error mid = root.context("request failed");
  Error top = mid.context("could not check for updates");
  EXPECT_EQ(top.text(), "could not check for updates: request failed: connection refused");
  EXPECT_EQ(top.message(), "could not check for updates");
  EXPECT_EQ(Error("alone").text(), "alone");
}

TEST(ErrorTest, ResultCarriesValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error("nope");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad);
  // bad is moved from here, so nothing below reads it.
  EXPECT_EQ(std::move(bad).context("outer").error().text(), "outer: nope");
  Status s = Error("x");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(Status{}.ok());
}

TEST(ErrorTest, KindsSurviveWrappingAndCopies) {
  Error rejected = Error("refused").with_kind("rejected");
  // Two wraps show that the kind is not lost beyond the first level.
  Error wrapped = rejected.context("refresh").context("restore");
  EXPECT_TRUE(wrapped.is("rejected"));
  EXPECT_FALSE(wrapped.is("other"));
  EXPECT_FALSE(Error("refused").context("refresh").is("rejected")) << "the text alone marks nothing";
  Result<int> r = wrapped;
  EXPECT_TRUE(std::move(r).context("outer").error().is("rejected"));
}

}  // namespace
}  // namespace vantu
