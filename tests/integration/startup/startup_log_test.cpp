// The built program, started in an empty HOME with no XDG variables and no display, writes its start record to
// the terminal and to the day's log file under ~/.local/state before it tries to build the application, so the
// record is there even though the build then fails (status 101).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Each test hands run_vantu an empty temporary home; it spawns the program there with standard
// output sent into a pipe and returns the text with the raw wait status. failed_to_build must hold
// before any log text is judged, since it shows the run got past logging and ended as expected.
// strip_colour and first_line then cut the output down to one record for kStartLine. If the
// program cannot be spawned, status stays -1, which does not count as a normal exit, so that check
// fails.
struct Outcome {
  int status = -1;
  std::string out;
};

Outcome run_vantu(const fs::path& home) {
  std::string home_var = "HOME=" + home.string();
  // A runtime folder of its own: with the shared one, a vantu running on this machine would take the launch.
  const fs::path runtime = home / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::string runtime_var = "XDG_RUNTIME_DIR=" + runtime.string();
  // This is the whole environment of the child: NO_COLOR, DISPLAY and the other XDG variables are
  // absent whatever the machine running the test has set. The entries point into the two strings,
  // which must outlive the spawn.
  std::vector<char*> env = {home_var.data(), runtime_var.data(), nullptr};
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  char exe[] = VANTU_EXE;
  char* argv[] = {exe, nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, exe, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fd[1]);
  Outcome run;
  // The output is read to its end before waiting, or a child that fills the pipe would block while
  // we wait for it. The end comes only because our own copy of the write end is already closed.
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipe_fd[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
    ::waitpid(pid, &run.status, 0);
  }
  ::close(pipe_fd[0]);
  return run;
}

std::string utc_date() {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The newline is kept because kStartLine requires it, so a record cut off before its end does not
// match.
std::string first_line(const std::string& s) {
  auto nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl + 1);
}

bool failed_to_build(const Outcome& run) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 101 &&
         run.out.find("failed to build vantu") != std::string::npos;
}

std::string strip_colour(const std::string& s) { return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), ""); }

// INFO is padded to five columns, hence the two spaces before it. The version is part of the
// pattern and has to change with the program's.
const std::regex kStartLine(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO vantu_desktop: vantu desktop starting version="0\.1\.0"\n)");

using vantu::testing::read_file;
using vantu::testing::TempDir;

TEST(StartupLogTest, StartRecordReachesTerminalAndDailyFile) {
  TempDir home("vantu-home");
  // The date is taken on both sides of the run, because the file is named by the UTC day on which
  // the program started.
  std::string before = utc_date();
  Outcome run = run_vantu(home.path());
  std::string after = utc_date();
  ASSERT_TRUE(failed_to_build(run)) << run.status << run.out;

  EXPECT_NE(run.out.find('\x1b'), std::string::npos) << "terminal is coloured when NO_COLOR is unset";
  EXPECT_TRUE(std::regex_match(first_line(strip_colour(run.out)), kStartLine)) << run.out;

  fs::path logs = home.path() / ".local/state/io.vantu.desktop/logs";
  fs::path file = logs / ("vantu." + after + ".log");
  if (!fs::exists(file)) file = logs / ("vantu." + before + ".log");  // started just before midnight
  const std::string text = read_file(file);
  EXPECT_TRUE(std::regex_match(first_line(text), kStartLine)) << file << ": " << text;
}

TEST(StartupLogTest, StartsWithTerminalAloneWhenLogFolderCannotBeMade) {
  TempDir home("vantu-home");
  // A plain file named .local makes it impossible to create .local/state beneath it.
  std::ofstream(home.path() / ".local") << "not a folder";
  Outcome run = run_vantu(home.path());
  ASSERT_TRUE(failed_to_build(run)) << run.status << run.out;
  std::string out = strip_colour(run.out);
  auto nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  EXPECT_NE(out.find(" WARN vantu_desktop::diagnostics: log file unavailable: failed to create log directory"),
            std::string::npos)
      << out;
  // The warning has to be in the first line, and the start record is then matched from just after
  // that line's newline.
  EXPECT_LT(out.find(" WARN "), nl);
  EXPECT_TRUE(std::regex_match(first_line(out.substr(nl + 1)), kStartLine)) << out;
}

}  // namespace
