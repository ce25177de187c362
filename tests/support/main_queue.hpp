#pragma once
// A stand-in for the main thread in tests: services post work here and the test runs it when it chooses.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vantu::testing {

class MainQueue {
 public:
  std::function<void(std::function<void()>)> dispatcher() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard lock(mu_);
        work_.push_back(std::move(fn));
      }
      cv_.notify_all();
    };
  }

  // Runs posted work until done() holds; false on timeout.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, deadline, [&] { return !work_.empty(); })) return done();
        fn = std::move(work_.front());
        work_.pop_front();
      }
      fn();
    }
    return true;
  }

  // Runs whatever arrives within the window (for checking that nothing more comes).
  void run_for(std::chrono::milliseconds window) {
    const auto until = std::chrono::steady_clock::now() + window;
    run_until([&] { return std::chrono::steady_clock::now() >= until; }, window + std::chrono::milliseconds(50));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
};

}  // namespace vantu::testing
