// The console windows' link rules without a window: reading addresses the web's way, one origin, where a
// navigation or a new window goes, the window titles, the hand-off address and its activity.
#include <gtest/gtest.h>

#include "src/console/handoff.hpp"
#include "src/console/web_url.hpp"
#include "src/console/windows.hpp"

namespace vantu::testing {
namespace {

using windows::Navigation;
using windows::NewWindow;

// Parses an address that the test needs to be valid. On failure it records the error and returns
// an empty Url, because reading a failed result would be wrong and an ASSERT cannot leave a
// function that returns a value.
weburl::Url url(std::string_view text) {
  auto parsed = weburl::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().text();
  return parsed ? *parsed : weburl::Url{};
}

// Web schemes such as http and ftp get their host lowercased, their default port dropped, an empty
// path written as "/" and backslashes read as slashes. The vantu scheme keeps its host as written,
// though "." segments are still removed from its path. Spaces around an address are trimmed, while
// one inside the path becomes %20.
TEST(WebUrlTest, AddressesAreReadAndWrittenTheWebsWay) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://Example.COM", "https://example.com/"},
      {"http://a.example:80/x/../y?q=1#f", "http://a.example/y?q=1#f"},
      {"https://a.example:443", "https://a.example/"},
      {"https://a.example:8443/", "https://a.example:8443/"},
      {"ftp://files.example:21/a", "ftp://files.example/a"},
      {"  http://a.example/a b\t\n", "http://a.example/a%20b"},
      {"http:\\\\a.example\\x\\y", "http://a.example/x/y"},
      {"http://a.example/\xED\x95\x9C?\xEA\xB8\x80", "http://a.example/%ED%95%9C?%EA%B8%80"},
      {"vantu://LocalHost/__vantu/./offline", "vantu://LocalHost/__vantu/offline"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"about:blank", "about:blank"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url(in).href(), out) << in;

  const std::pair<const char*, const char*> errors[] = {
      {"/path", "relative URL without a base"},
      {"example.com/x", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://a.example:99999/", "invalid port number"},
      {"https://a.example:8x/", "invalid port number"},
      {"https://a b.example/", "invalid domain character"},
  };
  for (const auto& [in, text] : errors) {
    auto parsed = weburl::parse(in);
    ASSERT_FALSE(parsed) << in;
    EXPECT_EQ(parsed.error().text(), text) << in;
  }
}

// Ports are compared after the scheme's default is filled in, so http with :80 equals http without
// a port. The vantu scheme has no default, and there :80 makes a difference. Path, query, fragment
// and user name do not count, and an address that cannot be read matches nothing, not even itself.
TEST(SameOriginTest, SchemeHostAndEffectivePort) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"http://localhost:80/a", "http://localhost/b?c#d", true},
      {"https://a.example:443", "https://a.example/x", true},
      {"ws://a.example:80", "ws://a.example", true},
      {"wss://a.example:443", "wss://a.example", true},
      {"ftp://a.example:21/", "ftp://a.example/", true},
      {"http://user:pw@A.example/", "http://a.example/", true},
      {"http://localhost:3300/", "http://127.0.0.1:3300/", false},
      {"http://a.example/", "https://a.example/", false},
      {"http://a.example:8080/", "http://a.example/", false},
      // The "vantu" host is opaque: compared as written.
      {"vantu://localhost/a", "vantu://localhost/b", true},
      {"vantu://LocalHost/a", "vantu://localhost/a", false},
      {"vantu://localhost:80/", "vantu://localhost/", false},
      {"about:blank", "about:srcdoc", true},
      {"not a url", "not a url", false},
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(windows::same_origin(a, b), same) << a << " / " << b;
}

