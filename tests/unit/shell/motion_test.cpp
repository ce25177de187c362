#include <gtest/gtest.h>

#include "ui/src/app/motion.hpp"

namespace vantu::shell {
namespace {

class MotionTest : public ::testing::Test {
 protected:
  ManualTimers timers;
  int moved_ms = 0;
  Motion motion{timers, [this](int ms) { moved_ms += ms; }};

  // How far the loops moved over `ms` of wall time.
  int moved_over(int ms) {
    const int before = moved_ms;
    timers.advance(ms);
    return moved_ms - before;
  }
};

TEST_F(MotionTest, StillUntilPresentThenStepsAtTheLowRate) {
  EXPECT_EQ(moved_over(5000), 0);
  motion.set_present(true);
  EXPECT_TRUE(motion.moving());
  EXPECT_EQ(moved_over(1000), 1000);
  EXPECT_EQ(timers.pending(), 2u);  // the frame interval and the idle timeout, nothing piling up
  motion.set_present(false);
  EXPECT_EQ(moved_over(120'000), 0);
  EXPECT_EQ(timers.pending(), 0u);  // nothing ticks while away
}

TEST_F(MotionTest, RestsAMinuteAfterTheLastInputAndWakesOnInput) {
  motion.set_present(true);
  timers.advance(50'000);
  motion.input();  // the minute counts from here
  timers.advance(Motion::kIdleMs - 1000);
  EXPECT_TRUE(motion.moving());
  timers.advance(1000);
  EXPECT_FALSE(motion.moving());
  EXPECT_EQ(moved_over(600'000), 0);
  EXPECT_EQ(timers.pending(), 0u);  // at rest nothing is scheduled at all

  motion.input();
  EXPECT_TRUE(motion.moving());
  EXPECT_EQ(moved_over(1000), 1000);
}

TEST_F(MotionTest, ComingBackInFrontWakesAndInputWhileAwayDoesNot) {
  motion.set_present(true);
  timers.advance(Motion::kIdleMs);
  ASSERT_FALSE(motion.moving());
  motion.set_present(false);
  motion.input();
  EXPECT_FALSE(motion.moving());
  motion.set_present(true);
  EXPECT_TRUE(motion.moving());
  timers.advance(Motion::kIdleMs - 1);
  EXPECT_TRUE(motion.moving());
}

}  // namespace
}  // namespace vantu::shell
