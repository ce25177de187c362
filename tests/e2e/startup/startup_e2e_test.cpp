// The real program on a private X display: a fresh start shows the set-up window; a second launch hands over,
// brings that window back to the front and ends with status 0.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/private_bus.hpp"

namespace {

namespace fs = std::filesystem;
using vantu::testing::Child;
using vantu::testing::eventually;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs xdotool with the arguments and answers its standard output.
std::string xdotool(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const fs::path out = dir / "xdotool.out";
  Child c = Child::spawn(args, {}, out);
  c.wait();
  return read(out);
}

std::string visible_vantu_windows(const fs::path& dir) {
  auto ids = xdotool(dir, {"search", "--onlyvisible", "--name", "^vantu$"});
  while (!ids.empty() && ids.back() == '\n') ids.pop_back();
  return ids;
}

TEST(StartupE2E, FreshStartShowsSetupAndASecondLaunchBringsItBack) {
  const fs::path home = fs::temp_directory_path() / ("vantu-e2e-startup-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  const std::map<std::string, std::string> env = {
      {"HOME", home.string()},         {"XDG_RUNTIME_DIR", (home / "run").string()},
      {"XDG_CONFIG_HOME", ""},         {"XDG_DATA_HOME", ""},
      {"XDG_STATE_HOME", ""},          {"VANTU_CONSOLE_URL", ""},
      {"NO_COLOR", "1"},               {"VANTU_LOG", "vantu_desktop=info"},
      {"DBUS_SESSION_BUS_ADDRESS", ""}};

  Child first = Child::spawn({VANTU_EXE}, env, home / "first.log");
  ASSERT_TRUE(first.running());
  // Only the set-up window is shown; the palette, gadget and launcher panels exist hidden.
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = visible_vantu_windows(home)).empty(); }, std::chrono::seconds(20)))
      << read(home / "first.log");
  EXPECT_EQ(id.find('\n'), std::string::npos) << "one visible window: " << id;
  EXPECT_NE(xdotool(home, {"getwindowgeometry", id}).find("Geometry: 880x620"), std::string::npos);
  EXPECT_NE(read(home / "first.log").find("app update disabled pubkey=false"), std::string::npos);

  // Taken off the screen behind the program's back, then a second launch.
  xdotool(home, {"windowunmap", id});
  ASSERT_TRUE(eventually([&] { return visible_vantu_windows(home).empty(); }));
  Child second = Child::spawn({VANTU_EXE, "--ignored"}, env, home / "second.log");
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 0) << read(home / "second.log");
  EXPECT_NE(read(home / "second.log").find("launch handed to the running instance"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return visible_vantu_windows(home) == id; }));
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(200)).has_value()) << "the first instance runs on";
  first.stop();
  fs::remove_all(home);
}

}  // namespace
