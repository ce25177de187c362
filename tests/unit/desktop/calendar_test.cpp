// Meeting briefings as a function of the time, the events, the offered meetings and the zone: which meetings are
// offered, with what texts, and what is remembered between passes.
#include "src/desktop/calendar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "base/local_time.hpp"

namespace vantu::calendar {
namespace {

using platform::CalendarAttendee;
using platform::CalendarEvent;

// 2023-11-15 10:00 in a zone nine hours east of UTC.
constexpr std::int64_t kTen = 1'700'010'000;
// A fixed offset keeps the expected "10:00" independent of the machine's own zone and of daylight
// saving: kTen is 01:00 UTC, plus nine hours.
const auto kZone = fixed_time_zone(std::chrono::hours{9});

// The id and the start together identify a meeting in the offered map, so tests with several
// different meetings must pass different ids.
CalendarEvent event(std::string title, std::int64_t start, std::string id = "e1") {
  CalendarEvent e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start = start;
  return e;
}

std::vector<std::string> titles(const std::vector<Offer>& offers) {
  std::vector<std::string> out;
  for (const auto& o : offers) out.push_back(o.notification.title);
  return out;
}

TEST(CalendarTest, AMeetingIsDueWithinTenMinutesAndCountsWholeMinutesUp) {
  struct Case {
    std::int64_t ahead;
    std::string want;  // "" for not offered
  };
  // The window is open at zero and closed at 600 seconds: a meeting starting this very second is
  // no longer offered. Minutes round up, so 541 s is still 10 and 540 s is 9, and one second shows
  // as 1 rather than 0.
  const Case cases[] = {{600, "10분 뒤 회의 — T"},
                        {601, ""},
                        {599, "10분 뒤 회의 — T"},
                        {541, "10분 뒤 회의 — T"},
                        {540, "9분 뒤 회의 — T"},
                        {30, "1분 뒤 회의 — T"},
                        {1, "1분 뒤 회의 — T"},
                        {0, ""},
                        {-30, ""}};
  for (const auto& c : cases) {
    // Each case needs its own map; the event is the same throughout, so a shared one would
    // suppress the offers after the first.
    OfferedMap offered;
    const auto offers = pass(kTen - c.ahead, {event("T", kTen)}, offered, *kZone);
    EXPECT_EQ(titles(offers), c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want})
        << c.ahead;
  }

  // 601 s ahead: offered on the next pass, a minute later.
  OfferedMap offered;
  // A pass that comes too early must leave no trace in the map, or the one at 541 s would stay
  // silent.
  EXPECT_TRUE(pass(kTen - 601, {event("T", kTen)}, offered, *kZone).empty());
  EXPECT_EQ(titles(pass(kTen - 541, {event("T", kTen)}, offered, *kZone)),
            std::vector<std::string>{"10분 뒤 회의 — T"});
}

TEST(CalendarTest, TheNotificationAndThePromptOfTheExample) {
  CalendarEvent e = event("주간 회의", kTen);
  e.location = "3층";
  // The two flags mark the user's own entry and a declined invitation. The prompt's list leaves
  // out the user and the entry without a name, so 김 and 이 remain.
  e.attendees = {{"김", false, false}, {std::nullopt, false, false}, {"나", true, false}, {"이", false, false}};
  OfferedMap offered;
  const auto offers = pass(kTen - 300, {e}, offered, *kZone);
  // Fatal on purpose: reading offers[0] from an empty vector would be undefined.
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].notification.title, "5분 뒤 회의 — 주간 회의");
  EXPECT_EQ(offers[0].notification.body, "10:00 시작 · 누르면 브리핑 요청을 빠른 실행 창에 채워 둘게요");
  EXPECT_EQ(offers[0].notification.thread, "vantu-meetings");
  EXPECT_FALSE(offers[0].notification.level) << "posted as an active one";
  EXPECT_EQ(
      offers[0].prompt,
      "「주간 회의」 회의(10:00 · 3층) 브리핑을 준비해 줘. 참석: 김, 이. 관련 대화 · 문서 · 지난 결정을 모아 요점과 "
      "물어볼 것을 정리해 줘.");
}

TEST(CalendarTest, PromptAndTitleTexts) {
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> location;
    std::vector<CalendarAttendee> attendees;
    std::string want_title;
    std::string want_prompt;
  };
  const std::string tail = " 관련 대화 · 문서 · 지난 결정을 모아 요점과 물어볼 것을 정리해 줘.";
  std::vector<CalendarAttendee> fifteen;
  std::string twelve;
  for (int i = 1; i <= 15; ++i) {
    fifteen.push_back({"p" + std::to_string(i), false, false});
    // Builds "p1, p2, …, p12", the expected list, since the prompt stops after twelve names.
    if (i <= 12) twelve += (i > 1 ? ", p" : "p") + std::to_string(i);
  }
  // The user's entry goes in among the first twelve. If it counted towards the limit before being
  // dropped, the list would end at p11.
  fifteen.insert(fifteen.begin() + 3, CalendarAttendee{"나", true, false});
  // Each brace and line feed becomes one space, then the ends are trimmed: " {a}\nb " turns into
  // "a  b" with two spaces inside. A carriage return is kept. Whatever is blank after that counts
  // as missing, so the location "\n{ }\n" leaves no " · " behind and the attendee "\n" drops out
  // of the list.
  const Case cases[] = {
      {std::nullopt,
       std::nullopt,
       {},
       "1분 뒤 회의 — 제목 없는 일정",
       "「제목 없는 일정」 회의(10:00) 브리핑을 준비해 줘." + tail},
      // Braces and line feeds are flattened in the prompt only; the title is only trimmed.
      {" {a}\nb ", "\n{ }\n", {}, "1분 뒤 회의 — {a}\nb", "「a  b」 회의(10:00) 브리핑을 준비해 줘." + tail},
      {"T",
       "r\rs",
       {{" {x} ", false, false}, {"\n", false, false}},
       "1분 뒤 회의 — T",
       "「T」 회의(10:00 · r\rs) 브리핑을 준비해 줘. 참석: x." + tail},
      {"T", std::nullopt, fifteen, "1분 뒤 회의 — T",
       "「T」 회의(10:00) 브리핑을 준비해 줘. 참석: " + twelve + "." + tail},
  };
  for (const auto& c : cases) {
    CalendarEvent e = event("", kTen);
    e.title = c.title;
    e.location = c.location;
    e.attendees = c.attendees;
    OfferedMap offered;
    const auto offers = pass(kTen - 30, {e}, offered, *kZone);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].notification.title, c.want_title);
    EXPECT_EQ(offers[0].prompt, c.want_prompt);
  }
}

