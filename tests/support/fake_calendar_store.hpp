#pragma once
// A calendar the test scripts: the access status, the answer to an access request (or none), and the events or a
// failure that reads return. Every request and read is counted.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/calendar_store.hpp"

namespace vantu::testing {

class FakeCalendarStore final : public platform::CalendarStore {
 public:
  int authorization_status() override {
    std::lock_guard lock(mu_);
    ++status_asked_;
    return status_;
  }
  void request_full_access(std::function<void(bool)> done) override {
    std::optional<bool> answer;
    {
      std::lock_guard lock(mu_);
      ++requests_;
      answer = answer_;
    }
    if (answer) done(*answer);
  }
  Result<std::vector<platform::CalendarEvent>> events(std::int64_t from, std::int64_t to) override {
    std::lock_guard lock(mu_);
    reads_.emplace_back(from, to);
    if (failure_) return Error(*failure_);
    return events_;
  }

  void set_status(int status) {
    std::lock_guard lock(mu_);
    status_ = status;
  }
  // What a request answers; none: it is never answered.
  void set_answer(std::optional<bool> granted) {
    std::lock_guard lock(mu_);
    answer_ = granted;
  }
  void set_events(std::vector<platform::CalendarEvent> events) {
    std::lock_guard lock(mu_);
    events_ = std::move(events);
    failure_.reset();
  }
  void fail_reads(std::string message) {
    std::lock_guard lock(mu_);
    failure_ = std::move(message);
  }
  // The windows asked for, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> reads() const {
    std::lock_guard lock(mu_);
    return reads_;
  }
  int requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  int status_asked() const {
    std::lock_guard lock(mu_);
    return status_asked_;
  }

 private:
  mutable std::mutex mu_;
  int status_ = platform::kCalendarFullAccess;
  std::optional<bool> answer_;
  std::vector<platform::CalendarEvent> events_;
  std::optional<std::string> failure_;
  std::vector<std::pair<std::int64_t, std::int64_t>> reads_;
  int requests_ = 0;
  int status_asked_ = 0;
};

}  // namespace vantu::testing
