#include "framework/plugins/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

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

// A connection to the listener that sends `prefix` and then nothing more.
int stalled_peer(const fs::path& socket_path, const std::string& prefix) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socket_path.c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return -1;
  if (!prefix.empty() && ::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(prefix.size()))
    return -1;
  return fd;
}

// Whether the listener closed the connection within `ms`.
bool closed_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// A launch waits for no other peer: idle ones, ones that sent part of a length, ones that announced a body and
// stall. Served one at a time, these would keep the launch waiting past its own patience and it would fail; each
// is dropped after its own short limit.
TEST(SingleInstanceTest, StalledPeersNeitherDelayALaunchNorStayConnected) {
  const fs::path dir = fs::temp_directory_path() / ("vantu-stall-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto primary = SingleInstance::claim(dir, Launch{{"vantu"}, "/"});
  ASSERT_TRUE(primary.ok() && *primary);
  std::atomic<int> launches{0};
  ASSERT_TRUE(
      (*primary)
          ->listen([](std::function<void()> fn) { fn(); }, [&](const Launch& l) { launches += l.args.size() == 2; })
          .ok());
  const std::uint32_t announced = 100;
  const std::string prefixes[] = {"", std::string("\x05\x00", 2),
                                  std::string(reinterpret_cast<const char*>(&announced), 4) + "{\"ar"};
  std::vector<int> stalled;
  for (int i = 0; i < 12; ++i) {
    stalled.push_back(stalled_peer((*primary)->socket_path(), prefixes[i % 3]));
    ASSERT_GE(stalled.back(), 0);
  }
  std::string refusal;
  auto second = SingleInstance::claim(dir, Launch{{"vantu", "--shortcut"}, "/"}, &refusal);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_FALSE(*second) << "handed over";
  EXPECT_EQ(refusal, "");
  for (int i = 0; i < 500 && launches.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(launches.load(), 1);
  for (int fd : stalled) {
    EXPECT_TRUE(closed_within(fd, 60'000)) << "a stalled peer was never dropped";
    ::close(fd);
  }
  primary->reset();
  fs::remove_all(dir);
}

// What the listener's vet says of a launch reaches the launcher, and the launch still reaches the callback
// (which logs it there).
TEST(SingleInstanceTest, RefusedLaunchIsToldWhyAndStillReachesTheCallback) {
  const fs::path dir = fs::temp_directory_path() / ("vantu-vet-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto primary = SingleInstance::claim(dir, Launch{{"vantu"}, "/"});
  ASSERT_TRUE(primary.ok() && *primary);
  std::mutex mu;
  std::vector<std::vector<std::string>> seen;
  ASSERT_TRUE((*primary)
                  ->listen([](std::function<void()> fn) { fn(); },
                           [&](const Launch& l) {
                             std::lock_guard lock(mu);
                             seen.push_back(l.args);
                           },
                           [](const Launch& l) {
                             return l.args.back() == "nosuch" ? "unknown shortcut action: nosuch" : std::string();
                           })
                  .ok());
  const struct {
    const char* arg;
    const char* refusal;
  } kCases[] = {{"palette", ""}, {"nosuch", "unknown shortcut action: nosuch"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arg);
    std::string refusal;
    auto second = SingleInstance::claim(dir, Launch{{"vantu", "--shortcut", c.arg}, "/"}, &refusal);
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_FALSE(*second);
    EXPECT_EQ(refusal, c.refusal);
  }
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (seen.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(seen.size(), 2u);
  primary->reset();
  fs::remove_all(dir);
}

// A launch checks who listens before it says anything: links with sign-in callbacks travel this way. A listener
// of another user cannot be made here without privileges, so the launch is told to expect another owner.
TEST(SingleInstanceTest, LaunchSendsNothingToAListenerOfAnotherOwner) {
  const fs::path dir = fs::temp_directory_path() / ("vantu-owner-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path sock = dir / "instance.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, sock.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  const struct {
    uid_t owner;
    HandOver outcome;
    bool message_seen;
  } kCases[] = {{::getuid() + 1, HandOver::WrongOwner, false}, {::getuid(), HandOver::Failed, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.owner);
    std::string received;
    std::thread peer([&] {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      char buf[256];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        received.append(buf, static_cast<std::size_t>(n));
        if (received.size() > 4) break;  // the expected owner's launch: answer nothing and close
      }
      ::close(fd);
    });
    EXPECT_EQ(hand_over(sock, R"({"args":["vantu","vantu://auth/callback?code=secret"],"cwd":"/"})", c.owner, nullptr),
              c.outcome);
    peer.join();
    EXPECT_EQ(!received.empty(), c.message_seen);
  }
  ::close(listener);
  fs::remove_all(dir);
}

// The same with a listener that really is another user's, where the test may make one.
TEST(SingleInstanceTest, LaunchRefusesAListenerRunAsAnotherUser) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const fs::path dir = fs::temp_directory_path() / ("vantu-other-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  const fs::path sock = dir / "instance.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, sock.c_str(), sizeof a.sun_path - 1);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    int c = ::accept(s, nullptr, nullptr);
    char buf[16];
    ::_exit(::recv(c, buf, sizeof buf, 0) == 0 ? 0 : 5);  // 0: the launch sent nothing
  }
  ::close(ready[1]);
  char r;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(hand_over(sock, R"({"args":["vantu"],"cwd":"/"})", ::getuid(), nullptr), HandOver::WrongOwner);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantu::framework::plugins
