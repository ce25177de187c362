// Meeting briefings on the whole application over the headless backend, with a scripted calendar and notification
// server: when the calendar is read, what one minute's pass posts and where its click leads, a posting that fails,
// and the access request.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "src/desktop/calendar.hpp"
#include "src/desktop/notify.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/fake_calendar_store.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::plugins::FakeNotifications;

// The test and the application share one calendar store: the test scripts its answers and then
// reads how often it was asked. Time moves by the application's clock, so each minute's pass
// happens when a test calls for it.
class MeetingsTest : public ::testing::Test {
 protected:
  // Without a server no notification service is set up by the test, `notifications` stays null and
  // postings fail, which the failure test relies on.
  void start(bool briefing, bool server = true) {
    app.calendar = store;
    if (server)
      app.notifications = [](framework::plugins::MainDispatcher dispatch)
          -> Result<std::unique_ptr<framework::plugins::Notifications>> {
        return std::unique_ptr<framework::plugins::Notifications>(
            std::make_unique<FakeNotifications>(std::move(dispatch)));
      };
    fs::create_directories(app.home.config());
    std::ofstream(app.home.config() / "settings.json") << (briefing ? R"({"meetingBriefing": true})" : "{}");
    ASSERT_TRUE(app.start().ok()) << app.log();
    if (server) {
      auto service = app.app->plugin<framework::plugins::NotificationPlugin>()->notifications();
      ASSERT_TRUE(service) << service.error().text();
      // The plugin keeps ownership. The plain pointer serves for reading what was shown and is
      // good only while the application lives.
      notifications = dynamic_cast<FakeNotifications*>(*service);
    }
    app.settle();
  }

  // Event times are built from the application's clock and not the computer's, so they keep their
  // distance from the passes.
  std::int64_t now() const { return static_cast<std::int64_t>(unix_seconds(app.clock.wall())); }

  // One minute on, then waits until that pass has read the calendar `reads` times in all.
  void pass(std::size_t reads) {
    // Reads are counted from the start of the test, so callers pass 1, 2, 3 and not the increase.
    // The read can come some time after the clock moves, hence the wait; settling afterwards lets
    // the pass finish its posting and logging.
    app.advance(60s);
    ASSERT_TRUE(eventually([&] { return store->reads().size() >= reads; })) << app.log();
    app.settle();
  }

  // Counts lines that contain the text, so a line with it twice counts once.
  std::size_t count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& line : app.lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  StartupApp app;
  std::shared_ptr<FakeCalendarStore> store = std::make_shared<FakeCalendarStore>();
  FakeNotifications* notifications = nullptr;
};

platform::CalendarEvent meeting(std::string id, std::string title, std::int64_t start) {
  platform::CalendarEvent e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start = start;
  return e;
}

TEST_F(MeetingsTest, TheCalendarIsReadOnlyWithTheSettingOnAndFullAccess) {
  // Two passes go by with the setting off, so a first pass that merely had nothing to do yet
  // cannot explain the zero.
  start(false);
  app.advance(60s);
  app.settle();
  app.advance(60s);
  app.settle();
  EXPECT_EQ(store->status_asked(), 0) << "setting off: not even the access is looked at";

  store->set_status(platform::kCalendarRestricted);
  ASSERT_TRUE(state::update_settings(app.state(), [](state::Settings& s) { s.meeting_briefing = true; }).ok());
  // Which pass first sees the new setting is not fixed, so up to ten minutes are tried, each with
  // a short real wait. The assertion after the loop fails if none of them did.
  for (int i = 0; i < 10 && store->status_asked() == 0; ++i) {
    app.advance(60s);
    (void)eventually([&] { return store->status_asked() > 0; }, 1s);
  }
  ASSERT_GT(store->status_asked(), 0);
  app.settle();
  EXPECT_TRUE(store->reads().empty()) << "no full access: nothing read";
  // A pass only looks at the access it has; asking the user is left to calendar::request_access.
  EXPECT_EQ(store->requests(), 0) << "and nothing asked";

  store->set_status(platform::kCalendarFullAccess);
  for (int i = 0; i < 10 && store->reads().empty(); ++i) {
    app.advance(60s);
    (void)eventually([&] { return !store->reads().empty(); }, 1s);
  }
  ASSERT_FALSE(store->reads().empty());
  const auto [from, to] = store->reads().front();
  // The span read is 660 s, the 600 s that count and 60 s more.
  EXPECT_EQ(to - from, 660) << "a little beyond the ten minutes that count";
}