TEST(NavigationRuleTest, TheFirstMatchingRuleDecides) {
  // A development console on localhost:3300 and the identity server on its own port.
  const windows::ConsolePolicy dev{url("http://localhost:3300/home"), url("http://127.0.0.1:8180")};
  const windows::ConsolePolicy installed{url("vantu://localhost/home"), url("https://id.vantu.test/")};
  // No identity server is set here, so an address that looks like one goes to the browser like any
  // other site.
  const windows::ConsolePolicy plain_http{url("http://localhost/home"), std::nullopt};
  struct Case {
    const char* what;
    // A reference to one of the policies above, which therefore have to outlive the table.
    const windows::ConsolePolicy& policy;
    const char* target;
    Navigation expected;
  };
  const Case cases[] = {
      {"another path of the console", dev, "http://localhost:3300/agents/7?tab=files", Navigation::Allow},
      {"the same port on 127.0.0.1 is another origin", dev, "http://127.0.0.1:3300/agents/7", Navigation::External},
      {":80 is the same as no port", plain_http, "http://localhost:80/tasks", Navigation::Allow},
      {"about:blank", dev, "about:blank", Navigation::Allow},
      {"the connection page from a development console", dev, "vantu://localhost/__vantu/offline?cause=console",
       Navigation::Allow},
      {"another vantu link", dev, "vantu://localhost/home", Navigation::DeepLink},
      {"a vantu link of another host", installed, "vantu://agents/42", Navigation::DeepLink},
      {"the installed console's own page", installed, "vantu://localhost/agents/42", Navigation::Allow},
      {"the identity server's login page", dev,
       "http://127.0.0.1:8180/realms/vantu/protocol/openid-connect/auth?client_id=x", Navigation::SignedOut},
      {"the identity server on another port is someone else", dev, "http://127.0.0.1:8181/", Navigation::External},
      {"without an identity server nothing is one", plain_http, "https://id.vantu.test/realms", Navigation::External},
      {"a web site", installed, "https://news.example/story", Navigation::External},
      {"mail", installed, "mailto:help@vantu.example", Navigation::External},
  };
  for (const Case& c : cases) EXPECT_EQ(windows::decide_navigation(c.policy, url(c.target)), c.expected) << c.what;

  // New windows follow a shorter rule: the identity server's origin gives SignedOut and the other
  // addresses tried here go outside, including the console's own origin, which a navigation would
  // allow.
  EXPECT_EQ(windows::decide_new_window(dev, url("http://127.0.0.1:8180/realms/vantu/x")), NewWindow::SignedOut);
  EXPECT_EQ(windows::decide_new_window(dev, url("http://localhost:3300/agents")), NewWindow::External)
      << "a popup of the console itself opens in the browser too";
  EXPECT_EQ(windows::decide_new_window(plain_http, url("https://id.vantu.test/")), NewWindow::External);
}

TEST(WindowTitleTest, PageTitleElseRecentTaskElseProduct) {
  const std::string sixty(60, 'x');
  // Each of these characters takes three bytes in UTF-8, so the 60 that remain after shortening
  // are the first 180 bytes. A cut counted in bytes would keep just 20 of them.
  const std::string korean61 = [] {
    std::string s;
    for (int i = 0; i < 61; ++i) s += "가";
    return s;
  }();
  // Task paths are compared without query or trailing slash: "/tasks/42/" finds the entry
  // "/tasks/42?tab=log". The last two entries match the same path on purpose. The blank one comes
  // first and ends the search, so the title falls back to the product name and the later entry is
  // not used.
  const std::vector<tray::RecentTask> tasks = {
      {"  보고서\n  정리  ", "/tasks/42?tab=log", true},
      {"다른 작업", "/tasks/7", false},
      {" \t ", "/tasks/blank", false},
      {"가려진 작업", "/tasks/blank/", false},
  };
  struct Case {
    const char* what;
    std::optional<std::string> page;
    const char* path;
    std::string expected;
  };
  // A page title that is blank, or only the product name with or without a dash and more text,
  // says nothing about the page, so the recent task's title is preferred. Line breaks and runs of
  // spaces in a task title shrink to one space.
  const Case cases[] = {
      {"a page title, trimmed", "  작업 목록 ", "/tasks/42", "작업 목록"},
      {"the product name alone", "vantu", "/tasks/42", "보고서 정리"},
      {"the product with a dash", "vantu - 홈", "/tasks/7", "다른 작업"},
      {"the product with an em dash", "vantu — 홈", "/nowhere", "vantu"},
      {"blank", "   ", "/tasks/7", "다른 작업"},
      {"no page title yet", std::nullopt, "/tasks/42/", "보고서 정리"},
      {"60 characters stay", sixty, "/", sixty},
      {"61 become 60 and an ellipsis", sixty + "y", "/", sixty + "…"},
      {"characters, not bytes", korean61, "/", korean61.substr(0, 180) + "…"},
      {"a blank task title stops the search", std::nullopt, "/tasks/blank", "vantu"},
      {"no path", std::nullopt, "", "vantu"},
  };
  for (const Case& c : cases) EXPECT_EQ(windows::choose_window_title(c.page, c.path, tasks), c.expected) << c.what;
}

