/*
 * Shows notifications on a real dunst over a private bus and checks what comes back. Three go out
 * in turn: one has its action run, one is closed from outside and one is withdrawn by its tag.
 * What is on screen is asked of the daemon, polled with eventually; callbacks are waited for by
 * running the main queue, which is why the test has two ways of waiting.
 */
#include <gtest/gtest.h>

#include "framework/plugins/notifications.hpp"
#include "tests/support/dunst.hpp"
#include "tests/support/main_queue.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::framework::plugins {
namespace {

using testing::Child;
using testing::MainQueue;
using testing::PrivateBus;

TEST(NotificationsE2E, RealServerShowsTheNotificationAndRunsItsAction) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // Shared by the daemon and each dunstctl, so that all of them talk on the same bus.
  const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  Child daemon = Child::spawn({"dunst"}, env);
  ASSERT_TRUE(daemon.running());

  MainQueue main;
  auto notes = DbusNotifications::connect(main.dispatcher(), {.bus_address = bus.address()});
  ASSERT_TRUE(notes.ok()) << notes.error().text();
  auto& n = **notes;
  // The daemon is running but may not answer on the bus yet.
  ASSERT_TRUE(testing::eventually([&] { return n.capabilities().ok(); }));
  EXPECT_TRUE(n.supports_actions());

  std::vector<std::string> events;
  n.show({.tag = "one", .summary = "vantu", .body = "알림 시험", .actions = {{"default", "열기"}, {"b0", "확인"}}},
         {[&](const std::string& key) { events.push_back("action " + key); },
          {},
          [&](CloseReason r) { events.push_back("closed " + std::to_string(int(r))); }});
  ASSERT_TRUE(testing::eventually([&] { return testing::dunst_count(env, "displayed") == 1; }));

  Child ctl = Child::spawn({"dunstctl", "action", "0"}, env);
  EXPECT_EQ(ctl.wait(), 0);
  ASSERT_TRUE(main.run_until([&] { return !events.empty(); }));
  // Only the first event is compared, as a "closed" line may follow the action.
  EXPECT_EQ(events.front(), "action default");

  // Dismissed by the user: the closing reaches its own callback with the server's reason.
  events.clear();
  // The first notification may still be on screen, so later counts are relative to this one.
  const int shown = testing::dunst_count(env, "displayed");
  n.show({.tag = "two", .summary = "vantu", .body = "닫아 주세요"},
         {{}, {}, [&](CloseReason r) { events.push_back("closed " + std::to_string(int(r))); }});
  ASSERT_TRUE(testing::eventually([&] { return testing::dunst_count(env, "displayed") == shown + 1; }));
  Child close = Child::spawn({"dunstctl", "close"}, env);
  EXPECT_EQ(close.wait(), 0);
  ASSERT_TRUE(main.run_until([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"closed 2"});

  // Withdrawal of another one by its tag.
  n.show({.tag = "three", .summary = "vantu", .body = "두 번째"}, {});
  // "two" is closed by now, so the one above the baseline is "three".
  ASSERT_TRUE(testing::eventually([&] { return testing::dunst_count(env, "displayed") == shown + 1; }));
  n.withdraw({"three"});
  EXPECT_TRUE(testing::eventually([&] { return testing::dunst_count(env, "displayed") == shown; }));
}

}  // namespace
}  // namespace vantu::framework::plugins
