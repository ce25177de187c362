/*
 * Once a minute, reads the calendar a few minutes ahead and posts a notification for each meeting
 * about to begin, carrying the prompt its click puts into the launcher. watch_meetings starts a
 * chain in which a timer hands look to the blocking pool, and look's end sets the next timer. look
 * does the reading and posting, while pass decides what to offer from its arguments alone. The map
 * of offered meetings travels along the chain and keeps a later pass from repeating an offer.
 * request_access stands apart from the chain and blocks its thread until the user answers or the
 * wait runs out.
 */
#include "src/desktop/calendar.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "base/local_time.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/palette/outbox.hpp"

namespace vantu::calendar {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::calendar";
constexpr auto kEvery = std::chrono::seconds(60);
constexpr auto kAnswerWait = std::chrono::seconds(120);
constexpr std::int64_t kDueWindow = 600;     // a meeting is due this many seconds ahead
constexpr std::int64_t kReadWindow = 660;    // read a little further than that
constexpr std::int64_t kForgetAfter = 3600;  // an offered meeting is forgotten an hour after it began
constexpr std::size_t kMaxNames = 12;

// The start is part of the key, so a meeting moved to another time is offered again: "a@1000" and
// "a@2000" are different entries.
std::string key_of(const Meeting& m) { return m.id + "@" + std::to_string(m.start); }

std::string clean(std::string_view s) { return text::utf8_lossy(s); }

// The watch's own state; passes run one after another, so it needs no lock.
struct Watch {
  OfferedMap offered;
};

void look(framework::App& app, Watch& watch) {
  // Settings and access are read afresh on each pass, so switching the briefing on or off takes
  // effect at the next one without restarting the watch.
  const state::Settings settings = state::settings_snapshot(app.state<state::AppState>());
  if (!settings.meeting_briefing) return;
  auto store = app.try_state<platform::CalendarStore>();
  if (!store || store->authorization_status() != platform::kCalendarFullAccess) return;
  const auto now = static_cast<std::int64_t>(unix_seconds(app.clock().wall()));
  auto events = store->events(now, now + kReadWindow);
  if (!events) {
    // Tried again on the next pass.
    log::warn(kTarget, "calendar not read: " + events.error().text());
    return;
  }
  // By now every due meeting is already entered in `offered`; a notification that fails below is
  // logged and not tried again.
  auto offers = pass(now, *events, watch.offered, outbox::local_zone(app));
  for (Offer& offer : offers) {
    if (auto posted = notify::send_local(app, std::move(offer.notification),
                                         notify::route::FillLauncher{std::move(offer.prompt)});
        !posted)
      log::warn(kTarget, "meeting notification failed: " + posted.error().text());
  }
  if (!offers.empty()) log::info(kTarget, "meeting briefing offered", {{"count", offers.size()}});
}

// The next timer is set only after look returns, so passes cannot overlap and a slow read merely
// delays the next one. The shared pointer keeps the watch alive between passes.
void schedule(framework::App& app, std::shared_ptr<Watch> watch) {
  // The store may wait on the calendar daemons for seconds: off the pool that runs timers.
  app.after(kEvery, [&app, watch] {
    app.spawn_blocking([&app, watch] {
      look(app, *watch);
      schedule(app, watch);
    });
  });
}

}  // namespace

std::optional<Meeting> meeting_of(const platform::CalendarEvent& event) {
  if (event.all_day || event.cancelled || !event.start) return std::nullopt;
  bool declined = false;
  Meeting m;
  for (const auto& a : event.attendees) {
    if (a.current_user) {
      declined = a.declined;
    } else if (a.name) {
      m.attendees.push_back(clean(*a.name));
    }
  }
  // Checked after the loop, because the user's own entry may stand anywhere among the attendees.
  if (declined) return std::nullopt;
  m.id = clean(event.id.value_or(""));
  m.title = event.title && !event.title->empty() ? clean(*event.title) : "제목 없는 일정";
  m.start = *event.start;
  if (event.location) m.location = clean(*event.location);
  return m;
}

std::optional<Meeting> next_due_meeting(const std::vector<Meeting>& meetings, std::size_t& next, std::int64_t now,
                                        const OfferedMap& offered) {
  while (next < meetings.size()) {
    // `next` moves on before the test, so a caller that resumes never gets the same entry twice
    // and the loop always ends. With now = 1000, a start of 1600 is due, while 1000 and 1601 are
    // not.
    const Meeting& m = meetings[next++];
    // start > now first, so that start − now cannot overflow.
    if (m.start > now && m.start - now <= kDueWindow && !offered.contains(key_of(m))) return m;
  }
  return std::nullopt;
}

std::string flatten_text(std::string_view text) {
  std::string s = clean(text);
  // Replacing single bytes is fine in UTF-8: these ASCII values never occur inside a multi-byte
  // character.
  for (char& c : s)
    if (c == '{' || c == '}' || c == '\n') c = ' ';
  return std::string(text::trim(s));
}

