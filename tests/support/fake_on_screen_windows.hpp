/*
 * Answers window queries from state a test sets beforehand, with one mutex guarding both the
 * window list and the owner set so that tests can change them from another thread.
 */
#pragma once
// A screen whose windows the test lists; banner owners are the processes it names.

#include <mutex>
#include <set>
#include <vector>

#include "platform/on_screen_windows.hpp"

namespace vantu::testing {

class FakeOnScreenWindows final : public platform::OnScreenWindows {
 public:
  void set(std::vector<platform::OnScreenWindow> windows) {
    std::lock_guard lock(mu_);
    windows_ = std::move(windows);
  }
  // Adds to the owners already named, and set() leaves them in place.
  void set_banner_owner(std::uint32_t pid) {
    std::lock_guard lock(mu_);
    owners_.insert(pid);
  }
  std::vector<platform::OnScreenWindow> list() override {
    std::lock_guard lock(mu_);
    return windows_;
  }
  bool is_banner_owner(std::uint32_t pid) override {
    std::lock_guard lock(mu_);
    return owners_.count(pid) > 0;
  }

 private:
  std::mutex mu_;
  std::vector<platform::OnScreenWindow> windows_;
  std::set<std::uint32_t> owners_;
};

}  // namespace vantu::testing
