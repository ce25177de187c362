#pragma once
// An application launcher for tests: records every desktop entry it is asked to start and starts nothing; told
// to, it fails with the reason given, as a launch the system refused would.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_launcher.hpp"

namespace vantu::testing {

class RecordingAppLauncher final : public platform::AppLauncher {
 public:
  Status launch(const std::filesystem::path& desktop_entry) override {
    std::lock_guard lock(mu_);
    launched_.push_back(desktop_entry);
    if (failure_) return Error(*failure_);
    return {};
  }

  void fail_with(std::optional<std::string> reason) {
    std::lock_guard lock(mu_);
    failure_ = std::move(reason);
  }
  std::vector<std::filesystem::path> launched() const {
    std::lock_guard lock(mu_);
    return launched_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> launched_;
  std::optional<std::string> failure_;
};

}  // namespace vantu::testing
