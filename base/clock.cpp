/*
 * Supplies real and hand-driven time and runs delayed tasks against it. Both schedulers queue
 * tasks by due time, remove one under the lock and call it with the lock released, so a task may
 * itself schedule or cancel. ThreadScheduler sleeps on a condition variable between tasks, while
 * ManualScheduler moves its clock from one due time to the next.
 */
#include "base/clock.hpp"

#include <algorithm>

namespace vantu {

namespace {
class SystemClock final : public Clock {
 public:
  WallTime wall() const override { return std::chrono::system_clock::now(); }
  MonoTime mono() const override { return std::chrono::steady_clock::now(); }
};

// The queue is ordered by time, so finding an id takes a linear scan. A task already taken out to
// run is not found and gives false.
template <class Queue>
bool erase_id(Queue& q, Scheduler::TaskId id) {
  auto it = std::find_if(q.begin(), q.end(), [id](const auto& e) { return e.second.first == id; });
  if (it == q.end()) return false;
  q.erase(it);
  return true;
}
}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(WallTime start) : wall_(start) {}

WallTime ManualClock::wall() const {
  std::lock_guard lock(mu_);
  return wall_;
}

MonoTime ManualClock::mono() const {
  std::lock_guard lock(mu_);
  return mono_;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  mono_ += d;
}

// The monotonic reading stays put, so a wall-clock jump does not make scheduled tasks due.
void ManualClock::set_wall(WallTime t) {
  std::lock_guard lock(mu_);
  wall_ = t;
}

// thread_ is the last member declared, so the mutex and queue exist before loop() starts.
ThreadScheduler::ThreadScheduler() : thread_([this] { loop(); }) {}

// A running task is finished before join returns; tasks still queued are dropped.
ThreadScheduler::~ThreadScheduler() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

Scheduler::TaskId ThreadScheduler::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
  TaskId id;
  bool sooner = false;
  {
    std::lock_guard lock(mu_);
    id = next_++;
    const auto due = std::chrono::steady_clock::now() + delay;
    sooner = queue_.empty() || due < queue_.begin()->first;
    queue_.emplace(due, std::make_pair(id, std::move(fn)));
  }
  // The loop sleeps until its earliest task: only a new earliest one changes that. A periodic task scheduling its
  // next run would otherwise wake it once more for nothing.
  if (sooner) cv_.notify_all();
  return id;
}

bool ThreadScheduler::cancel(TaskId id) {
  std::lock_guard lock(mu_);
  return erase_id(queue_, id);
}

void ThreadScheduler::loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    // Copied because waiting releases the lock, and a cancel could erase the entry meanwhile.
    auto due = queue_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    auto fn = std::move(queue_.begin()->second.second);
    queue_.erase(queue_.begin());
    lock.unlock();
    fn();
    lock.lock();
  }
}

Scheduler::TaskId ManualScheduler::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  TaskId id = next_++;
  queue_.emplace(clock_.mono() + delay, std::make_pair(id, std::move(fn)));
  return id;
}

bool ManualScheduler::cancel(TaskId id) {
  std::lock_guard lock(mu_);
  return erase_id(queue_, id);
}

// From 0, advancing by 10 s runs a task due at 3 s; if that schedules another 4 s later, it runs
// at 7 s, while one 8 s later stays queued.
void ManualScheduler::advance(std::chrono::nanoseconds d) {
  const MonoTime target = clock_.mono() + d;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty() || queue_.begin()->first > target) break;
      auto due = queue_.begin()->first;
      fn = std::move(queue_.begin()->second.second);
      queue_.erase(queue_.begin());
      // Each task sees the clock at its own due time; an overdue one does not turn it back.
      if (due > clock_.mono()) clock_.advance(due - clock_.mono());
    }
    fn();
  }
  if (target > clock_.mono()) clock_.advance(target - clock_.mono());
}

std::size_t ManualScheduler::pending() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace vantu
