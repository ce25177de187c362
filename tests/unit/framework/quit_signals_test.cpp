// Quit signals in a child process whose quit never finishes (a main loop that is stuck): the first signal reaches
// the callback and the process lives on; the second, of any of the three kinds, ends it at once as that signal.
#include "framework/quit_signals.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace vantu::framework {
namespace {

TEST(QuitSignalsTest, FirstSignalAsksToQuitSecondEndsAtOnce) {
  const struct { int first, second; } kCases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, SIGINT}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(QuitOnSignals::signal_name(c.first) + " then " + QuitOnSignals::signal_name(c.second));
    int heard[2];
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(heard[0]);
      auto installed = QuitOnSignals::install([fd = heard[1]](int signal) {
        const auto byte = static_cast<unsigned char>(signal);
        if (::write(fd, &byte, 1) != 1) ::_exit(3);
        // The quit never gets anywhere.
      });
      if (!installed) ::_exit(2);
      const unsigned char ready = 0;
      if (::write(heard[1], &ready, 1) != 1) ::_exit(3);
      while (true) ::pause();
    }
    ::close(heard[1]);
    unsigned char byte = 1;
    ASSERT_EQ(::read(heard[0], &byte, 1), 1);
    ASSERT_EQ(byte, 0) << "installed";
    ASSERT_EQ(::kill(pid, c.first), 0);
    ASSERT_EQ(::read(heard[0], &byte, 1), 1);
    EXPECT_EQ(byte, c.first);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the first signal alone ended the process";
    ASSERT_EQ(::kill(pid, c.second), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.second) << status;
    ::close(heard[0]);
  }
}

// Gone, it leaves the default handling behind: nothing writes to a pipe that no longer exists.
TEST(QuitSignalsTest, DefaultHandlingComesBackWhenItIsGone) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    {
      auto installed = QuitOnSignals::install([](int) { ::_exit(4); });
    }
    ::raise(SIGHUP);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

}  // namespace
}  // namespace vantu::framework
