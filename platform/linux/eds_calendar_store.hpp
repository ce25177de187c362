#pragma once
// The desktop's calendars through Evolution Data Server on the session bus. Access is full while the source
// registry answers there, and restricted otherwise; nothing is ever asked of the user. Every call ends within its
// time limit: a daemon that stops answering costs one limit, and while a call it left behind is still running the
// next ones fail at once instead of piling up.

#include <chrono>
#include <memory>

#include "platform/calendar_store.hpp"

namespace vantu::platform {

class EdsCalendarStore final : public CalendarStore {
 public:
  struct Options {
    std::chrono::milliseconds status_limit{5000};  // the registry's answer
    std::chrono::milliseconds read_limit{20000};   // one read of every calendar
  };

  EdsCalendarStore() : EdsCalendarStore(Options{}) {}
  explicit EdsCalendarStore(Options options);

  int authorization_status() override;
  // Nothing to ask on this desktop: answers whether access is full.
  void request_full_access(std::function<void(bool granted)> done) override;
  // The enabled calendars but the address book's birthdays, connected without waiting to be online, with
  // recurrences expanded. A calendar that cannot be read is left out; an error only when none could be.
  Result<std::vector<CalendarEvent>> events(std::int64_t from, std::int64_t to) override;

  struct Gate;

 private:
  Options options_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace vantu::platform