TEST_F(MeetingsTest, ADueMeetingIsPostedOnceAndItsClickFillsTheLauncher) {
  start(true);
  // The time at which the first pass will run. One meeting then starts in exactly 600 s and is
  // due; the other, in 601 s, misses by one second.
  const std::int64_t first = now() + 60;
  store->set_events({meeting("m1", " 주간 회의 ", first + 600), meeting("m2", "later", first + 601)});
  pass(1);
  ASSERT_NE(notifications, nullptr);
  auto shown = notifications->shown();
  ASSERT_EQ(shown.size(), 1u) << app.log();
  // The spaces around the calendar's title are trimmed before it goes into the text.
  EXPECT_EQ(shown[0].notification.summary, "10분 뒤 회의 — 주간 회의");
  // 1'700'000'660 is 07:24 nine hours east of UTC.
  EXPECT_EQ(shown[0].notification.body, "07:24 시작 · 누르면 브리핑 요청을 빠른 실행 창에 채워 둘게요");
  EXPECT_EQ(count("meeting briefing offered count=1"), 1u) << app.log();

  // Its click fills the launcher with the briefing request.
  auto entry = notify::find_pending(app.app->state<notify::Notifier>(), shown[0].notification.tag);
  // The notification's tag is the link between what is shown and where its click leads, so the
  // route is looked up by it.
  ASSERT_TRUE(entry);
  const auto* fill = std::get_if<notify::route::FillLauncher>(&entry->route);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->text,
            "「주간 회의」 회의(07:24) 브리핑을 준비해 줘. 관련 대화 · 문서 · 지난 결정을 모아 요점과 물어볼 것을 "
            "정리해 줘.");

  // A minute later: the first is not offered again, the second is due now.
  pass(2);
  shown = notifications->shown();
  ASSERT_EQ(shown.size(), 2u);
  // At this pass the meeting is 601 - 60 = 541 s away, a little over nine minutes, and the text
  // says ten: the minutes are rounded up.
  EXPECT_EQ(shown[1].notification.summary, "10분 뒤 회의 — later");
  // A third pass, with both meetings still ahead, posts nothing new, so the total stays at two.
  pass(3);
  EXPECT_EQ(notifications->shown().size(), 2u);
}

TEST_F(MeetingsTest, AFailedPostingIsLoggedAndNotRetriedAndAFailedReadIsTriedAgain) {
  start(true, false);  // no notification server
  store->fail_reads("calendar daemon gone");
  pass(1);
  EXPECT_EQ(count("calendar not read: calendar daemon gone"), 1u) << app.log();

  // Five minutes after the coming pass, well inside the ten that count. That it is found at all
  // shows the failed read did not end the passes.
  store->set_events({meeting("m1", "T", now() + 60 + 300)});
  pass(2);
  EXPECT_EQ(count("meeting notification failed: "), 1u) << app.log();
  pass(3);
  EXPECT_EQ(count("meeting notification failed: "), 1u) << "not retried";
  // The meeting is logged as offered even though its posting failed, and it counts as offered from
  // then on, which is why the third pass leaves it alone.
  EXPECT_EQ(count("meeting briefing offered"), 1u);
}

TEST_F(MeetingsTest, AccessIsAskedForOnlyWhenTheUserWasNeverAsked) {
  start(false);
  struct Case {
    int status;
    std::optional<bool> answer;
    bool asked;
    const char* logged;
  };
  // The stored status decides first. Full access is granted without a question, and a restricted
  // calendar is denied even though the scripted answer is yes; only a user never asked is asked,
  // and then the answer counts.
  const Case cases[] = {
      {platform::kCalendarFullAccess, std::nullopt, false, "calendar access requested granted=true"},
      {platform::kCalendarRestricted, true, false, "calendar access requested granted=false"},
      {platform::kCalendarNotAsked, true, true, "calendar access requested granted=true"},
      {platform::kCalendarNotAsked, false, true, "calendar access requested granted=false"},
      // Nobody answers: given up after 120 s on the application's clock.
      {platform::kCalendarNotAsked, std::nullopt, true, "calendar access requested granted=false"},
  };
  for (const auto& c : cases) {
    store->set_status(c.status);
    store->set_answer(c.answer);
    // The store and the log carry over from case to case, so each case compares with the counts
    // taken before it.
    const int requests = store->requests();
    const std::size_t before = count(c.logged);
    // request_access blocks until it is answered or gives up, so it runs on its own thread and
    // leaves this one free to move the clock.
    std::thread asking([&] { calendar::request_access(*app.app); });
    if (c.status == platform::kCalendarNotAsked && !c.answer) {
      // The request must have been made before the clock moves. Otherwise the 120 s could pass
      // before the wait begins, and the join below would never return.
      ASSERT_TRUE(eventually([&] { return store->requests() > requests; }));
      app.advance(120s);
    }
    asking.join();
    EXPECT_EQ(store->requests() - requests, c.asked ? 1 : 0) << c.status;
    EXPECT_EQ(count(c.logged), before + 1) << c.status << "\n" << app.log();
  }
}

}  // namespace
}  // namespace vantu::testing
