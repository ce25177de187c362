#pragma once
// The desktop's file manager as a record: what was opened or revealed, in order, with a failure to
// answer when a test sets one.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_manager.hpp"

namespace vantu::testing {

class RecordingFileManager final : public platform::FileManager {
 public:
  Status reveal(const std::filesystem::path& path) override { return record("reveal " + path.string()); }
  Status open_folder(const std::filesystem::path& folder) override { return record("open " + folder.string()); }
  // "reveal <path>" and "open <folder>", in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void fail_with(std::string failure) {
    std::lock_guard lock(mu_);
    failure_ = std::move(failure);
  }

 private:
  Status record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    if (!failure_.empty()) return Error(failure_);
    return {};
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::string failure_;
};

}  // namespace vantu::testing
