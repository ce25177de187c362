#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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

// The loop sleeps until its earliest task and is woken only for a sooner one: a task added behind a far one, and
// one added ahead of it, both run when due.
TEST(ThreadSchedulerTest, ASoonerTaskWakesTheLoopAndALaterOneStillRuns) {
  ThreadScheduler sched;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> ran;
  auto note = [&](int n) {
    std::lock_guard lock(mu);
    ran.push_back(n);
    cv.notify_all();
  };
  auto far = sched.after(1h, [&] { note(99); });
  sched.after(1ms, [&] { note(1); });
  sched.after(50ms, [&] { note(2); });
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return ran.size() >= 2; })) << "a sooner task waited behind a far one";
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(sched.cancel(far));
}

}  // namespace
}  // namespace vantu
