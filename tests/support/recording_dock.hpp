/*
 * Appends what each setter receives to that setter's own list and reports success. The getters
 * copy a list under the same mutex, so a test can read while another thread sets. Order holds
 * within a list, not between badges, progress and quick lists.
 */
#pragma once
// A dock that records what it is given: every badge, progress and quick list, in order.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dock.hpp"

namespace vantu::testing {

class RecordingDock final : public platform::Dock {
 public:
  Status set_badge(std::optional<std::uint32_t> count) override {
    std::lock_guard lock(mu_);
    // An empty count is an entry too: 3 and then nothing leaves two records, and repeats are kept.
    badges_.push_back(count);
    return {};
  }
  Status set_progress(std::optional<double> fraction) override {
    std::lock_guard lock(mu_);
    progress_.push_back(fraction);
    return {};
  }
  Status set_quick_list(const std::vector<platform::QuickListItem>& items) override {
    std::lock_guard lock(mu_);
    lists_.push_back(items);
    return {};
  }

  std::vector<std::optional<std::uint32_t>> badges() const {
    std::lock_guard lock(mu_);
    return badges_;
  }
  std::vector<std::optional<double>> progress() const {
    std::lock_guard lock(mu_);
    return progress_;
  }
  std::vector<std::vector<platform::QuickListItem>> quick_lists() const {
    std::lock_guard lock(mu_);
    return lists_;
  }

 private:
  // Mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  std::vector<std::optional<std::uint32_t>> badges_;
  std::vector<std::optional<double>> progress_;
  std::vector<std::vector<platform::QuickListItem>> lists_;
};

}  // namespace vantu::testing
