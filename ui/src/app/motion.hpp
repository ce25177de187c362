#pragma once
// When the page's endless decorative loops (the sky's twinkle, the bob of the figures) move. They step at a low
// rate, and only while someone may be looking: the window shown and in front, and touched within the last minute.
// Each step repaints the stars and figures that moved, so every step saved is CPU saved.

#include <functional>

#include "ui/src/app/timers.hpp"

namespace vantu::shell {

class Motion {
 public:
  static constexpr int kFrameMs = 250;       // four steps a second: enough for a slow twinkle and an 8-pixel bob
  static constexpr int kIdleMs = 60 * 1000;  // no input for a minute: they hold still until the next input

  // `advance` moves the loops on by the given milliseconds of their own time.
  Motion(Timers& timers, std::function<void(int ms)> advance);
  ~Motion();
  Motion(const Motion&) = delete;
  Motion& operator=(const Motion&) = delete;

  // The window is shown and has the focus.
  void set_present(bool present);
  // Any key, pointer or wheel input in the window.
  void input();

  bool moving() const { return present_ && !idle_; }

 private:
  void update();
  void arm_idle();

  Timers& timers_;
  std::function<void(int)> advance_;
  bool present_ = false;
  bool idle_ = false;
  Timers::Id frames_ = 0;
  Timers::Id idle_timer_ = 0;
};

}  // namespace vantu::shell
