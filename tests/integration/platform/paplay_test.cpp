// The task-done sound's player on this computer: paplay on the sound theme's file, into a private PulseAudio
// server's null sink and with no server at all, reaped by its own thread; a player that cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/sound_player.hpp"
#include "tests/support/private_pulse.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

// Children of this process that ended and were never waited for.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z')
      ++zombies;
  }
  return zombies;
}

// Plays the name and answers the player's exit status, or -1 when it did not end within the limit.
int play_and_wait(std::string_view name, std::chrono::seconds limit, platform::PaplayOptions options = {}) {
  auto exited = std::make_shared<std::promise<int>>();
  auto status = exited->get_future();
  options.exited = [exited](int s) { exited->set_value(s); };
  auto player = platform::paplay_sound_player(std::move(options));
  EXPECT_TRUE(player->play(name).ok());
  return status.wait_for(limit) == std::future_status::ready ? status.get() : -1;
}

TEST(Paplay, PlaysIntoThePrivateServerAndIsReaped) {
  PrivatePulse pulse;
  EXPECT_EQ(play_and_wait("Glass", 3s), 0);
  EXPECT_EQ(zombie_children(), 0);
}

TEST(Paplay, WithNoServerItEndsNonZeroAndIsReaped) {
  TempDir dir;
  ScopedEnv env{"PULSE_SERVER"};
  ScopedEnv::set("PULSE_SERVER", ("unix:" + (dir.path() / "none").string()).c_str());
  const int status = play_and_wait("Glass", 3s);
  EXPECT_GT(status, 0);
  EXPECT_EQ(zombie_children(), 0);
}

TEST(Paplay, APlayerThatCannotStartSaysSoAndANameOutsideTheTablePlaysNothing) {
  platform::PaplayOptions options;
  options.program = "/nonexistent/paplay";
  auto missing = platform::paplay_sound_player(std::move(options));
  const Status st = missing->play("Glass");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("/nonexistent/paplay could not be started"), std::string::npos) << st.error().text();
  EXPECT_TRUE(missing->play("Glas").ok()) << "nothing to start";
  EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
}  // namespace vantu::testing
