#pragma once
// The asynchronous runtime: a thread pool for tasks and asynchronous commands, a separate pool for work that blocks
// for long (dialog waits, file and process work), and timers on an injectable scheduler so tests drive time.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "base/clock.hpp"

namespace vantu::framework {

struct RuntimeOptions {
  unsigned async_threads = 4;
  unsigned blocking_threads = 8;
  // Timers; a ThreadScheduler when absent. Tests pass a ManualScheduler.
  std::shared_ptr<Scheduler> scheduler;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Every task runs inside a catch-all: an escaping exception is logged, never fatal.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // Runs task on the async pool no earlier than delay from now (on the scheduler's clock).
  Scheduler::TaskId after(std::chrono::nanoseconds delay, std::function<void()> task);
  bool cancel(Scheduler::TaskId id);

  Scheduler& scheduler();
  const Clock& clock() const;
  // For Asio objects (sockets, acceptors, steady timers) that live on the async pool.
  boost::asio::any_io_executor executor();

  // Waits for queued tasks to finish and stops the pools; later spawns are dropped. Idempotent.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::framework
