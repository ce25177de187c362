/*
 * Checks how a reference is resolved against a base URL, with one table of bases, references and
 * expected outcomes run through resolve. Success and failure share a column, since the result is
 * compared as the URL or as the error's text.
 */
#include "src/config/url.hpp"

#include <gtest/gtest.h>

namespace vantu::config {
namespace {

TEST(UrlTest, ResolvesReferencesAsTheWebDoes) {
  struct Case {
    const char* base;
    const char* reference;
    const char* want;  // the URL, or the error text
  };
  // In "/a\b%zz#x#y" the backslash becomes %5C, the "%" without two hex digits becomes %25, the
  // first "#" opens the fragment and the second is escaped to %23. "%2F" is already a valid escape
  // and stays as it is.
  const Case cases[] = {
      {"vantu://localhost", "/home", "vantu://localhost/home"},
      {"http://localhost:3300", "/agents/42?tab=files#top", "http://localhost:3300/agents/42?tab=files#top"},
      {"http://localhost:3300/app/", "home", "http://localhost:3300/app/home"},
      {"http://localhost:3300/app/", "/a/../b/./c", "http://localhost:3300/b/c"},
      // What a URL cannot hold is escaped, so it stays in the path.
      {"vantu://localhost", "/search?q=한 글", "vantu://localhost/search?q=%ED%95%9C%20%EA%B8%80"},
      {"vantu://localhost", "/a\\b%zz#x#y", "vantu://localhost/a%5Cb%25zz#x%23y"},
      {"vantu://localhost", "/a%2Fb", "vantu://localhost/a%2Fb"},
      {"http://localhost:3300", "?q=1", "http://localhost:3300/?q=1"},
      {"http://localhost:3300/x/y?a", "", "http://localhost:3300/x/y?a"},
      {"vantu://localhost", "https://elsewhere.example/./a", "https://elsewhere.example/a"},
      {"not a url", "/home", "relative URL without a base"},
      {"http://", "/home", "empty host"},
      {"http://localhost:65536", "/home", "invalid port number"},
      {"http://exa mple", "/home", "invalid URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    auto r = resolve(c.base, c.reference);
    EXPECT_EQ(r ? *r : r.error().text(), c.want);
  }
}

}  // namespace
}  // namespace vantu::config