// The result joins the platform's origin, port included, with the window's path and query. The
// platform's own "/api?x=1" and the window's "#top" are dropped. An http platform, localhost, an
// unreadable platform address or a window on about:blank gives no address.
TEST(HandoffUrlTest, OnlyOnAnHttpsPlatformThatIsNotLocal) {
  struct Case {
    const char* platform;
    const char* window;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://app.vantu.test/api?x=1", "vantu://localhost/tasks/42?tab=log#top",
       "https://app.vantu.test/tasks/42?tab=log"},
      {"https://app.vantu.test:8443", "http://localhost:3300/agents/7", "https://app.vantu.test:8443/agents/7"},
      {"http://app.vantu.test", "vantu://localhost/tasks/42", std::nullopt},
      {"https://localhost", "vantu://localhost/tasks/42", std::nullopt},
      {"not a url", "vantu://localhost/tasks/42", std::nullopt},
      {"https://app.vantu.test", "about:blank", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(windows::handoff_url(c.platform, c.window), c.expected) << c.window;
}

// What the sink was told, in order.
class RecordingSink final : public platform::HandoffSink {
 public:
  // Returns the number it has just logged and then moves on, so activities are numbered 1, 2, 3 in
  // the order of creation and a later call can be traced to the create it belongs to.
  Activity create(std::string_view url, std::string_view title) override {
    calls.push_back("create " + std::to_string(next) + " " + std::string(url) + " " + std::string(title));
    return next++;
  }
  void set_title(Activity a, std::string_view title) override {
    calls.push_back("title " + std::to_string(a) + " " + std::string(title));
  }
  void become_current(Activity a) override { calls.push_back("current " + std::to_string(a)); }
  void invalidate(Activity a) override { calls.push_back("invalidate " + std::to_string(a)); }
  std::vector<std::string> calls;
  // Number of the next activity. It is not reset between steps, so a reused activity and a new one
  // can be told apart.
  Activity next = 1;
};

// The steps build on one another. The same address keeps activity 1 and only renames it. A new
// address creates 2 and makes it current before 1 is invalidated. An unreadable address causes no
// calls and leaves 2 in place, which is why the following step, without an address, still has 2 to
// invalidate. Returning to the second address then creates 3, since an invalidated activity is not
// revived.
TEST(HandoffTest, OneActivityPerAddress) {
  struct Step {
    std::string title;
    std::optional<std::string> address;
    std::vector<std::string> calls;
  };
  const std::string a = "https://app.vantu.test/tasks/1";
  const std::string b = "https://app.vantu.test/tasks/2";
  const std::vector<Step> steps = {
      {"하나", a, {"create 1 " + a + " 하나", "current 1"}},
      {"하나 (2)", a, {"title 1 하나 (2)", "current 1"}},
      {"둘", b, {"create 2 " + b + " 둘", "current 2", "invalidate 1"}},
      {"no URL", "not a url", {}},
      {"none", std::nullopt, {"invalidate 2"}},
      {"none again", std::nullopt, {}},
      {"back", b, {"create 3 " + b + " back", "current 3"}},
  };
  handoff::Handoff state;
  RecordingSink sink;
  for (const Step& step : steps) {
    // Clears only the record of calls; state and the activity counter carry over, as the next step
    // depends on them.
    sink.calls.clear();
    handoff::publish(state, sink, step.title, step.address);
    EXPECT_EQ(sink.calls, step.calls) << step.title;
  }
}

}  // namespace
}  // namespace vantu::testing
