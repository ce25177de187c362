/*
 * Steps the animation from a repeating timer while the window is present and input is recent.
 * Calls and the idle timeout change present_ or idle_, then update() starts or stops the frame
 * timer to match moving().
 */
#include "ui/src/app/motion.hpp"

#include <utility>

namespace vantu::shell {

Motion::Motion(Timers& timers, std::function<void(int)> advance) : timers_(timers), advance_(std::move(advance)) {}

Motion::~Motion() {
  if (frames_ != 0) timers_.clear(frames_);
  if (idle_timer_ != 0) timers_.clear(idle_timer_);
}

void Motion::set_present(bool present) {
  if (present == present_) return;
  present_ = present;
  // Coming back in front counts as input: whoever brought the window back is looking at it.
  if (present_) {
    idle_ = false;
    arm_idle();
  } else if (idle_timer_ != 0) {
    timers_.clear(idle_timer_);
    idle_timer_ = 0;
  }
  update();
}

void Motion::input() {
  if (!present_) return;
  const bool was_idle = idle_;
  idle_ = false;
  arm_idle();
  if (was_idle) update();
}

// Each call replaces the pending timeout, so the minute counts from the latest input.
void Motion::arm_idle() {
  if (idle_timer_ != 0) timers_.clear(idle_timer_);
  idle_timer_ = timers_.set_timeout(kIdleMs, [this] {
    // The timeout has already fired, so its id is forgotten first.
    idle_timer_ = 0;
    idle_ = true;
    update();
  });
}

void Motion::update() {
  if (moving() && frames_ == 0) {
    frames_ = timers_.set_interval(kFrameMs, [this] { advance_(kFrameMs); });
  } else if (!moving() && frames_ != 0) {
    timers_.clear(frames_);
    frames_ = 0;
  }
}

}  // namespace vantu::shell