std::string start_time(std::int64_t start, const TimeZone& zone) {
  // The years the calendar can name (1 to 9999).
  if (start < -62'135'596'800 || start > 253'402'300'799) return "";
  // A failing conversion costs only the clock time; the meeting is still offered.
  try {
    return format_local(zone.to_local(SysSeconds{std::chrono::seconds{start}}), "%H:%M");
  } catch (const std::exception&) {
    return "";
  }
}

std::string briefing_prompt(const Meeting& m, std::string_view time) {
  std::string out = "「" + flatten_text(m.title) + "」 회의(" + std::string(time);
  if (m.location)
    if (std::string place = flatten_text(*m.location); !place.empty()) out += " · " + place;
  out += ") 브리핑을 준비해 줘.";
  std::string names;
  // Counts names written, not attendees read, so names that flatten to nothing take no place among
  // the twelve.
  std::size_t used = 0;
  for (const auto& a : m.attendees) {
    if (used == kMaxNames) break;
    std::string name = flatten_text(a);
    if (name.empty()) continue;
    if (used++ > 0) names += ", ";
    names += name;
  }
  if (used > 0) out += " 참석: " + names + ".";
  out += " 관련 대화 · 문서 · 지난 결정을 모아 요점과 물어볼 것을 정리해 줘.";
  return out;
}

notify::HostNotification meeting_notification(const Meeting& m, std::int64_t now, std::string_view time) {
  // Rounds up to whole minutes: 60 s gives 1, 61 s gives 2, 600 s gives 10. As a due meeting
  // starts after `now`, the result is at least 1.
  const std::int64_t minutes = (m.start - now + 59) / 60;
  notify::HostNotification n;
  n.title = std::to_string(minutes) + "분 뒤 회의 — " + std::string(text::trim(clean(m.title)));
  n.body = std::string(time) + " 시작 · 누르면 브리핑 요청을 빠른 실행 창에 채워 둘게요";
  n.thread = "vantu-meetings";
  return n;
}

std::vector<Offer> pass(std::int64_t now, const std::vector<platform::CalendarEvent>& events, OfferedMap& offered,
                        const TimeZone& zone) {
  std::vector<Meeting> meetings;
  for (const auto& e : events)
    if (auto m = meeting_of(e)) meetings.push_back(std::move(*m));
  std::vector<Offer> offers;
  std::size_t next = 0;
  while (auto m = next_due_meeting(meetings, next, now, offered)) {
    // Entered before it is shown: a meeting is offered once even when showing it fails.
    offered[key_of(*m)] = m->start;
    const std::string time = start_time(m->start, zone);
    offers.push_back(Offer{meeting_notification(*m, now, time), briefing_prompt(*m, time)});
  }
  // Pruning only drops meetings that have begun, which next_due_meeting refuses anyway, so it
  // cannot bring an offer back; it keeps the map small.
  std::erase_if(offered, [now](const auto& entry) { return entry.second <= now - kForgetAfter; });
  return offers;
}

int authorization_status(framework::App& app) {
  auto store = app.try_state<platform::CalendarStore>();
  return store ? store->authorization_status() : platform::kCalendarRestricted;
}

void request_access(framework::App& app) {
  bool granted = false;
  auto store = app.try_state<platform::CalendarStore>();
  const int status = store ? store->authorization_status() : platform::kCalendarRestricted;
  // Once the user has answered, the stored status is the result and no question is put again.
  if (status != platform::kCalendarNotAsked) {
    granted = status == platform::kCalendarFullAccess;
  } else {
    struct Answer {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<bool> granted;
      bool gave_up = false;
    };
    // Shared by the timer, the store's callback and this thread; an answer may come after the wait
    // was given up, and must still find the record alive.
    auto answer = std::make_shared<Answer>();
    // The wait is on the application's clock, so that tests need not wait it out.
    const auto timer = app.after(kAnswerWait, [answer] {
      std::lock_guard lock(answer->mu);
      answer->gave_up = true;
      answer->cv.notify_all();
    });
    store->request_full_access([answer](bool g) {
      std::lock_guard lock(answer->mu);
      // The first answer stands; a repeated callback changes nothing.
      if (!answer->granted) answer->granted = g;
      answer->cv.notify_all();
    });
    std::unique_lock lock(answer->mu);
    // Also bounded in real time: a runtime that stops no longer runs the timer.
    answer->cv.wait_for(lock, kAnswerWait, [&] { return answer->granted.has_value() || answer->gave_up; });
    granted = answer->granted.value_or(false);
    // Released before the timer is cancelled, so that a timer callback already waiting for this
    // mutex can finish.
    lock.unlock();
    app.cancel_timer(timer);
  }
  log::info(kTarget, "calendar access requested", {{"granted", granted}});
}

void watch_meetings(framework::App& app) { schedule(app, std::make_shared<Watch>()); }

}  // namespace vantu::calendar
