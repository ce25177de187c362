/*
 * Exercises the login entry that starts the application, against a temporary configuration folder.
 * The fixture points XDG_CONFIG_HOME there before a test body builds its LaunchAtLogin, which
 * derives the entry's path from it. The tests then write that path through enable or by hand, and
 * read the state back through is_enabled. A separate table checks how one argument is escaped for
 * the Exec line.
 */
#include "framework/plugins/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { vantu::testing::ScopedEnv::set("XDG_CONFIG_HOME", (home_ / "config").c_str()); }
  // Members initialise in this order, so home_ has to stay below tmp_, whose path it copies.
  vantu::testing::ScopedEnv env_{"XDG_CONFIG_HOME"};
  vantu::testing::TempDir tmp_{"vantu-autostart"};
  fs::path home_ = tmp_.path();
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  LaunchAtLogin login({.app_name = "vantu", .executable = "/opt/vantu dir/bin/vantu", .args = {}, .entry = {}});
  EXPECT_EQ(login.entry(), home_ / "config" / "autostart" / "io.vantu.desktop.desktop");
  ASSERT_TRUE(login.is_enabled().ok());
  EXPECT_FALSE(*login.is_enabled());

  // The test makes no config or autostart folder itself, so enable also has to cope with missing
  // parents.
  ASSERT_TRUE(login.enable().ok());
  EXPECT_TRUE(*login.is_enabled());
  std::ifstream in(login.entry());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=vantu\n"), std::string::npos);
  // The space in the path is what forces the quotes here.
  EXPECT_NE(text.find("Exec=\"/opt/vantu dir/bin/vantu\"\n"), std::string::npos);

  ASSERT_TRUE(login.enable().ok());  // again: still one entry
  ASSERT_TRUE(login.disable().ok());
  EXPECT_FALSE(*login.is_enabled());
  EXPECT_TRUE(login.disable().ok());  // nothing to remove is fine
}

TEST_F(AutostartTest, HiddenOrSwitchedOffEntryCountsAsDisabled) {
  LaunchAtLogin login({.app_name = "vantu", .executable = "/usr/bin/vantu", .args = {}, .entry = {}});
  fs::create_directories(login.entry().parent_path());
  for (const char* body : {"[Desktop Entry]\nExec=vantu\nHidden=true\n",
                           "[Desktop Entry]\nExec=vantu\nX-GNOME-Autostart-enabled=false\n"}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // is_enabled reads it.
    std::ofstream(login.entry()) << body;
    EXPECT_FALSE(*login.is_enabled()) << body;
  }
  // Hidden=true sits in a later group here and must not count, so the reader has to respect group
  // headings instead of searching the whole text.
  std::ofstream(login.entry()) << "[Desktop Entry]\nExec=vantu\n[Desktop Action x]\nHidden=true\n";
  EXPECT_TRUE(*login.is_enabled());
}

TEST_F(AutostartTest, AnEntryThatIsNoFileIsAnErrorWithoutBlockingOrGrowing) {
  LaunchAtLogin login({.app_name = "vantu", .executable = "/usr/bin/vantu", .args = {}, .entry = {}});
  fs::create_directories(login.entry().parent_path());
  struct Kind {
    const char* name;
    void (*make)(const fs::path&);
  };
  // Opening a pipe for reading can block until a writer comes, and /dev/zero never reaches an end.
  // A plain open and read to the end would hang on the first and grow without limit on the second.
  const Kind kinds[] = {
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Both makers fail on a name already in use, so the previous kind goes first. For the link
    // this removes the link itself, not its target.
    fs::remove_all(login.entry());
    kind.make(login.entry());
    EXPECT_FALSE(login.is_enabled().ok());
  }
}

TEST(DesktopExecArgTest, QuotesAndEscapesAsTheFormatRequires) {
  struct Case {
    const char* arg;
    const char* exec;
  };
  // Two layers of escaping add up: quoting puts one backslash before the dollar sign, then the
  // desktop file's string escaping doubles it, so $HOME ends with two. A percent sign is doubled
  // without quotes, and an empty argument becomes a pair of quotes so that it is not lost.
  for (auto [arg, exec] : std::initializer_list<Case>{{"/usr/bin/vantu", "/usr/bin/vantu"},
                                                      {"/a b/vantu", "\"/a b/vantu\""},
                                                      {"100%", "100%%"},
                                                      {"$HOME", "\"\\\\$HOME\""},
                                                      {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
                                                      {"", "\"\""}}) {
    EXPECT_EQ(desktop_exec_arg(arg), exec) << arg;
  }
}

}  // namespace
}  // namespace vantu::framework::plugins
