#pragma once
// Meeting briefings: while `meetingBriefing` is on and the calendars may be read, a meeting about to begin is
// offered once in a notification whose click fills the quick launcher with a request to prepare a briefing for it.
// The calendars are reached through platform::CalendarStore, a managed record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar_store.hpp"
#include "src/desktop/notify.hpp"

namespace vantu {
class TimeZone;
}

namespace vantu::framework {
class App;
}

namespace vantu::calendar {

// One upcoming event as one pass reads it.
struct Meeting {
  std::string id;                      // the event's identifier, "" when it has none
  std::string title;                   // "제목 없는 일정" when it has none
  std::vector<std::string> attendees;  // named attendees other than the user, in the event's order
  std::int64_t start = 0;              // seconds since the Unix epoch
  std::optional<std::string> location;
  friend bool operator==(const Meeting&, const Meeting&) = default;
};

// "{id}@{start}" → start: meetings already offered. Owned by the watch; kept in memory only.
using OfferedMap = std::map<std::string, std::int64_t>;

// The meeting of an event; none for an all-day, cancelled or start-less event and one the user declined (a later
// entry of the user's wins over an earlier one).
std::optional<Meeting> meeting_of(const platform::CalendarEvent& event);

// Steps through `meetings` from `next`: the next one that starts within ten minutes (0 < start − now ≤ 600) and is
// not in `offered`; none when the list is used up.
std::optional<Meeting> next_due_meeting(const std::vector<Meeting>& meetings, std::size_t& next, std::int64_t now,
                                        const OfferedMap& offered);

// "{", "}" and line feeds become spaces, then white space is trimmed; "" counts as absent.
std::string flatten_text(std::string_view text);

// The start as local "%H:%M"; "" when the zone cannot say.
std::string start_time(std::int64_t start, const TimeZone& zone);

// The request put into the launcher: 「title」 회의(time · location) … 참석: up to 12 names. …
std::string briefing_prompt(const Meeting& meeting, std::string_view time);

// The notification offering the meeting.
notify::HostNotification meeting_notification(const Meeting& meeting, std::int64_t now, std::string_view time);

// What one pass offers: each due meeting's notification and the prompt its click puts into the launcher.
struct Offer {
  notify::HostNotification notification;
  std::string prompt;
};

// One pass over the events read at `now`: the due meetings are entered in `offered` and returned in order, then
// entries of meetings that began an hour ago or more are pruned.
std::vector<Offer> pass(std::int64_t now, const std::vector<platform::CalendarEvent>& events, OfferedMap& offered,
                        const TimeZone& zone);

// The access status of the calendars (3: full access, 1: none on this computer).
int authorization_status(framework::App& app);

// Asks for full access when the user was never asked; logs "calendar access requested" with whether it was
// granted. Waits up to 120 s for the answer; runs on a thread of its own.
void request_access(framework::App& app);

// Looks at the calendars every 60 s, the first time 60 s after start, for the life of the application.
void watch_meetings(framework::App& app);

}  // namespace vantu::calendar
