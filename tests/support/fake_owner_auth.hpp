#pragma once
// The owner's password prompt played by a test: whether it can be shown, what the person answers, and every
// reason it was shown with.

#include <mutex>
#include <string>
#include <vector>

#include "platform/owner_auth.hpp"

namespace vantu::testing {

class FakeOwnerAuth final : public platform::OwnerAuth {
 public:
  bool available() override {
    std::lock_guard lock(mu_);
    return available_;
  }
  platform::OwnerAnswer evaluate(std::string_view reason) override {
    std::lock_guard lock(mu_);
    shown_.emplace_back(reason);
    return answer_;
  }

  void set(bool available, platform::OwnerAnswer answer) {
    std::lock_guard lock(mu_);
    available_ = available;
    answer_ = answer;
  }
  std::vector<std::string> shown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  mutable std::mutex mu_;
  bool available_ = true;
  platform::OwnerAnswer answer_ = platform::OwnerAnswer::Yes;
  std::vector<std::string> shown_;
};

}  // namespace vantu::testing