TEST(CalendarTest, EventsThatAreNoMeetingsForTheUserAreNeverOffered) {
  // Starts from an event that would be offered and changes one thing, so a missing offer can be
  // put down to that change.
  auto with = [](auto change) {
    CalendarEvent e = event("T", kTen);
    change(e);
    return e;
  };
  const CalendarEvent skipped[] = {
      with([](CalendarEvent& e) { e.all_day = true; }),
      with([](CalendarEvent& e) { e.cancelled = true; }),
      with([](CalendarEvent& e) { e.start.reset(); }),
      with([](CalendarEvent& e) {
        e.attendees = {{"나", true, true}};
      }),
      // The user's later entry wins.
      with([](CalendarEvent& e) {
        e.attendees = {{"나", true, false}, {"나", true, true}};
      }),
  };
  for (const auto& e : skipped) {
    OfferedMap offered;
    // The map must stay empty as well: a remembered event could not be offered later if, say, the
    // user accepted it after all.
    EXPECT_TRUE(pass(kTen - 60, {e}, offered, *kZone).empty());
    EXPECT_TRUE(offered.empty());
  }
  OfferedMap offered;
  // The same two entries in reverse order, which shows that position decides and not the mere
  // presence of a refusal.
  const auto taken = with([](CalendarEvent& e) { e.attendees = {{"나", true, true}, {"나", true, false}}; });
  EXPECT_EQ(pass(kTen - 60, {taken}, offered, *kZone).size(), 1u);
}

TEST(CalendarTest, AMeetingIsOfferedOnceUntilItMovesAndForgottenAnHourAfterItBegan) {
  OfferedMap offered;
  // B starts two minutes after A, so at 300 s before A it is 420 s away, or 7 minutes.
  const std::vector<CalendarEvent> events = {event("A", kTen, "a"), event("B", kTen + 120, "b")};
  EXPECT_EQ(titles(pass(kTen - 300, events, offered, *kZone)),
            (std::vector<std::string>{"5분 뒤 회의 — A", "7분 뒤 회의 — B"}));
  EXPECT_TRUE(pass(kTen - 240, events, offered, *kZone).empty()) << "seen again: not offered again";

  // B moved five minutes later: a new start, offered again.
  EXPECT_EQ(titles(pass(kTen - 180, {event("A", kTen, "a"), event("B", kTen + 420, "b")}, offered, *kZone)),
            std::vector<std::string>{"10분 뒤 회의 — B"});
  // The move adds an entry beside the old one, because the start is part of the key: A, B at its
  // old start and B at its new one.
  EXPECT_EQ(offered.size(), 3u);

  // Kept until an hour after each start.
  (void)pass(kTen + 3599, {}, offered, *kZone);
  // Passes without events still clear out old entries. At 3599 s after A's start all three remain;
  // one second later A goes, while B's earlier start is just 3480 s old.
  EXPECT_EQ(offered.size(), 3u);
  (void)pass(kTen + 3600, {}, offered, *kZone);
  // Keys have the form id@start and the value repeats the start, from which the hour is measured.
  EXPECT_EQ(offered, (OfferedMap{{"b@" + std::to_string(kTen + 120), kTen + 120},
                                 {"b@" + std::to_string(kTen + 420), kTen + 420}}));

  // Two copies of one meeting in one pass (two calendars holding it): one offer.
  OfferedMap fresh;
  // The first copy has to be recorded during the pass itself, so that the second finds it there.
  EXPECT_EQ(pass(kTen - 60, {event("A", kTen, "a"), event("A", kTen, "a")}, fresh, *kZone).size(), 1u);
}

TEST(CalendarTest, AStartTheCalendarCannotNameHasNoTime) {
  EXPECT_EQ(start_time(kTen, *kZone), "10:00");
  // Nine hours added to the largest 64-bit value would overflow. Both extremes must come back as
  // an empty text, not as a wrapped or meaningless time.
  EXPECT_EQ(start_time(std::numeric_limits<std::int64_t>::max(), *kZone), "");
  EXPECT_EQ(start_time(std::numeric_limits<std::int64_t>::min(), *kZone), "");
}

}  // namespace
}  // namespace vantu::calendar
