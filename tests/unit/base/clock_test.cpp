#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantu {
namespace {

using namespace std::chrono_literals;

TEST(ManualSchedulerTest, RunsDueTasksInOrderAndHonoursCancel) {
  ManualClock clock;
  ManualScheduler sched(clock);
  std::vector<int> ran;
  sched.after(300ms, [&] { ran.push_back(3); });
  sched.after(100ms, [&] {
    ran.push_back(1);
    sched.after(50ms, [&] { ran.push_back(2); });  // falls due inside the same advance
  });
  auto dropped = sched.after(200ms, [&] { ran.push_back(99); });
  EXPECT_TRUE(sched.cancel(dropped));
  EXPECT_FALSE(sched.cancel(dropped));

  sched.advance(299ms);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  sched.advance(1ms);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(sched.pending(), 0u);
}

TEST(ManualSchedulerTest, ClockReadsTheDueTimeInsideATask) {
  ManualClock clock;
  ManualScheduler sched(clock);
  const auto start = clock.mono();
  std::chrono::nanoseconds seen{};
  sched.after(400ms, [&] { seen = clock.mono() - start; });
  sched.advance(1s);
  EXPECT_EQ(seen, 400ms);
  EXPECT_EQ(clock.mono() - start, 1s);
}

}  // namespace
}  // namespace vantu
