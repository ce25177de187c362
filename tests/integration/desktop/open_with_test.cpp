// Files the application is started with, as a file manager's "Open With" starts it, reach the launcher once the
// application stands; its links and other arguments do not count as files.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

TEST(OpenWithTest, FilesOfTheFirstLaunchAreHandedOver) {
  StartupApp app("vantu_desktop=debug");
  const fs::path file = app.home.path() / "notes one.txt";
  std::ofstream(file) << "n";
  ASSERT_TRUE(app.start({"vantu", file.string(), "vantu://agents/1", "--unknown", "file://elsewhere/x"}).ok())
      << app.log();
  app.settle();
  EXPECT_TRUE(app.logged("opened with files count=2")) << app.log();
  EXPECT_TRUE(app.logged("received via service files=")) << app.log();
}

TEST(OpenWithTest, ALaunchWithoutFilesHandsNothingOver) {
  StartupApp plain("vantu_desktop=debug");
  ASSERT_TRUE(plain.start({"vantu", "vantu://agents/1"}).ok()) << plain.log();
  plain.settle();
  EXPECT_FALSE(plain.logged("received via service")) << plain.log();
}

}  // namespace
}  // namespace vantu::testing
