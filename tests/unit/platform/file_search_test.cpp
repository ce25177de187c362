// The Linux file search with terms that look like options: the folder walk and the desktop's file index (a
// stand-in script here) take them as words to look for, never as options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_search.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs one search to its end and returns the sorted paths, so both ways of searching can be
// compared with fixed lists. The deadline is taken once and bounds the whole drain, not each path,
// and the run is stopped before the results are used. The test below drives it first over a real
// folder walked by find, then over a script that records the arguments it was given.
std::vector<std::string> everything(FileSearch& search, const std::string& term, const fs::path& home) {
  auto run = search.start(term, home);
  // EXPECT and an early return, since ASSERT works only in functions that return void.
  EXPECT_TRUE(run) << (run ? "" : run.error().text());
  std::vector<std::string> out;
  if (!run) return out;
  const auto until = FileSearch::Clock::now() + 20s;
  while (auto path = (*run)->next(until)) out.push_back(*path);
  (*run)->stop();
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FileSearchTest, TermsThatLookLikeOptionsAreSearchedFor) {
  vantu::testing::TempDir tmp("vantu-search");
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  for (const char* name : {"notes--help.txt", "a-delete-b.txt", "x-name.txt", "plain.txt"})
    vantu::testing::write_file(home / name, "x");

  struct Case {
    const char* term;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"--help", {(home / "notes--help.txt").string()}},
      {"-delete", {(home / "a-delete-b.txt").string()}},
      {"-name", {(home / "x-name.txt").string()}},
      {"-exec", {}},
  };
  auto walk = linux_file_search({.tracker = "", .find = "find"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(everything(*walk, c.term, home), c.found);
  }
  // Taken as an expression by find, "-delete" would have removed files under home, this one
  // included.
  EXPECT_TRUE(fs::exists(home / "plain.txt")) << "no term acted on the files";

  // The index is asked with the term after "--".
  const fs::path said = tmp.path() / "said";
  const fs::path tracker = tmp.path() / "tracker3";
  vantu::testing::write_file(tracker, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + said.string() + "'\necho 'file://" +
                                          (home / "plain.txt").string() + "'\n");
  fs::permissions(tracker, fs::perms(0755));
  auto index = linux_file_search({.tracker = tracker.string(), .find = "find"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("index, ") + c.term);
    // The index's answer comes back as a plain path and is not matched against the term again.
    EXPECT_EQ(everything(*index, c.term, home), std::vector<std::string>{(home / "plain.txt").string()});
    EXPECT_EQ(vantu::testing::read_file(said), std::string("search\n--files\n--\n") + c.term + "\n");
  }
}

}  // namespace
}  // namespace vantu::platform
