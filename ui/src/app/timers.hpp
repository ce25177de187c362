/*
 * Defines the timer interface and an implementation whose clock is a plain number. ManualTimers
 * keeps pending timers in a map by id; advance picks the earliest due one, sets the clock to its
 * due time and runs it, until none is due. The search starts afresh after each callback, so
 * callbacks may add or clear timers.
 */
#pragma once
// Timers of the page's event loop. The page binding uses the browser's; tests move time by hand.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace vantu::shell {

class Timers {
 public:
  using Id = std::uint64_t;
  virtual ~Timers() = default;
  // Bubble and Motion store 0 for "no timer", so an implementation must not return 0 as an id.
  virtual Id set_timeout(int ms, std::function<void()> fn) = 0;
  virtual Id set_interval(int ms, std::function<void()> fn) = 0;
  virtual void clear(Id id) = 0;
};

// Time moves only through advance(); due timers run in due order, on the caller's thread.
class ManualTimers final : public Timers {
 public:
  Id set_timeout(int ms, std::function<void()> fn) override { return add(ms, 0, std::move(fn)); }
  Id set_interval(int ms, std::function<void()> fn) override { return add(ms, ms, std::move(fn)); }
  void clear(Id id) override { timers_.erase(id); }

  void advance(std::int64_t ms) {
    const std::int64_t until = now_ + ms;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // On equal due times the lower id wins, so the timer added first runs first.
        if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == timers_.end()) break;
      now_ = next->second.due;
      // The function is copied and the entry updated before the call, so a callback can clear its
      // own timer.
      auto fn = next->second.fn;
      if (next->second.period > 0) {
        // Repeats count from the due time: a 250 ms interval set at 0 runs at 250 and 500 during
        // advance(600), and is next due at 750.
        next->second.due += next->second.period;
      } else {
        timers_.erase(next);
      }
      fn();
    }
    now_ = until;
  }
  std::int64_t now() const { return now_; }
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    std::int64_t due;
    std::int64_t period;
    std::function<void()> fn;
  };
  Id add(int ms, int period, std::function<void()> fn) {
    const Id id = next_id_++;
    timers_.emplace(id, Timer{now_ + (ms < 0 ? 0 : ms), period, std::move(fn)});
    return id;
  }

  std::int64_t now_ = 0;
  Id next_id_ = 1;
  std::map<Id, Timer> timers_;
};

}  // namespace vantu::shell
