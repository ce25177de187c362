#pragma once
// A sound player for tests: records the names it was asked to play, or fails to start when told to.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound_player.hpp"

namespace vantu::testing {

class FakeSoundPlayer final : public platform::SoundPlayer {
 public:
  Status play(std::string_view name) override {
    std::lock_guard lock(mu_);
    if (fail) return Error("paplay could not be started", Error("No such file or directory"));
    played_.emplace_back(name);
    return {};
  }
  void clear() {
    std::lock_guard lock(mu_);
    played_.clear();
  }
  std::vector<std::string> played() const {
    std::lock_guard lock(mu_);
    return played_;
  }

  bool fail = false;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> played_;
};

}  // namespace vantu::testing
