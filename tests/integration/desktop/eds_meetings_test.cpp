// The desktop's calendars through Evolution Data Server: its source registry and calendar factory run on a private
// session bus over a temporary home whose local calendar holds a few events. What the store reads of them, one pass
// of the meeting briefings over it, and a bus without the registry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/linux/eds_calendar_store.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::plugins::FakeNotifications;
using platform::CalendarAttendee;
using platform::CalendarEvent;

constexpr const char* kLibexec = "/usr/libexec/";

// Formats in UTC through gmtime_r, so the machine's time zone does not shift the events. The
// longest result in use, such as 19700101T000000Z for 0, has 16 characters and fits the buffer.
std::string ical_time(std::int64_t t, const char* format) {
  const time_t tt = static_cast<time_t>(t);
  struct tm utc {};
  gmtime_r(&tt, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &utc);
  return buf;
}
std::string utc(std::int64_t t) { return ical_time(t, "%Y%m%dT%H%M%SZ"); }
std::string date(std::int64_t t) { return ical_time(t, "%Y%m%d"); }

// END:VEVENT is appended directly, so `lines` must end with its own CRLF or the last property
// would run into it.
std::string vevent(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// The calendar's time: the first pass looks at kT + 60.
const std::int64_t kT = static_cast<std::int64_t>(::time(nullptr));
// Event times and read windows are offsets from this one value, so they stay in step however long
// the daemons take to start.
const std::int64_t kPass = kT + 60;

// The daemons and their home, once per test program.
class EdsTest : public ::testing::Test {
 protected:
  // The order counts: calendar and identity files first, then the bus and its address in the
  // environment, the registry, and last the calendar factory once the registry answers. A failed
  // assertion returns early and leaves `factory_` null, which SetUp turns into a failure of each
  // test.
  static void SetUpTestSuite() {
    home_ = new TempDir("vantu-eds");
    const fs::path h = home_->path();
    const fs::path data = h / "data", config = h / "config", runtime = h / "run";
    fs::create_directories(data / "evolution/calendar/system");
    fs::create_directories(config / "evolution/sources");
    fs::create_directories(runtime);
    // The XDG specification requires the runtime directory to be accessible to its owner alone.
    fs::permissions(runtime, fs::perms::owner_all);
    // 330 seconds is five and a half minutes, which the briefing's title shows as 6.
    const std::int64_t in6 = kPass + 330;
    write_file(data / "evolution/calendar/system/calendar.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//vantu tests//EN\r\n" +
                   vevent("single-1", "DTSTART:" + utc(in6) + "\r\nDTEND:" + utc(in6 + 1800) +
                                          "\r\nSUMMARY:Design review\r\nLOCATION:Room 3\r\n"
                                          "ATTENDEE;CN=Kim:mailto:kim@example.org\r\n"
                                          "ATTENDEE:mailto:nameless@example.org\r\n"
                                          "ATTENDEE;CN=Lee:mailto:lee@example.org\r\n") +
                   vevent("allday-1", "DTSTART;VALUE=DATE:" + date(kPass - 86400) + "\r\nDTEND;VALUE=DATE:" +
                                          date(kPass + 2 * 86400) + "\r\nSUMMARY:Holiday\r\n") +
                   vevent("cancelled-1", "DTSTART:" + utc(kPass + 240) + "\r\nDTEND:" + utc(kPass + 1200) +
                                             "\r\nSUMMARY:Dropped\r\nSTATUS:CANCELLED\r\n") +
                   vevent("weekly-1", "DTSTART:" + utc(in6 - 7 * 86400) + "\r\nDTEND:" + utc(in6 - 7 * 86400 + 900) +
                                          "\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Weekly sync\r\n") +
                   vevent("declined-1", "DTSTART:" + utc(kPass + 300) + "\r\nDTEND:" + utc(kPass + 900) +
                                            "\r\nSUMMARY:Skipped\r\n"
                                            "ATTENDEE;CN=Me;PARTSTAT=DECLINED:mailto:ME@Example.org\r\n"
                                            "ATTENDEE;CN=Park;PARTSTAT=ACCEPTED:mailto:park@example.org\r\n") +
                   "END:VCALENDAR\r\n");
    // The local calendar has no address of its own: the user's comes from a mail identity.
    write_file(config / "evolution/sources/me.source",
               "[Data Source]\nDisplayName=Me\nEnabled=true\nParent=\n\n[Mail Identity]\nAddress=me@example.org\n"
               "Name=Me\n");

    bus_ = new PrivateBus();
    ASSERT_TRUE(bus_->ok());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // Every directory points into the temporary home, so the daemons neither read nor change the
    // calendars of the person running the tests.
    const std::map<std::string, std::string> env = {{"HOME", h.string()},
                                                    {"XDG_DATA_HOME", data.string()},
                                                    {"XDG_CONFIG_HOME", config.string()},
                                                    {"XDG_CACHE_HOME", (h / "cache").string()},
                                                    {"XDG_RUNTIME_DIR", runtime.string()},
                                                    {"GSETTINGS_BACKEND", "memory"}};
    registry_ = new Child(Child::spawn({std::string(kLibexec) + "evolution-source-registry"}, env, h / "registry.log",
                                       h / "registry.log"));
    platform::EdsCalendarStore probe;
    // Waits for the registry to answer on the bus, as a started process is not yet a ready one.
    // Its log is printed if it does not come up within 20 seconds.
    ASSERT_TRUE(eventually([&] { return probe.authorization_status() == platform::kCalendarFullAccess; }, 20s))
        << read_file(h / "registry.log");
    factory_ = new Child(Child::spawn({std::string(kLibexec) + "evolution-calendar-factory"}, env, h / "factory.log",
                                      h / "factory.log"));
    // Reads the window the tests use until events come back, so that no test meets a calendar that
    // is still loading.
    ASSERT_TRUE(eventually(
        [&] {
          auto events = probe.events(kPass, kPass + 660);
          return events && !events->empty();
        },
        20s))
        << read_file(h / "factory.log");
  }
  void SetUp() override { ASSERT_TRUE(factory_ != nullptr && factory_->running()) << "no calendar daemons"; }
  // Takes things down in reverse: the daemons before the bus they talk on, and the home last.
  // After a set-up that stopped early some pointers are null, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete factory_;
    delete registry_;
    delete bus_;
    delete home_;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the daemons are
  // shared by the whole suite.
  static TempDir* home_;
  static PrivateBus* bus_;
  static Child* registry_;
  static Child* factory_;
};

TempDir* EdsTest::home_ = nullptr;
PrivateBus* EdsTest::bus_ = nullptr;
Child* EdsTest::registry_ = nullptr;
Child* EdsTest::factory_ = nullptr;

TEST_F(EdsTest, TheStoreReadsTheOccurrencesWithTheirFlags) {
  platform::EdsCalendarStore store;
  auto events = store.events(kPass, kPass + 660);
  ASSERT_TRUE(events) << events.error().text();
  // The order of the read is not relied on. Sorting by id fixes the positions that the references
  // below pick out.
  std::sort(events->begin(), events->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::vector<std::string> ids;
  for (const auto& e : *events) ids.push_back(e.id.value_or("?"));
  // Fatal on a mismatch, since the lines below index five elements. Cancelled and declined events
  // are expected here too: the store reports them with flags and leaves it to the briefing pass to
  // skip them.
  ASSERT_EQ(ids, (std::vector<std::string>{"allday-1", "cancelled-1", "declined-1", "single-1", "weekly-1"}));
  const CalendarEvent& allday = (*events)[0];
  const CalendarEvent& cancelled = (*events)[1];
  const CalendarEvent& declined = (*events)[2];
  const CalendarEvent& single = (*events)[3];
  const CalendarEvent& weekly = (*events)[4];

  EXPECT_TRUE(allday.all_day);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(single.all_day || single.cancelled);
  EXPECT_EQ(single.title, "Design review");
  EXPECT_EQ(single.location, "Room 3");
  EXPECT_EQ(single.start, kPass + 330);
  // An attendee without a CN has no name, and the address is not put in its place.
  EXPECT_EQ(single.attendees, (std::vector<CalendarAttendee>{
                                  {"Kim", false, false}, {std::nullopt, false, false}, {"Lee", false, false}}));
  // The start is that of the occurrence inside the window, not the series' DTSTART a week before.
  EXPECT_EQ(weekly.start, kPass + 330) << "this week's occurrence";
  EXPECT_EQ(weekly.title, "Weekly sync");
  // Both flags are set for Me alone, whose address is the mail identity's and whose PARTSTAT is
  // DECLINED.
  EXPECT_EQ(declined.attendees, (std::vector<CalendarAttendee>{{"Me", true, true}, {"Park", false, false}}));
}

TEST_F(EdsTest, APassOffersTheSingleAndTheRecurringMeeting) {
  StartupApp app;
  // Starts the application's clock at kT, so the 60 seconds advanced below bring it to kPass, the
  // time the events were laid out around.
  app.clock.set_wall(WallTime{std::chrono::seconds{kT}});
  app.calendar = std::make_shared<platform::EdsCalendarStore>();
  app.notifications =
      [](framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
    return std::unique_ptr<framework::plugins::Notifications>(std::make_unique<FakeNotifications>(std::move(dispatch)));
  };
  fs::create_directories(app.home.config());
  // Written before start(), so the briefings are already switched on when the application comes
  // up.
  std::ofstream(app.home.config() / "settings.json") << R"({"meetingBriefing": true})";
  ASSERT_TRUE(app.start().ok()) << app.log();
  auto service = app.app->plugin<framework::plugins::NotificationPlugin>()->notifications();
  ASSERT_TRUE(service) << service.error().text();
  auto* server = dynamic_cast<FakeNotifications*>(*service);
  ASSERT_NE(server, nullptr);
  app.advance(60s);
  ASSERT_TRUE(eventually([&] { return app.logged("meeting briefing offered"); }, 20s)) << app.log();
  app.settle();
  std::vector<std::string> titles;
  for (const auto& shown : server->shown()) titles.push_back(shown.notification.summary);
  // Both meetings start at the same second, so the order in which they are shown is not fixed.
  std::sort(titles.begin(), titles.end());
  // Two of the five events in the window are offered; the all-day, cancelled and declined ones
  // must not appear.
  EXPECT_EQ(titles, (std::vector<std::string>{"6분 뒤 회의 — Design review", "6분 뒤 회의 — Weekly sync"}));
  EXPECT_TRUE(app.logged("meeting briefing offered count=2")) << app.log();
}

TEST(EdsWithoutRegistryTest, AccessIsRestrictedAndNothingIsReadWithinTheLimits) {
  ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS"};
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // Set before the store is built, so that it meets this empty bus and not the suite's bus with
  // its daemons.
  ScopedEnv::set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  platform::EdsCalendarStore store(platform::EdsCalendarStore::Options{.status_limit = 2000ms, .read_limit = 2000ms});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store.authorization_status(), platform::kCalendarRestricted);
  // The limit is 2000 ms; the other 500 ms allow for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

  // Nothing to read, and no waiting beyond the limit either.
  const auto read_start = std::chrono::steady_clock::now();
  auto events = store.events(kPass, kPass + 660);
  // An error and an empty list are both accepted; what matters is that no event appears and the
  // call returns in time.
  EXPECT_TRUE(!events || events->empty());
  EXPECT_LT(std::chrono::steady_clock::now() - read_start, 2500ms);
}

}  // namespace
}  // namespace vantu::testing

// The calendar library keeps one-time GLib allocations (types, caches) to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:g_malloc0\n"; }
