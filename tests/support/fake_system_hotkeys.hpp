/*
 * Keeps one list of chords behind a mutex, so a test can replace the whole list while another
 * thread reads, and each reader gets its own copy.
 */
#pragma once
// The desktop's own chords as a test sets them.

#include <mutex>
#include <string>
#include <vector>

#include "platform/system_hotkeys.hpp"

namespace vantu::testing {

class FakeSystemHotkeys final : public platform::SystemHotkeys {
 public:
  void set_held_chords(std::vector<platform::HeldChord> chords) {
    std::lock_guard lock(mu_);
    chords_ = std::move(chords);
  }
  std::vector<platform::HeldChord> held_chords() const override {
    std::lock_guard lock(mu_);
    return chords_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<platform::HeldChord> chords_;
};

}  // namespace vantu::testing
