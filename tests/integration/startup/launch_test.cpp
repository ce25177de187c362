// The small launcher the desktop's keybindings run, against a primary held by the test: what reaches the
// primary, what the launcher says and its status; and, with nobody listening or with arguments it cannot carry,
// that it becomes the program beside it with the same arguments and the launcher's token.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugins/single_instance.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantu::framework::plugins::Launch;
using vantu::framework::plugins::SingleInstance;

// Holds what one run of the launcher left behind. status is the raw wait status, not an exit code;
// it stays -1 when the process could not be spawned, and exit_code() turns that into -1 as well.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so a missing
// `started` shows up as a mismatch and not as an error here.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The launcher copied into `bin` beside a stand-in program that writes what it was started with.
struct Installed {
  // Declared first because the three paths below are built from it, and members are initialised in
  // declaration order.
  vantu::testing::TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path runtime = dir.path() / "run";
  fs::path started = dir.path() / "started";

  Installed() {
    fs::create_directories(bin);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::copy_file(VANTU_LAUNCH, bin / "vantu-launch");
    // The script prints its own path, its arguments and the token, one to a line. The temporary
    // stream is closed at the end of this statement, before anything tries to execute the file;
    // Linux refuses to execute a file still open for writing.
    std::ofstream(bin / "vantu") << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"token=$DESKTOP_STARTUP_ID\" >'"
                                 << started.string() << "'\n";
    fs::permissions(bin / "vantu", fs::perms::owner_all);
  }

  // Spawns the launcher with exactly these three environment variables and waits for it to end.
  // args is taken by value because the program's path is put in front and argv needs writable
  // character pointers.
  Outcome launch(std::vector<std::string> args, const std::string& token) {
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin:/bin",
                                         "DESKTOP_STARTUP_ID=" + token};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // Inserted before the pointers are collected: growing the vector afterwards could move the
    // strings and leave argv dangling.
    args.insert(args.begin(), (bin / "vantu-launch").string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir.path() / "out", err = dir.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files, not pipes, so the child cannot block on a full pipe while the parent
    // sits in waitpid. O_TRUNC clears what an earlier launch wrote.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome run;
    // When the launcher becomes the program by exec it keeps its pid, so this wait then covers the
    // program too and the status is the program's.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) ::waitpid(pid, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
  }
};

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(LaunchTest, HandsTheLaunchToTheRunningInstanceAndSaysWhatBecameOfIt) {
  Installed app;
  auto primary = SingleInstance::claim(app.runtime / "io.vantu.desktop" / "instance", Launch{{"vantu"}, "/"});
  // A claim can succeed and still hold no instance, so both are checked.
  ASSERT_TRUE(primary.ok() && *primary);
  std::mutex mu;
  std::vector<Launch> seen;
  ASSERT_TRUE((*primary)
                  ->listen([](std::function<void()> fn) { fn(); },
                           [&](const Launch& l) {
                             // The runner given to listen calls its function in place, so this
                             // handler runs on whichever thread calls the runner; the lock keeps
                             // seen sound if that is not the test's thread.
                             std::lock_guard lock(mu);
                             seen.push_back(l);
                           },
                           [](const Launch& l) {
                             // A non-empty answer is a refusal: the launcher prints it on stderr
                             // after "vantu: " and exits with 2. An empty one means accepted, with
                             // status 0.
                             return l.args.back() == "nosuch" ? "unknown shortcut action: nosuch" : std::string();
                           })
                  .ok());
  const struct {
    std::vector<std::string> args;
    std::string token, token_seen;
    int status;
    std::string out, err;
  } kCases[] = {
      {{"--shortcut", "palette"},
       "gnome-shell/vantu/123-0_TIME42",
       "gnome-shell/vantu/123-0_TIME42",
       0,
       "vantu: launch handed to the running instance\n",
       ""},
      // Quotes, a backslash, a control character and Korean travel as written; a token with a blank does not.
      {{"vantu://x?q=\"a\\b\"\t한글"}, "two words", "", 0, "vantu: launch handed to the running instance\n", ""},
      {{"--shortcut", "nosuch"}, "", "", 2, "", "vantu: unknown shortcut action: nosuch\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const Outcome run = app.launch(c.args, c.token);
    EXPECT_EQ(exit_code(run.status), c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(app.started)) << "the program was started";
    std::lock_guard lock(mu);
    // Checked right after the launcher has exited, without waiting, so the primary must have
    // recorded the launch by then. The refused case is recorded as well.
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> expected = c.args;
    // The primary is told the path of the program beside the launcher as argument zero, not the
    // launcher's own path.
    expected.insert(expected.begin(), (app.bin / "vantu").string());
    EXPECT_EQ(seen[0].args, expected);
    EXPECT_EQ(seen[0].cwd, fs::current_path().string());
    EXPECT_EQ(seen[0].activation_token, c.token_seen);
    seen.clear();
  }
  // Ends the instance while mu and seen still exist. They are declared after primary and would
  // otherwise be destroyed before it, with the handler still holding references to them.
  primary->reset();
}

TEST(LaunchTest, BecomesTheProgramWhenItCannotHandOver) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } kCases[] = {
      {"nobody listens", {"--shortcut", "palette"}},
      {"an argument that is not UTF-8", {"/home/a/caf\xe9.txt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Installed app;
    std::unique_ptr<SingleInstance> primary;
    // The argument count picks the case: one argument is the non-UTF-8 path, where a primary does
    // listen. Its byte 0xE9 opens a three-byte sequence in UTF-8 but is followed by a dot, so the
    // text is invalid.
    if (c.args.size() == 1) {
      auto claimed = SingleInstance::claim(app.runtime / "io.vantu.desktop" / "instance", Launch{{"vantu"}, "/"});
      ASSERT_TRUE(claimed.ok() && *claimed);
      primary = std::move(*claimed);
      // A launch that reaches this primary fails the test, so falling back has to happen without
      // handing anything over.
      ASSERT_TRUE(primary->listen([](std::function<void()> fn) { fn(); }, [](const Launch&) { ADD_FAILURE(); }).ok());
    }
    const Outcome run = app.launch(c.args, "tok-1");
    EXPECT_EQ(exit_code(run.status), 0) << run.err;
    // The script's first line is its own path. For the first case the file holds four lines: that
    // path, --shortcut, palette and token=tok-1.
    std::string expected = (app.bin / "vantu").string() + "\n";
    for (const auto& a : c.args) expected += a + "\n";
    EXPECT_EQ(slurp(app.started), expected + "token=tok-1\n");
  }
}

}  // namespace
