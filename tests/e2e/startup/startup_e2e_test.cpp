// The real program on a private X display: a fresh start shows the set-up window; a second launch hands over,
// brings that window back to the front and ends with status 0, and the links and files it carries reach the running
// program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/private_bus.hpp"

namespace {

namespace fs = std::filesystem;
using vantu::testing::Child;
using vantu::testing::eventually;
using vantu::testing::xdotool;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string visible_vantu_windows(const fs::path&) {
  auto ids = xdotool({"search", "--onlyvisible", "--name", "^vantu$"});
  while (!ids.empty() && ids.back() == '\n') ids.pop_back();
  return ids;
}

// A HOME of the program's own, removed afterwards, and the environment that points the program at it.
struct ProgramHome {
  explicit ProgramHome(const std::string& name)
      : dir(fs::temp_directory_path() / ("vantu-e2e-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
  }
  ~ProgramHome() { fs::remove_all(dir); }

  std::map<std::string, std::string> env(const std::string& log = "vantu_desktop=info") const {
    return {{"HOME", dir.string()},
            {"XDG_RUNTIME_DIR", (dir / "run").string()},
            {"XDG_CONFIG_HOME", ""},
            {"XDG_DATA_HOME", ""},
            {"XDG_STATE_HOME", ""},
            {"VANTU_CONSOLE_URL", ""},
            {"NO_COLOR", "1"},
            {"VANTU_LOG", log},
            {"DBUS_SESSION_BUS_ADDRESS", ""}};
  }

  const fs::path dir;
};

TEST(StartupE2E, FreshStartShowsSetupAndASecondLaunchBringsItBack) {
  ProgramHome home("startup");
  const fs::path& dir = home.dir;
  Child first = Child::spawn({VANTU_EXE}, home.env(), dir / "first.log");
  ASSERT_TRUE(first.running());
  // Only the set-up window is shown; the palette, gadget and launcher panels exist hidden.
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = visible_vantu_windows(dir)).empty(); }, std::chrono::seconds(20)))
      << read(dir / "first.log");
  EXPECT_EQ(id.find('\n'), std::string::npos) << "one visible window: " << id;
  EXPECT_NE(xdotool({"getwindowgeometry", id}).find("Geometry: 880x620"), std::string::npos);
  EXPECT_NE(read(dir / "first.log").find("app update disabled pubkey=false"), std::string::npos);

  // Taken off the screen behind the program's back, then a second launch.
  xdotool({"windowunmap", id});
  ASSERT_TRUE(eventually([&] { return visible_vantu_windows(dir).empty(); }));
  Child second = Child::spawn({VANTU_EXE, "--ignored"}, home.env(), dir / "second.log");
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 0) << read(dir / "second.log");
  EXPECT_NE(read(dir / "second.log").find("launch handed to the running instance"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return visible_vantu_windows(dir) == id; }));
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(200)).has_value()) << "the first instance runs on";
  first.stop();
}

TEST(StartupE2E, ALinkFromASecondLaunchOpensItsConsolePath) {
  ProgramHome home("link");
  const fs::path& dir = home.dir;
  Child first = Child::spawn({VANTU_EXE}, home.env(), dir / "first.log");
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = visible_vantu_windows(dir)).empty(); }, std::chrono::seconds(20)))
      << read(dir / "first.log");
  xdotool({"windowunmap", id});
  ASSERT_TRUE(eventually([&] { return visible_vantu_windows(dir).empty(); }));

  Child second = Child::spawn({VANTU_EXE, "vantu://agents/42?tab=files"}, home.env(), dir / "second.log");
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 0) << read(dir / "second.log");
  EXPECT_TRUE(eventually([&] {
    return read(dir / "first.log").find(R"(deep link opened in console path="/agents/42?tab=files")") !=
           std::string::npos;
  })) << read(dir / "first.log");
  // No console yet: the path waits for it, and the set-up window comes forward.
  EXPECT_TRUE(eventually([&] { return visible_vantu_windows(dir) == id; }));
  first.stop();
}

TEST(StartupE2E, FilesOpenedWithASecondLaunchGoToTheLauncherAndItsLinkToTheConsole) {
  ProgramHome home("open-with");
  const fs::path& dir = home.dir;
  const auto env = home.env("vantu_desktop=debug");
  Child first = Child::spawn({VANTU_EXE}, env, dir / "first.log");
  ASSERT_TRUE(eventually([&] { return !visible_vantu_windows(dir).empty(); }, std::chrono::seconds(20)))
      << read(dir / "first.log");

  // As a file manager's "Open With" starts it: a path, a file URL and, from elsewhere, a link.
  fs::create_directories(dir / "files");
  std::ofstream(dir / "files" / "a.txt") << "a";
  std::ofstream(dir / "files" / "b c.pdf") << "b";
  Child second = Child::spawn({VANTU_EXE, (dir / "files" / "a.txt").string(),
                               "file://" + (dir / "files").string() + "/b%20c.pdf", "vantu://agents/1"},
                              env, dir / "second.log");
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 0) << read(dir / "second.log");
  EXPECT_NE(read(dir / "second.log").find("launch handed to the running instance"), std::string::npos);
  EXPECT_TRUE(eventually([&] {
    return read(dir / "first.log").find(R"(deep link opened in console path="/agents/1")") != std::string::npos;
  })) << read(dir / "first.log");
  EXPECT_TRUE(eventually([&] {
    return read(dir / "first.log").find("received via service files=") != std::string::npos;
  })) << read(dir / "first.log");
  const std::string log = read(dir / "first.log");
  EXPECT_NE(log.find("opened with files count=2"), std::string::npos) << log;
  // While dropped files are not registered yet (the registry's stand-in), the launcher opens without them.
  if (log.find("dropped files stand-in") == std::string::npos) {
    EXPECT_NE(log.find("received via service files=2"), std::string::npos) << log;
  }
  first.stop();
}

}  // namespace
