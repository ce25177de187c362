/*
 * Wraps two thread pools and a scheduler behind one object. Direct spawns go straight to a pool,
 * while a timer passes through the scheduler and posts its task to the async pool when due.
 * Shutdown first silences timers, then drains the pools, and takes effect once, whether called or
 * reached through the destructor.
 */
#include "framework/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <exception>
#include <mutex>

#include "base/log.hpp"

namespace vantu::framework {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::framework";

void run_guarded(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    log::error(kTarget, "task failed", {{"error", e.what()}});
  } catch (...) {
    log::error(kTarget, "task failed", {{"error", "unknown exception"}});
  }
}

}  // namespace

struct Runtime::Impl {
  explicit Impl(RuntimeOptions o)
      : async(o.async_threads == 0 ? 1 : o.async_threads),
        blocking(o.blocking_threads == 0 ? 1 : o.blocking_threads),
        scheduler(o.scheduler ? std::move(o.scheduler) : std::make_shared<ThreadScheduler>()) {}

  void spawn(std::function<void()> task) {
    if (stopped.load()) return;
    boost::asio::post(async, [t = std::move(task)] { run_guarded(t); });
  }

  boost::asio::thread_pool async;
  boost::asio::thread_pool blocking;
  std::shared_ptr<Scheduler> scheduler;
  std::atomic<bool> stopped{false};
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  std::once_flag joined;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { impl_->spawn(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) {
  if (impl_->stopped.load()) return;
  boost::asio::post(impl_->blocking, [t = std::move(task)] { run_guarded(t); });
}

Scheduler::TaskId Runtime::after(std::chrono::nanoseconds delay, std::function<void()> task) {
  // The timer holds only a weak reference: a task that falls due after shutdown is dropped.
  std::weak_ptr<std::atomic<bool>> alive = impl_->alive;
  // The raw pointer is used only after alive has been locked and read as true.
  Impl* impl = impl_.get();
  return impl_->scheduler->after(delay, [alive, impl, t = std::move(task)]() mutable {
    if (auto a = alive.lock(); a && a->load()) impl->spawn(std::move(t));
  });
}

bool Runtime::cancel(Scheduler::TaskId id) { return impl_->scheduler->cancel(id); }

Scheduler& Runtime::scheduler() { return *impl_->scheduler; }

const Clock& Runtime::clock() const { return impl_->scheduler->clock(); }

// Pending operations on this executor count as work of the pool, so shutdown waits for them to
// finish or be cancelled.
boost::asio::any_io_executor Runtime::executor() { return impl_->async.get_executor(); }

void Runtime::shutdown() {
  std::call_once(impl_->joined, [this] {
    impl_->alive->store(false);
    // async drains first, so blocking work queued by its tasks is still run before the second join
    // returns. stopped is set last because an earlier store would drop that work.
    impl_->async.join();
    impl_->blocking.join();
    impl_->stopped.store(true);
  });
}

}  // namespace vantu::framework
