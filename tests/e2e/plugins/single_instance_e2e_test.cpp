/*
 * Starts a probe program twice with one shared environment and checks in its record file that the
 * second start passed its link and arguments to the first. The first must have recorded "ready"
 * before the second starts, and both must have ended before the record is compared, so its lines
 * have one fixed order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/private_bus.hpp"

namespace {

namespace fs = std::filesystem;
using vantu::testing::Child;
using vantu::testing::eventually;

// A file that does not exist yet gives no lines, so the test can poll for the record before the
// probe has created it.
std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(SingleInstanceE2E, SecondLaunchHandsOverAndItsLinkReachesTheListener) {
  const fs::path dir = fs::temp_directory_path() / ("vantu-e2e-si-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path record = dir / "record";
  const std::map<std::string, std::string> env = {{"VANTU_PROBE_DIR", (dir / "instance").string()},
                                                  {"VANTU_PROBE_RECORD", record.string()}};
  Child first = Child::spawn({INSTANCE_PROBE, "vantu://first"}, env);
  ASSERT_TRUE(first.running());
  ASSERT_TRUE(eventually([&] {
    auto l = lines(record);
    return std::find(l.begin(), l.end(), "ready") != l.end();
  }));

  Child second = Child::spawn({INSTANCE_PROBE, "vantu://x", "--hello"}, env);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(first.wait(), 0);  // the probe ends after its first hand-off
  EXPECT_EQ(lines(record), (std::vector<std::string>{"launch vantu://first", "ready", "link vantu://x",
                                                     "second --hello cwd=" + fs::current_path().string()}));
  fs::remove_all(dir);
}

}  // namespace
