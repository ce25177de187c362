#pragma once
// The user's desktop calendars as meeting briefings read them: whether the application may read events, and the
// events that start within a window of time. The Linux implementation (Evolution Data Server) is in
// platform/linux/eds_calendar_store.hpp; tests use a scriptable fake.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

// Access to calendar events, with the numbers the calendar permission uses for it.
inline constexpr int kCalendarNotAsked = 0;
inline constexpr int kCalendarRestricted = 1;
inline constexpr int kCalendarDenied = 2;
inline constexpr int kCalendarFullAccess = 3;

struct CalendarAttendee {
  std::optional<std::string> name;  // the display name; none when the calendar gives none
  bool current_user = false;        // the attendee is the user of this computer
  bool declined = false;
  friend bool operator==(const CalendarAttendee&, const CalendarAttendee&) = default;
};

// One occurrence of an event (a recurring event gives one per occurrence).
struct CalendarEvent {
  std::optional<std::string> id;      // the event's identifier, shared by its occurrences
  std::optional<std::string> title;   // none when it has none
  std::optional<std::int64_t> start;  // whole seconds since the Unix epoch; none when it has no start
  bool all_day = false;
  bool cancelled = false;
  std::optional<std::string> location;
  std::vector<CalendarAttendee> attendees;  // in the event's order
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
  // One of the numbers above; never waits longer than the store's time limit.
  virtual int authorization_status() = 0;
  // Asks the user for full access; `done` hears the answer once, on any thread, or never when nobody answers.
  virtual void request_full_access(std::function<void(bool granted)> done) = 0;
  // The occurrences that overlap [from, to], in the calendars' order; an error when the calendars could not be
  // read within the store's time limit.
  virtual Result<std::vector<CalendarEvent>> events(std::int64_t from, std::int64_t to) = 0;
};

// No calendar: access is restricted, nothing is asked, no event is read.
class UnavailableCalendarStore final : public CalendarStore {
 public:
  int authorization_status() override { return kCalendarRestricted; }
  void request_full_access(std::function<void(bool)> done) override { done(false); }
  Result<std::vector<CalendarEvent>> events(std::int64_t, std::int64_t) override {
    return Error("no calendar on this assembly");
  }
};

}  // namespace vantu::platform
