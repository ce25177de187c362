#pragma once
// Clocks and a scheduler for delayed work. Production code takes them by reference so that tests can drive
// time by hand instead of sleeping.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vantu {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime wall() const = 0;
  virtual MonoTime mono() const = 0;
};

// The real clocks of the machine.
Clock& system_clock();

// A clock that moves only when told to; both readings advance together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime start = WallTime{std::chrono::seconds{1'700'000'000}});
  WallTime wall() const override;
  MonoTime mono() const override;
  void advance(std::chrono::nanoseconds d);
  void set_wall(WallTime t);

 private:
  mutable std::mutex mu_;
  WallTime wall_;
  MonoTime mono_{};
};

class Scheduler {
 public:
  using TaskId = std::uint64_t;
  virtual ~Scheduler() = default;
  // Runs fn once, no earlier than delay from now. Returns an id for cancel().
  virtual TaskId after(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;
  // True when the task had not started yet and now never will.
  virtual bool cancel(TaskId id) = 0;
  virtual const Clock& clock() const = 0;
};

// Runs due tasks on one timer thread of its own, in due order.
class ThreadScheduler final : public Scheduler {
 public:
  ThreadScheduler();
  ~ThreadScheduler() override;
  ThreadScheduler(const ThreadScheduler&) = delete;
  ThreadScheduler& operator=(const ThreadScheduler&) = delete;

  TaskId after(std::chrono::nanoseconds delay, std::function<void()> fn) override;
  bool cancel(TaskId id) override;
  const Clock& clock() const override { return system_clock(); }

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<MonoTime, std::pair<TaskId, std::function<void()>>> queue_;
  TaskId next_ = 1;
  bool stop_ = false;
  std::thread thread_;
};

// Tests: advance() moves the clock and runs every task that falls due, in due order, on the calling thread.
// Tasks scheduled while advancing run in the same call when they fall due within it.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}
  TaskId after(std::chrono::nanoseconds delay, std::function<void()> fn) override;
  bool cancel(TaskId id) override;
  const Clock& clock() const override { return clock_; }

  void advance(std::chrono::nanoseconds d);
  std::size_t pending() const;

 private:
  ManualClock& clock_;
  mutable std::mutex mu_;
  std::multimap<MonoTime, std::pair<TaskId, std::function<void()>>> queue_;
  TaskId next_ = 1;
};

}  // namespace vantu
