#include "framework/plugins/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;

// Runs in a forked child: waits for the start signal, claims, and reports its role in its exit status:
// 0 handed over, 10 primary that received every other launch, 11 primary that missed some, 3 error.
[[noreturn]] void launch_child(const fs::path& dir, int barrier, int index, int total) {
  char c;
  while (::read(barrier, &c, 1) > 0) {
  }
  auto claimed = SingleInstance::claim(dir, Launch{{"vantu", "launch-" + std::to_string(index)}, "/"});
  if (!claimed.ok()) ::_exit(3);
  if (!*claimed) ::_exit(0);
  std::atomic<int> received{0};
  auto& primary = **claimed;
  if (!primary.listen([](std::function<void()> fn) { fn(); }, [&](const Launch&) { ++received; }).ok()) ::_exit(3);
  for (int i = 0; i < 500 && received.load() < total - 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::_exit(received.load() == total - 1 ? 10 : 11);
}

TEST(SingleInstanceTest, BurstOfLaunchesYieldsExactlyOnePrimary) {
  const fs::path dir = fs::temp_directory_path() / ("vantu-burst-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  constexpr int kLaunches = 10;
  int barrier[2];
  ASSERT_EQ(::pipe(barrier), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kLaunches; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(barrier[1]);
      launch_child(dir, barrier[0], i, kLaunches);
    }
    children.push_back(pid);
  }
  ::close(barrier[0]);
  ::close(barrier[1]);  // all start at once
  std::map<int, int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ++statuses[WIFEXITED(status) ? WEXITSTATUS(status) : -1];
  }
  EXPECT_EQ(statuses[10], 1);
  EXPECT_EQ(statuses[0], kLaunches - 1);
  fs::remove_all(dir);
}

TEST(SingleInstanceTest, ForwardedLaunchCarriesArgumentsFolderAndTokenToTheCallbackThread) {
  const fs::path dir = fs::temp_directory_path() / ("vantu-fwd-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto primary = SingleInstance::claim(dir, Launch{{"vantu"}, "/"});
  ASSERT_TRUE(primary.ok() && *primary);
  std::vector<std::function<void()>> posted;
  std::mutex mu;
  std::vector<Launch> seen;
  ASSERT_TRUE((*primary)
                  ->listen(
                      [&](std::function<void()> fn) {
                        std::lock_guard lock(mu);
                        posted.push_back(std::move(fn));
                      },
                      [&](const Launch& l) { seen.push_back(l); })
                  .ok());
  // The launcher's token travels along; one no launcher makes (a blank in it) does not reach the callback.
  const struct {
    std::string sent, received;
  } kTokens[] = {{"launcher-42_TIME1234", "launcher-42_TIME1234"}, {"", ""}, {"two words", ""}};
  for (const auto& token : kTokens) {
    SCOPED_TRACE(token.sent);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto second =
          SingleInstance::claim(dir, Launch{{"vantu", "vantu://x", "한글 인자"}, "/home/someone", token.sent});
      ::_exit(second.ok() && !*second ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Nothing ran on the listener's own thread: the callback waits for the dispatcher.
    std::vector<std::function<void()>> work;
    for (int i = 0; i < 200 && work.empty(); ++i) {
      {
        std::lock_guard lock(mu);
        work.swap(posted);
      }
      if (work.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(work.size(), 1u);
    work.front()();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"vantu", "vantu://x", "한글 인자"}));
    EXPECT_EQ(seen[0].cwd, "/home/someone");
    EXPECT_EQ(seen[0].activation_token, token.received);
    seen.clear();
  }
  primary->reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantu::framework::plugins
