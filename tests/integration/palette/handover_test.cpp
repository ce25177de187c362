// Handing texts to agents on the whole application over the headless backend, with the test console installed in
// `main` and the loopback dev service as the service: the hand-over, the outbox's delivery passes and scheduling,
// its two commands, and saved commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "src/app/state.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/context.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/saved.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/fake_plugins.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::headless::CallResult;
using outbox::Item;

// In seconds since the Unix epoch. Creation and due times are compared with it for equality, so
// the clock must stand still unless a test advances it.
constexpr std::uint64_t kStart = 1'700'000'000;  // the manual clock's first reading

// Starts the application and brings it to a quiet, known state. A test then makes the console
// ready, changes the account or cuts the connection, acts, and reads the result from the emitted
// actions, the stored queue, the notices and the log. console_ready() speaks through the `main`
// window, so it has to come before close_main().
class HandoverApp {
 public:
  // Onboarded with a saved sign-in and a console installed: it starts into `main`.
  explicit HandoverApp(std::function<void(StartupApp&)> before_start = {}) {
    dev.write_settings({{"onboardingCompleted", true}});
    dev.save_sign_in(*s.credentials);
    s.notifications =
        [this](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto fake = std::make_unique<framework::plugins::FakeNotifications>(std::move(dispatch));
      // The pointer is taken before ownership moves to the application, and is good only as long
      // as the application keeps the object.
      server = fake.get();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(fake));
    };
    // Runs last before the start, so a test can still replace the clock or the zone the
    // application begins with.
    if (before_start) before_start(s);
    // EXPECT and not ASSERT, because ASSERT returns from the function and gtest does not allow
    // that in a constructor.
    EXPECT_TRUE(s.start().ok()) << s.log();
    // The start-up restore signs the saved account in; let it finish before a test chooses who is signed in.
    EXPECT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
    s.settle();
    s.backend->user_focus("main", false);  // notices stay quiet while the console has the user's attention
  }

  framework::App& app() { return *s.app; }
  const fs::path& data() { return s.state().data_dir; }

  // The console page in `main` listens for actions and says it is ready with these features.
  void console_ready(std::vector<std::string> features = {}) {
    // Listening comes before the ready call, so no action can be sent to a page that does not hear
    // it yet.
    auto listened = s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    ASSERT_EQ(listened.state, CallResult::State::Resolved) << listened.error;
    auto ready = s.backend->call("main", "host_console_ready", {{"features", features}});
    ASSERT_EQ(ready.state, CallResult::State::Resolved) << ready.error;
  }
  std::vector<Json> actions() {
    // Pumps first so that events still waiting are counted. The list grows from the start of the
    // application and is not cleared by reading: after a second hand-over it holds two actions.
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }
  // Puts the session straight into the console's state, under its lock and without a sign-in flow.
  // No value leaves nobody signed in. It replaces the account the start-up restored, so it works
  // only after that restore has ended.
  void sign_in(std::optional<std::string> sub) {
    auto& console = app().state<console::ConsoleState>();
    std::lock_guard lock(console.session_mu);
    console.session.reset();
    if (sub) console.session = auth::AuthSession{"at", *sub, std::nullopt, std::nullopt, "dev", {}};
  }
  void close_main() {
    ASSERT_TRUE(app().get_window("main")->destroy().ok());
    // Lets the application handle the end of the window before the test goes on.
    s.backend->pump();
  }
  // The service stops answering (a closed port): the console cannot be reached.
  void go_offline() {
    // The address is changed in the settings, so the service stays out of reach for the rest of
    // the test.
    auto saved = state::update_settings(
        s.state(), [](state::Settings& settings) { settings.environment.platform_url = "http://127.0.0.1:9"; });
    ASSERT_TRUE(saved.ok()) << saved.error().text();
  }

  // Loaded from the data folder at each call, so the checks see what was stored and not a copy in
  // memory.
  std::vector<Item> queue() { return outbox::load_outbox(data()); }
  // Writes the items without hand_over or schedule, so ids, accounts and due times are exactly
  // what the test gives.
  void seed(std::vector<Item> items) { ASSERT_TRUE(outbox::save_outbox(data(), items).ok()); }
  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("main", command, std::move(args));
  }
  // Counts the log lines that contain the text; a line with it twice counts once.
  int count(const std::string& text) {
    int n = 0;
    for (const auto& line : s.lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  // The titles of the notices shown so far; posting ends on the main thread.
  std::vector<std::string> notices() {
    s.settle();
    std::vector<std::string> out;
    for (const auto& one : server->shown()) out.push_back(one.notification.summary);
    return out;
  }
  // Whether a notice with this title (and this body, when one is given) was shown.
  bool noticed(const std::string& title, const std::optional<std::string>& body = std::nullopt) {
    // Looks for one fitting notice and ignores the others. A test that must rule out further
    // notices compares the list from notices() instead.
    s.settle();
    const auto shown = server->shown();
    return std::any_of(shown.begin(), shown.end(), [&](const auto& one) {
      return one.notification.summary == title && (!body || one.notification.body == *body);
    });
  }

  // Members are built in this order: dev takes the home folder of s, so s has to stay above it.
  StartupApp s{"vantu_desktop=debug"};
  DevServiceHome dev{s.home};
  framework::plugins::FakeNotifications* server = nullptr;
};

// The agent comes last here but third in Item, so the arguments cannot be copied across by
// position. Items count as queued 100 seconds before the clock's start, which is 1699999900.
Item item(std::string id, std::string text, std::optional<std::string> account = std::nullopt,
          std::optional<std::uint64_t> due = std::nullopt, std::optional<std::string> agent = std::nullopt) {
  return Item{std::move(id), std::move(text), std::move(agent), {}, std::move(account), kStart - 100, due};
}

std::vector<std::string> ids(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// The action is compared as its whole JSON text, so an extra key or another key order fails as
// well as a wrong value.
TEST(HandOverTest, ReachableConsoleGetsTheTextAsTheAgentAndFeaturesAllow) {
  // Given in each case, though only the launch without an agent passes it on.
  const std::vector<files::DroppedFile> files = {{"t1", "a.txt", 3}};
  struct Case {
    const char* name;
    std::vector<std::string> features;
    std::optional<std::string> agent;
    std::optional<bool> open_mini;
    std::string action;  // as the console receives it
    bool main_shown;
    const char* log;
  };
  // The agent needs launch-task-agent, else the console is sent to that agent's new chat by path
  // alone. Any open_mini value asks for a detached launch: the last case passes false and still
  // falls back for want of launch-task-detached. Only the detached launch leaves the window where
  // it is.
  const Case cases[] = {
      {"no agent: with its files",
       {},
       std::nullopt,
       std::nullopt,
       R"({"action":"launch-task","text":"hello","files":[{"token":"t1","name":"a.txt","size":3}]})",
       true,
       nullptr},
      {"an agent the console launches into: never with files",
       {"launch-task-agent"},
       "ag",
       std::nullopt,
       R"({"action":"launch-task","text":"hello","agentId":"ag"})",
       true,
       nullptr},
      {"an agent it cannot launch into: its new chat",
       {},
       "ag",
       std::nullopt,
       R"({"action":"navigate","path":"/agents/ag/conversations/new"})",
       true,
       "console lacks launch-task-agent — opening new chat instead"},
      {"detached, quietly",
       {"launch-task-detached", "launch-task-agent"},
       "ag",
       true,
       R"({"action":"launch-task","text":"hello","agentId":"ag","detached":true,"openMini":true})",
       false,
       nullptr},
      {"detached wanted but not offered",
       {"launch-task-agent"},
       "ag",
       false,
       R"({"action":"launch-task","text":"hello","agentId":"ag"})",
       true,
       "console lacks launch-task-detached — opening instead"},
  };
  for (const auto& c : cases) {
    // A new application for each case, since actions and log lines pile up over its life.
    HandoverApp h;
    h.console_ready(c.features);
    // Read just before the hand-over, because the start may already have given the window the
    // focus.
    const int raised = h.s.backend->window("main").focus_count;
    outbox::hand_over(h.app(), "hello", c.agent, files, c.open_mini);
    auto actions = h.actions();
    ASSERT_EQ(actions.size(), 1u) << c.name;
    EXPECT_EQ(actions[0].dump(), c.action) << c.name;
    EXPECT_EQ(h.s.backend->window("main").focus_count > raised, c.main_shown) << c.name;
    // No text here means only that no particular log line is expected.
    if (c.log) {
      EXPECT_TRUE(h.s.logged(c.log)) << c.name;
    }
    EXPECT_TRUE(h.queue().empty()) << c.name;
  }
}

// Whatever keeps the text from the console, it must end up stored once, with the agent and account
// it was meant for, and the user must be told the matching reason.
TEST(HandOverTest, TextWaitsInTheQueueWhileTheConsoleCannotTakeIt) {
  struct Case {
    const char* name;
    std::function<void(HandoverApp&)> arrange;
    bool offline;  // else the service answers and only the console cannot take the text
  };
  // The middle case arranges nothing, so the page has never said it is ready. The last one was
  // ready before its window went away, so earlier readiness alone must not count.
  const Case cases[] = {
      {"service unreachable",
       [](HandoverApp& h) {
         h.console_ready({"launch-task-agent"});
         h.go_offline();
       },
       true},
      {"console page not ready", [](HandoverApp&) {}, false},
      {"no main window",
       [](HandoverApp& h) {
         h.console_ready({"launch-task-agent"});
         h.close_main();
       },
       false},
  };
  for (const auto& c : cases) {
    HandoverApp h;
    c.arrange(h);
    // Set after the start-up restore, so the queued item has to carry this account and not the
    // restored one.
    h.sign_in("sub-a");
    outbox::hand_over(h.app(), "hello", "ag", {}, true);
    EXPECT_TRUE(h.actions().empty()) << c.name;
    const auto queue = h.queue();
    ASSERT_EQ(queue.size(), 1u) << c.name;
    // The id is made afresh each time, so only its form can be checked: an "o" and twelve
    // hexadecimal digits.
    EXPECT_TRUE(std::regex_match(queue[0].id, std::regex("^o[0-9a-f]{12}$"))) << queue[0].id;
    // The id is copied from the item itself, which leaves the other fields to be compared exactly.
    // A text queued by a hand-over has no due time.
    EXPECT_EQ(queue[0], (Item{queue[0].id, "hello", "ag", {}, "sub-a", kStart, std::nullopt})) << c.name;
    EXPECT_TRUE(h.s.logged(c.offline ? "outbox queued (offline)" : "outbox queued (console not ready)")) << c.name;
    EXPECT_TRUE(c.offline ? h.noticed("연결이 없어 대기열에 넣었어요")
                          : h.noticed("콘솔이 준비되지 않아 대기열에 넣었어요",
                                      "콘솔이 열리면 차례로 보냅니다. 설정 › 이 컴퓨터에서 볼 수 있어요."))
        << c.name;
    // The two reasons exclude each other, so the notice for the other one must not appear as well.
    EXPECT_FALSE(h.noticed(c.offline ? "콘솔이 준비되지 않아 대기열에 넣었어요" : "연결이 없어 대기열에 넣었어요"))
        << c.name;
    EXPECT_TRUE(h.s.logged("tray refreshed")) << c.name;
  }
}

// The limit is 50 items. The new text is turned away and no older item makes room for it.
TEST(HandOverTest, FullQueueRefusesTheTextWithANotice) {
  HandoverApp h;
  std::vector<Item> fifty;
  // Twelve digits after the "o" keep these ids in the form of real ones, and adding i makes each
  // different.
  for (int i = 0; i < 50; ++i) fifty.push_back(item("o" + std::to_string(100000000000 + i), "t"));
  h.seed(fifty);
  // The page has not reported ready, so the text has to go to the queue and meets the limit there.
  outbox::hand_over(h.app(), "one more", std::nullopt, {}, std::nullopt);
  EXPECT_EQ(h.queue().size(), 50u);
  EXPECT_TRUE(h.noticed("맡기지 못했어요", "대기열이 가득 찼어요 (50개)")) << h.s.log();
  EXPECT_FALSE(h.s.logged("outbox queued (offline)"));
}

// One pass looks at the whole queue: an item that may not go yet does not hold up those behind it.
TEST(DeliveryPassTest, DeliversDueItemsOfTheSignedInAccountAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::vector<Item> queued;
    std::optional<std::string> signed_in;
    std::vector<std::string> delivered;  // texts, in order
    std::vector<std::string> kept;       // ids, in order
  };
  // The pass runs with the clock at kStart, so an item due at kStart goes and one due a second
  // later stays. In the last case o1 and o3 go while o2 and o4 wait for sub-z. An item without an
  // account goes even when nobody is signed in.
  const Case cases[] = {
      {"queued without an account: whoever is signed in", {item("o1", "a")}, "sub-b", {"a"}, {}},
      {"queued without an account, nobody signed in", {item("o1", "a")}, std::nullopt, {"a"}, {}},
      {"the account that queued it", {item("o1", "a", "sub-a")}, "sub-a", {"a"}, {}},
      {"another account", {item("o1", "a", "sub-a")}, "sub-b", {}, {"o1"}},
      {"nobody signed in", {item("o1", "a", "sub-a")}, std::nullopt, {}, {"o1"}},
      {"not due yet",
       {item("o1", "a", std::nullopt, kStart + 1), item("o2", "b", std::nullopt, kStart)},
       std::nullopt,
       {"b"},
       {"o1"}},
      {"in queue order, the others staying in theirs",
       {item("o1", "a"), item("o2", "x", "sub-z"), item("o3", "c"), item("o4", "y", "sub-z")},
       "sub-b",
       {"a", "c"},
       {"o2", "o4"}},
  };
  for (const auto& c : cases) {
    HandoverApp h;
    h.console_ready();
    h.sign_in(c.signed_in);
    // Seeded after the console is ready and the account is set, so nothing is queued during those
    // steps and the pass below is the one being measured.
    h.seed(c.queued);
    outbox::deliver_due(h.app());
    std::vector<std::string> texts;
    for (const auto& a : h.actions()) texts.push_back(a["text"]);
    EXPECT_EQ(texts, c.delivered) << c.name;
    EXPECT_EQ(ids(h.queue()), c.kept) << c.name;
    if (!c.delivered.empty()) {
      EXPECT_TRUE(h.s.logged("outbox delivered")) << c.name;
      // The delivery brings the console to the front with the focus, so its notice stays quiet.
      EXPECT_TRUE(h.notices().empty()) << c.name;
      EXPECT_TRUE(h.s.logged("tray refreshed")) << c.name;
    }
  }
}

TEST(DeliveryPassTest, NothingLeavesTheQueueUnlessTheConsoleTakesIt) {
  // Both items could go to sub-a now, one being past its due time and the other having none, so
  // only the state of the console can hold them back.
  const std::vector<Item> queued = {item("o1", "a", "sub-a", kStart - 5), item("o2", "b")};
  struct Case {
    const char* name;
    std::function<void(HandoverApp&)> arrange;
  };
  const Case cases[] = {
      {"console not ready", [](HandoverApp&) {}},
      {"console unreachable",
       [](HandoverApp& h) {
         h.console_ready();
         h.go_offline();
       }},
      // Ready as far as the flag knows, but the window that would take the action is gone: the items were taken
      // out for delivery and go back as they were.
      {"emit refused",
       [](HandoverApp& h) {
         h.console_ready();
         h.close_main();
       }},
  };
  for (const auto& c : cases) {
    HandoverApp h;
    c.arrange(h);
    h.sign_in("sub-a");
    h.seed(queued);
    outbox::deliver_due(h.app());
    EXPECT_TRUE(h.actions().empty()) << c.name;
    // Compares whole items in order, so an item put back with another field changed or at another
    // place would fail.
    EXPECT_EQ(h.queue(), queued) << c.name;
    EXPECT_FALSE(h.s.logged("outbox delivered")) << c.name;
  }
}

// Follows one scheduled text from queueing through a pass that is too early to its delivery, and
// then the end and restart of the delivery task.
TEST(DeliveryPassTest, ScheduledTextGoesOutAtTheFirstPassAfterItIsDue) {
  HandoverApp h;
  h.console_ready();
  // "10m" puts the due time 600 seconds after the clock's start. The empty answer means success;
  // what was queued is read from the store.
  auto answer = outbox::schedule(h.app(), {"hello", {}, false, "10m"});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_TRUE(answer->is_null());
  ASSERT_EQ(h.queue().size(), 1u);
  EXPECT_EQ(h.queue()[0].due_at, kStart + 600);
  EXPECT_TRUE(h.app().state<outbox::Outbox>().scheduler_started.load());

  // A pass one second early hands nothing over.
  h.s.clock.advance(599s);
  // Called directly at 599 of the 600 seconds, without waiting for the delivery task.
  outbox::deliver_due(h.app());
  EXPECT_TRUE(h.actions().empty());
  EXPECT_EQ(h.queue().size(), 1u);

  // The delivery task's next pass does.
  for (int pass = 0; pass < 5 && h.actions().empty(); ++pass) {
    h.s.scheduler->advance(outbox::kPassInterval);
    h.s.backend->pump_until([&] { return !h.actions().empty(); }, 500ms);
  }
  ASSERT_EQ(h.actions().size(), 1u) << h.s.log();
  EXPECT_EQ(h.actions()[0]["text"], "hello");
  EXPECT_TRUE(h.queue().empty());
  // Waits for the log line, which need not be there yet when the action is first seen.
  EXPECT_TRUE(h.s.backend->pump_until([&] { return h.s.logged("outbox delivered"); }));
  // With the queue empty the task ends; a later queueing starts it again.
  EXPECT_TRUE(h.s.backend->pump_until([&] { return !h.app().state<outbox::Outbox>().scheduler_started.load(); }));
  // With the service reachable this text would go straight to the ready console; offline it has to
  // be queued, and queueing is what starts the task.
  h.go_offline();
  outbox::hand_over(h.app(), "later", std::nullopt, {}, std::nullopt);
  EXPECT_TRUE(h.app().state<outbox::Outbox>().scheduler_started.load());
}

// Checks that the stored due time and the time told to the user agree for the three accepted
// choices.
TEST(ScheduleTest, LaterTimesQueueWithTheirDueTimeAndNotice) {
  // The manual clock starts at 07:13:20 on 2023-11-15 in the fixture's zone (UTC+9).
  struct Case {
    const char* later;
    std::uint64_t due;
    const char* notice;
  };
  // For "tomorrow", 07:13:20 is 26,000 seconds into the day, so 60,400 remain until midnight. Nine
  // more hours give 92,800 seconds after the start, which is 09:00 on the 16th. That notice names
  // the date too, while the nearer times show only the hour.
  const Case cases[] = {
      {"10m", kStart + 600, "07:23 에 맡길게요"},
      {"1h", kStart + 3600, "08:13 에 맡길게요"},
      {"tomorrow", kStart + (24 * 3600 - (7 * 3600 + 13 * 60 + 20)) + 9 * 3600, "11-16 09:00 에 맡길게요"},
  };
  for (const auto& c : cases) {
    HandoverApp h;
    h.sign_in("sub-a");
    // The text has blanks around it and is expected in the queue without them.
    auto answer = outbox::schedule(h.app(), {"  hello\n", {}, false, c.later});
    ASSERT_TRUE(answer.ok()) << c.later << ": " << answer.error().text();
    const auto queue = h.queue();
    ASSERT_EQ(queue.size(), 1u) << c.later;
    EXPECT_EQ(queue[0], (Item{queue[0].id, "hello", std::nullopt, {}, "sub-a", kStart, c.due})) << c.later;
    EXPECT_TRUE(h.noticed(c.notice)) << c.later << "\n" << h.s.log();
    EXPECT_TRUE(h.s.logged("outbox scheduled")) << c.later;
    // Scheduling from the launcher also puts the launcher away.
    EXPECT_GT(h.s.backend->window("launcher").hide_count, 0) << c.later;
    EXPECT_TRUE(h.app().state<outbox::Outbox>().scheduler_started.load()) << c.later;
  }
}

// "tomorrow" means 09:00 on the next calendar day, even when 09:00 of the current day is still
// ahead.
TEST(ScheduleTest, TomorrowAtHalfPastMidnightAndAcrossClockChanges) {
  // The fixture's zone (UTC+9), and zones where the next morning's 09:00 is skipped or comes twice.
  const LocalSeconds midnight_half{std::chrono::local_days{2024y / 3 / 10} + 30min};
  // From half past midnight on the 10th this is 32.5 hours away; the nearer 09:00 on the 10th
  // would be wrong.
  const LocalSeconds nine_next{std::chrono::local_days{2024y / 3 / 11} + 9h};
  // Turns local time into system time with the 9-hour offset that holds before the shifts below.
  // For example, 09:00 on the 11th is 00:00 UTC.
  const auto at = [](LocalSeconds t) { return SysSeconds((t - 9h).time_since_epoch()); };
  const auto secs = [](SysSeconds t) { return static_cast<std::uint64_t>(t.time_since_epoch().count()); };
  struct Case {
    const char* name;
    std::shared_ptr<TimeZone> zone;
    std::uint64_t due;
  };
  // Going forward an hour at 08:30 leads straight to 09:30, so 09:00 does not exist and the due
  // time is 24 hours from now instead. Going back an hour at 09:30 repeats 09:00; the first one
  // still has the old offset, so at() gives it unchanged.
  const Case cases[] = {
      {"next calendar day", fixed_time_zone(9h), secs(at(nine_next))},
      {"09:00 skipped", std::make_shared<ShiftingZone>(9h, nine_next - 30min, 1h), secs(at(midnight_half)) + 86'400},
      {"09:00 twice: the earlier", std::make_shared<ShiftingZone>(9h, nine_next + 30min, -1h), secs(at(nine_next))},
  };
  for (const auto& c : cases) {
    // Zone and clock are set before the start, so the application never runs with the usual ones.
    HandoverApp h([&](StartupApp& s) {
      s.zone = c.zone;
      s.clock.set_wall(std::chrono::system_clock::time_point(at(midnight_half).time_since_epoch()));
    });
    ASSERT_TRUE(outbox::schedule(h.app(), {"hello", {}, false, "tomorrow"}).ok()) << c.name;
    ASSERT_EQ(h.queue().size(), 1u) << c.name;
    EXPECT_EQ(h.queue()[0].due_at, c.due) << c.name;
  }
}

// Two calls that queue nothing: an unknown time is an error, while a blank text is quietly
// accepted. Both ask for the launcher's context, which must still be there afterwards.
TEST(ScheduleTest, RefusalsLeaveEverythingAsItWas) {
  HandoverApp h;
  auto& contexts = h.app().state<context::Contexts>();
  context::store(contexts, context::Panel::Launcher, context::FrontmostContext{"Notes", "A", std::nullopt});

  auto unknown = outbox::schedule(h.app(), {"hello", {}, true, "30m"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "모르는 예약 시각이에요");
  // U+3000 is the ideographic space, so blank is not limited to ASCII whitespace.
  auto blank = outbox::schedule(h.app(), {" \n\u3000", {}, true, "10m"});
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->is_null());

  EXPECT_EQ(h.s.backend->window("launcher").hide_count, 0);
  EXPECT_TRUE(h.queue().empty());
  // Taking removes the context, so this check has to come last.
  EXPECT_TRUE(context::take(contexts, context::Panel::Launcher).has_value()) << "the context is kept";
}

// A full queue reports twice: the caller gets the title joined with the reason, and the user sees
// one notice with the title.
TEST(ScheduleTest, FailedQueueingRejectsWithItsReasonAndPostsTheNotice) {
  HandoverApp h;
  std::vector<Item> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(item("o" + std::to_string(100000000000 + i), "t"));
  h.seed(fifty);
  auto answer = outbox::schedule(h.app(), {"hello", {}, false, "1h"});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "예약하지 못했어요: 대기열이 가득 찼어요 (50개)");
  // Compares the whole list, so a second notice for the same failure would fail here.
  EXPECT_EQ(h.notices(), std::vector<std::string>{"예약하지 못했어요"});
  EXPECT_EQ(h.queue().size(), 50u);
}

// The context is used up by the first submit that asks for it, and each panel has its own.
TEST(ScheduleTest, ContextOfTheLauncherIsAppendedOnceWhenAskedFor) {
  HandoverApp h;
  h.console_ready();
  auto& contexts = h.app().state<context::Contexts>();
  const context::FrontmostContext notes{"Notes", "Shopping list", std::nullopt};
  context::store(contexts, context::Panel::Launcher, notes);
  context::store(contexts, context::Panel::Palette, notes);

  // Without a time the text is handed over at once. The action may come a little after the call
  // returns, so it is pumped for.
  ASSERT_TRUE(outbox::schedule(h.app(), {"summarise this  ", {}, true, std::nullopt}).ok());
  ASSERT_TRUE(h.s.backend->pump_until([&] { return h.actions().size() == 1; }));
  // The blanks at the end of the text are cut before the context is added, otherwise they would
  // stand between the two.
  EXPECT_EQ(h.actions()[0]["text"], palette::append_context("summarise this", notes, console::prefers_korean()));

  ASSERT_TRUE(outbox::schedule(h.app(), {"again", {}, true, std::nullopt}).ok());
  ASSERT_TRUE(h.s.backend->pump_until([&] { return h.actions().size() == 2; }));
  EXPECT_EQ(h.actions()[1]["text"], "again") << "a second submit finds no context";
  EXPECT_TRUE(context::take(contexts, context::Panel::Palette).has_value()) << "the palette's is its own";
}

TEST(OutboxCommandsTest, ListAndRemoveAsTheConsoleCallsThem) {
  HandoverApp h;
  // Two items share an id, and o2 has every optional value set, so both the removal and the JSON
  // form meet their unusual cases.
  h.seed({item("o1", "a"), item("o2", "b", "sub", kStart + 60, "ag"), item("o1", "c")});
  auto list = h.call("host_outbox_list");
  ASSERT_EQ(list.state, CallResult::State::Resolved) << list.error;
  // Values that are not set are left out and not written as null. The times are kStart - 100 and
  // kStart + 60.
  EXPECT_EQ(list.value.dump(),
            R"([{"id":"o1","text":"a","createdAt":1699999900},)"
            R"({"id":"o2","text":"b","agentId":"ag","account":"sub","createdAt":1699999900,"dueAt":1700000060},)"
            R"({"id":"o1","text":"c","createdAt":1699999900}])");

  auto removed = h.call("host_outbox_remove", {{"id", "o1"}});
  ASSERT_EQ(removed.state, CallResult::State::Resolved) << removed.error;
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_EQ(ids(h.queue()), std::vector<std::string>{"o2"}) << "both with that id";
  EXPECT_EQ(h.count("tray refreshed"), 1);

  // The same id again is unknown now, and the refusal does not refresh the tray: the count below
  // is still one.
  auto unknown = h.call("host_outbox_remove", {{"id", "o1"}});
  EXPECT_EQ(unknown.state, CallResult::State::Rejected);
  EXPECT_EQ(unknown.error, "대기열에 없는 항목이에요");

  // The file cannot be replaced: it stays, the tray is left alone.
  const std::string before = read_file(outbox::outbox_path(h.data()));
  // A directory in the place of the temporary file keeps it from being written, so the replacing
  // of the queue fails before the old file is touched.
  fs::create_directory(h.data() / "outbox.json.tmp");
  auto failed = h.call("host_outbox_remove", {{"id", "o2"}});
  EXPECT_EQ(failed.state, CallResult::State::Rejected);
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(read_file(outbox::outbox_path(h.data())), before);
  EXPECT_EQ(h.count("tray refreshed"), 1);

  // Without its argument the call is rejected with a message that names the missing key.
  auto missing = h.call("host_outbox_remove");
  EXPECT_EQ(missing.state, CallResult::State::Rejected);
  EXPECT_NE(missing.error.find("missing required key id"), std::string::npos) << missing.error;
}

// Joins the two ends: the id that a hand-over made and the list shows is the one that removal
// accepts.
TEST(OutboxCommandsTest, HandOverWhileOfflineIsListedAndRemoved) {
  HandoverApp h;
  h.go_offline();
  outbox::hand_over(h.app(), "hello", std::nullopt, {}, std::nullopt);
  auto list = h.call("host_outbox_list");
  ASSERT_EQ(list.value.size(), 1u);
  const std::string id = list.value[0]["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("^o[0-9a-f]{12}$"))) << id;
  EXPECT_EQ(h.call("host_outbox_remove", {{"id", id}}).value, nullptr);
  EXPECT_EQ(h.call("host_outbox_list").value.dump(), "[]");
}

// Two kinds of bad input are treated differently: a command with a blank name is dropped and the
// rest is stored, while a command that lacks a field refuses the whole call.
TEST(SavedCommandsTest, SetKeepsCommandsWithANameAndABodyAndGetReadsThem) {
  HandoverApp h;
  // Nothing has been stored yet, which reads as an empty list and not as an error.
  EXPECT_EQ(h.call("host_saved_commands_get").value.dump(), "[]");
  auto set = h.call("host_saved_commands_set",
                    Json::parse(R"({"commands":[{"id":"1","name":"회의록 정리","body":"{date} {대상}"},)"
                                R"({"id":"2","name":" ","body":"x"}]})"));
  ASSERT_EQ(set.state, CallResult::State::Resolved) << set.error;
  // The answer is the list as kept, so the caller can see that the second command was dropped.
  EXPECT_EQ(set.value.dump(), R"([{"id":"1","name":"회의록 정리","body":"{date} {대상}"}])");
  EXPECT_EQ(h.call("host_saved_commands_get").value, set.value);

  const std::string before = read_file(saved::saved_commands_path(h.data()));
  // The first command is complete, yet it is not stored either, as the unchanged file shows.
  auto refused = h.call("host_saved_commands_set",
                        Json::parse(R"({"commands":[{"id":"3","name":"a","body":"b"},{"id":"4","name":"c"}]})"));
  EXPECT_EQ(refused.state, CallResult::State::Rejected);
  EXPECT_EQ(refused.error, "invalid args `commands` for command `host_saved_commands_set`: missing field `body`");
  EXPECT_EQ(read_file(saved::saved_commands_path(h.data())), before);
}

TEST(SavedCommandsTest, RunsHandOverOrOpenTheLauncherByTheBlanksOfTheStoredBody) {
  struct Case {
    const char* body;
    std::optional<std::string> clipboard;
    std::optional<std::string> handed_over;  // none: the launcher opens with the text
  };
  // The manual clock's date in the fixture's zone is 2023-11-15.
  const Case cases[] = {
      {"{date}", std::nullopt, "2023-11-15"},
      {"{date} {대상}", std::nullopt, std::nullopt},
      {"요약: {clipboard}", "{x} 안의 글", "요약: {x} 안의 글"},
      {"{clipboard}|{selection}", std::nullopt, "|"},
  };
  for (const auto& c : cases) {
    HandoverApp h;
    h.console_ready();
    h.s.pasteboard->set_text(c.clipboard);
    // The run is given only the id, so name and body have to come from the store.
    ASSERT_TRUE(saved::store_saved_commands(h.data(), {{"c1", "명령", c.body}}).ok());
    ASSERT_TRUE(saved::run_saved_command(h.app(), "c1").ok()) << c.body;
    if (c.handed_over) {
      ASSERT_TRUE(h.s.backend->pump_until([&] { return !h.actions().empty(); })) << c.body << "\n" << h.s.log();
      EXPECT_EQ(h.actions()[0]["text"], *c.handed_over) << c.body;
      EXPECT_TRUE(h.s.logged("saved command run")) << c.body;
    } else {
      ASSERT_TRUE(h.s.backend->pump_until([&] { return h.s.backend->window("launcher").state.visible; })) << c.body;
      EXPECT_TRUE(h.s.logged("saved command needs filling")) << c.body;
      // Only the blank the user must fill is named; the date in the same body is not.
      EXPECT_TRUE(h.s.logged(R"(blanks="[\"대상\"]")")) << h.s.log();
      EXPECT_TRUE(h.actions().empty()) << c.body;
    }
  }
  // A new application with no commands stored, so any id is unknown.
  HandoverApp h;
  auto missing = saved::run_saved_command(h.app(), "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "없는 명령이에요");
}

// Spaces and letter case do not count in the comparison, and an ambiguous key finds nothing.
TEST(SavedCommandsTest, SnippetsFindAnExactNameOrTheOnlyOneStartingWithTheKey) {
  HandoverApp h;
  h.s.pasteboard->set_text("붙여 넣은 글");
  ASSERT_TRUE(saved::store_saved_commands(h.data(), {{"1", "회의록 정리", "{date}: {clipboard}{selection}"}}).ok());
  // "회 의 록" becomes "회의록" without its spaces, which is the start of the only name. The selection
  // is empty here and adds nothing to the text.
  for (const char* key : {"회의록", "회 의 록", "회의록정리", " 회의록 정리 "}) {
    auto found = saved::snippet(h.app(), key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(found->name, "회의록 정리");
    EXPECT_EQ(found->text, "2023-11-15: 붙여 넣은 글");
  }
  // A blank key would be the start of every name, so it is refused even with a single command
  // stored.
  EXPECT_FALSE(saved::snippet(h.app(), " ").has_value());
  // These letters end the name but do not start it, so they do not match.
  EXPECT_FALSE(saved::snippet(h.app(), "정리").has_value());

  ASSERT_TRUE(saved::store_saved_commands(
                  h.data(),
                  {{"1", "회의록 정리", "a"}, {"2", "회의록 요약", "b"}, {"3", "Mail", "c"}, {"4", "Mail merge", "d"}})
                  .ok());
  EXPECT_FALSE(saved::snippet(h.app(), "회의록").has_value()) << "two names start with it";
  // "MAIL" equals "Mail" apart from case and also starts "Mail merge", so by prefix alone it would
  // be ambiguous.
  auto exact = saved::snippet(h.app(), "MAIL");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->text, "c") << "an exact name wins over the other prefix";

  // From here on reading the clipboard fails, which must not make the snippet fail.
  h.s.pasteboard->refuse(true);
  ASSERT_TRUE(saved::store_saved_commands(h.data(), {{"1", "clip", "[{clipboard}]"}}).ok());
  EXPECT_EQ(saved::snippet(h.app(), "clip")->text, "[]") << "an unreadable clipboard fills in nothing";
}

}  // namespace
}  // namespace vantu::testing
