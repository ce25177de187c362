// The calendar module: the calendar server's client libraries, opened when the calendars are first asked about.
#include "platform/linux/eds_calendar_store.hpp"
#include "platform/linux/service_modules.hpp"

extern "C" void vantu_calendar_store_new(std::shared_ptr<vantu::platform::CalendarStore>* out) {
  *out = std::make_shared<vantu::platform::EdsCalendarStore>();
}
