// The desktop opener with an xdg-open of the test's own first on PATH.
#include "platform/linux/opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

using namespace std::chrono_literals;

TEST(OpenerTest, BrowserNamesItsCommandsAsXdgUtilsReadsIt) {
  const std::string url = "https://id.example/a b?x=%s";
  using Commands = std::vector<std::vector<std::string>>;
  struct Case {
    std::string_view browser;
    Commands commands;
  };
  for (const Case& c : {
           Case{"a:b %s", {{"a", url}, {"b", url}}},
           Case{"", {}},
           Case{":: : ", {}},
           Case{"vantu-devservice --browse", {{"vantu-devservice", "--browse", url}}},
           Case{"  open-it  --url=%s --new:", {{"open-it", "--url=" + url, "--new"}}},
           Case{"show %s 100%%", {{"show", url, "100%"}}},
       }) {
    EXPECT_EQ(browser_commands(c.browser, url), c.commands) << c.browser;
  }
}

TEST(OpenerTest, XdgOpenGetsTheUrlAsItsOneArgumentAndItsExitDecides) {
  testing::TempDir bin("vantu-opener");
  testing::ScopedEnv env{"PATH", "OPENER_EXIT", "BROWSER"};
  testing::ScopedEnv::set("BROWSER", nullptr);
  // Writes each argument on a line of its own, then exits as told (or keeps running).
  testing::write_file(bin.path() / "xdg-open",
                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                      "[ \"$OPENER_EXIT\" = hang ] && exec sleep 5\nexit \"$OPENER_EXIT\"\n");
  ::chmod((bin.path() / "xdg-open").c_str(), 0755);
  testing::ScopedEnv::set("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str());

  // Patient enough that a loaded machine still sees the exit.
  XdgOpener opener(10s);
  const std::string url = "https://id.example/auth?a=1&b=$(touch x); c";
  testing::ScopedEnv::set("OPENER_EXIT", "0");
  ASSERT_TRUE(opener.open(url).ok());
  EXPECT_EQ(testing::read_file(bin.path() / "args"), url + "\n") << "one argument, no shell";

  testing::ScopedEnv::set("OPENER_EXIT", "4");
  auto failed = opener.open(url);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "xdg-open exited with status 4");

  // A handler still in the foreground counts as opened once the report limit passes.
  testing::ScopedEnv::set("OPENER_EXIT", "hang");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(XdgOpener(500ms).open(url).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  testing::ScopedEnv::set("PATH", bin.path().c_str());
  std::filesystem::remove(bin.path() / "xdg-open");
  auto missing = opener.open(url);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().text().starts_with("xdg-open could not be started")) << missing.error().text();
}

// The browsers in $BROWSER come first, in order; one that cannot start or fails hands over to the next, and
// xdg-open is the last resort.
TEST(OpenerTest, TheBrowsersInBrowserComeBeforeXdgOpen) {
  testing::TempDir bin("vantu-opener");
  testing::ScopedEnv env{"PATH", "BROWSER"};
  // Each records its name and arguments in "opened" and exits as its name says.
  const std::string script =
      "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> "
      "\"${0%/*}/opened\"\ncase \"$0\" in *failing*) exit 3;; esac\n";
  for (const char* name : {"xdg-open", "browser-a", "failing-browser"}) {
    testing::write_file(bin.path() / name, script);
    ::chmod((bin.path() / name).c_str(), 0755);
  }
  testing::ScopedEnv::set("PATH", bin.path().c_str());
  const std::string url = "http://127.0.0.1:9/sign-in?state=a b";
  struct Case {
    const char* browser;
    std::string opened;
  };
  for (const Case& c : {
           Case{"missing-program:browser-a --new %s", "browser-a [--new] [" + url + "]\n"},
           Case{"failing-browser:browser-a", "failing-browser [" + url + "]\nbrowser-a [" + url + "]\n"},
           Case{"missing-program", "xdg-open [" + url + "]\n"},
           Case{"", "xdg-open [" + url + "]\n"},
       }) {
    std::filesystem::remove(bin.path() / "opened");
    testing::ScopedEnv::set("BROWSER", c.browser);
    EXPECT_TRUE(XdgOpener(10s).open(url).ok()) << c.browser;
    EXPECT_EQ(testing::read_file(bin.path() / "opened"), c.opened) << c.browser;
  }
}

}  // namespace
}  // namespace vantu::platform
