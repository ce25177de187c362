#pragma once
// A cancel signal shared by whoever may end a wait and whoever waits: fired once, never reset. A waiter that blocks
// somewhere else (a condition variable, a library's own cancellable) subscribes and is told on the firing thread.
//
//   auto cancel = std::make_shared<CancelSignal>();
//   auto id = cancel->subscribe([&] { cv.notify_all(); });   // runs at once when already fired
//   ...
//   cancel->unsubscribe(id);                                  // afterwards the callback neither runs nor will run

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vantu {

class CancelSignal {
 public:
  // Tells every subscriber once; later calls do nothing.
  void fire() {
    std::lock_guard lock(mu_);
    if (fired_) return;
    fired_ = true;
    // Held while the callbacks run, so that unsubscribe on another thread waits for a running one.
    auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& [id, fn] : callbacks) fn();
  }

  bool fired() const {
    std::lock_guard lock(mu_);
    return fired_;
  }

  // Subscribing only watches the signal: a const signal may be watched, not fired.
  std::uint64_t subscribe(std::function<void()> fn) const {
    std::lock_guard lock(mu_);
    if (fired_) {
      fn();
      return 0;
    }
    const std::uint64_t id = ++next_;
    callbacks_.emplace(id, std::move(fn));
    return id;
  }

  void unsubscribe(std::uint64_t id) const {
    std::lock_guard lock(mu_);
    callbacks_.erase(id);
  }

 private:
  // Recursive: a callback may read fired() or unsubscribe on the firing thread.
  mutable std::recursive_mutex mu_;
  bool fired_ = false;
  mutable std::uint64_t next_ = 0;
  mutable std::map<std::uint64_t, std::function<void()>> callbacks_;
};

}  // namespace vantu
