/*
 * Runs a D-Bus notification client against a notification server of the test's own on a private
 * bus, so the real desktop is not involved. Calls go out through show, withdraw and capabilities;
 * the server records what it received, and emit sends signals back the other way. The two
 * directions are waited for differently: answers to calls are polled for with eventually, while
 * user events such as clicks, replies and closings are seen once the main queue is run. Where a
 * signal should be dropped, the test runs the queue a while longer and checks that its event lists
 * have not grown.
 */
#include "framework/plugins/notifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "tests/support/main_queue.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::framework::plugins {
namespace {

using testing::eventually;
using testing::MainQueue;
using testing::NotificationServer;
using testing::PrivateBus;

// Shows and waits for the server's answer.
ShowAnswer show_and_wait(Notifications& n, Notification note, NotificationCallbacks callbacks = {}) {
  // The answer may come on another thread, so got is written and read under mu. The main queue is
  // not passed in or run here: the answer has to arrive without it.
  std::mutex mu;
  std::optional<ShowAnswer> got;
  n.show(std::move(note), std::move(callbacks), [&](ShowAnswer a) {
    std::lock_guard lock(mu);
    got = std::move(a);
  });
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return got.has_value();
  }));
  std::lock_guard lock(mu);
  // When the wait ran out, this is a default ShowAnswer, which is why callers assert on id or
  // failure before relying on the rest.
  return got.value_or(ShowAnswer{});
}

TEST(NotificationsTest, ActionsRepliesAndClosingsReachTheirOwnNotification) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  NotificationServer server(bus.address(), {"actions", "body", "inline-reply"});
  MainQueue main;
  // Declared before notes because the callbacks hold references to them: locals are destroyed in
  // reverse order, so the client goes first.
  std::vector<std::string> a_events, b_events;
  auto notes = DbusNotifications::connect(
      main.dispatcher(), {.bus_address = bus.address(),
                          .app_icon = "io.vantu.desktop",
                          .on_activation_token = [&](const std::string& t) { a_events.push_back("token:" + t); }});
  ASSERT_TRUE(notes.ok()) << notes.error().text();
  auto& n = **notes;
  EXPECT_TRUE(n.supports_actions());

  // The callbacks are given by position: action, reply, closed. Waiting for each answer before the
  // next show fixes the order in server.shown(), so index 0 is this one.
  auto a = show_and_wait(n,
                         {.tag = "a",
                          .summary = "A",
                          .body = "first",
                          .actions = {{"default", "열기"}, {"b0", "확인"}},
                          .reply = InlineReply{"답장", "메시지", "보내기"},
                          .urgency = 2,
                          .suppress_sound = true},
                         {[&](const std::string& k) { a_events.push_back("action:" + k); },
                          [&](const std::string& t) { a_events.push_back("reply:" + t); },
                          [&](CloseReason r) { a_events.push_back("closed:" + std::to_string(int(r))); }});
  auto b = show_and_wait(n, {.summary = "B"},
                         {[&](const std::string& k) { b_events.push_back("action:" + k); },
                          {},
                          [&](CloseReason r) { b_events.push_back("closed:" + std::to_string(int(r))); }});
  ASSERT_TRUE(a.id.has_value()) << a.failure->error.text();
  ASSERT_TRUE(b.id.has_value());
  ASSERT_EQ(server.shown().size(), 2u);
  const auto shown = server.shown()[0];
  // Actions travel as one flat list of key and label pairs. The reply becomes a last pair with the
  // key "inline-reply" and its first text as label; its other two texts arrive separately, as
  // placeholder and submit label.
  EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "열기", "b0", "확인", "inline-reply", "답장"}));
  EXPECT_EQ(shown.urgency, 2);
  EXPECT_TRUE(shown.suppress_sound);
  EXPECT_EQ(shown.reply_placeholder, "메시지");
  EXPECT_EQ(shown.reply_submit, "보내기");
  // The desktop shows the application's name and icon on them.
  EXPECT_EQ(shown.icon, "io.vantu.desktop");
  EXPECT_EQ(shown.desktop_entry, "io.vantu.desktop");

  // A click's activation token comes first, so the window the action raises takes the keyboard with it; a token
  // for a notification that is not ours, or that could not be a launcher's, is dropped.
  server.emit("ActivationToken", g_variant_new("(us)", 9999u, "other_TIME5"));
  // The id is the right one here, so only the text can get this token dropped.
  server.emit("ActivationToken", g_variant_new("(us)", *a.id, "bad token"));
  server.emit("ActivationToken", g_variant_new("(us)", *a.id, "click_TIME42"));
  server.emit("ActionInvoked", g_variant_new("(us)", *a.id, "b0"));
  server.emit("ActionInvoked", g_variant_new("(us)", *a.id, "inline-reply"));  // the reply comes on its own
  server.emit("NotificationReplied", g_variant_new("(us)", *a.id, "좋아요"));
  server.emit("NotificationClosed", g_variant_new("(uu)", *b.id, 2u));
  // Of the six signals sent for notifications other than b, three should get through: the good
  // token, b0 and the reply text.
  ASSERT_TRUE(main.run_until([&] { return a_events.size() == 3 && !b_events.empty(); }));
  // run_until stops at the third event, so a wrongly forwarded fourth would go unseen without this
  // extra time.
  main.run_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a_events, (std::vector<std::string>{"token:click_TIME42", "action:b0", "reply:좋아요"}));
  EXPECT_EQ(b_events, std::vector<std::string>{"closed:2"});

  // Another client on the bus cannot speak for the server.
  GDBusConnection* spoofer = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(spoofer, nullptr);
  // Id and key are both valid for a shown notification; the sending connection is all that differs
  // from a real click.
  server.emit("ActionInvoked", g_variant_new("(us)", *a.id, "default"), spoofer);
  server.emit("NotificationReplied", g_variant_new("(us)", *a.id, "가짜"), spoofer);
  g_object_unref(spoofer);
  main.run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(a_events.size(), 3u);

  // Withdrawn: the server is told, and later signals for that id are dropped.
  n.withdraw({"a"});
  // The tag "a" has been turned into the server's id. b is not in the list, since the server
  // closed that one itself.
  ASSERT_TRUE(eventually([&] { return server.closed_by_client() == std::vector<std::uint32_t>{*a.id}; }));
  server.emit("ActionInvoked", g_variant_new("(us)", *a.id, "b0"));
  main.run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(a_events.size(), 3u);
  EXPECT_EQ(b_events.size(), 1u);
}

TEST(NotificationsTest, ARepeatedTagReplacesItsNotificationAndWithdrawalReachesOneOnItsWay) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  NotificationServer server(bus.address());
  MainQueue main;
  auto notes = DbusNotifications::connect(main.dispatcher(), {.bus_address = bus.address()});
  ASSERT_TRUE(notes.ok());
  auto& n = **notes;

  auto first = show_and_wait(n, {.tag = "n1", .summary = "one"});
  auto again = show_and_wait(n, {.tag = "n1", .summary = "one, changed"});
  auto other = show_and_wait(n, {.tag = "n2", .summary = "two"});
  ASSERT_TRUE(first.id && again.id && other.id);
  // The second show with tag n1 sends the first id as the one to replace and gets the same id
  // back; a new tag sends 0, meaning nothing is replaced.
  EXPECT_EQ(*again.id, *first.id);
  EXPECT_EQ(server.shown()[1].replaces, *first.id);
  EXPECT_EQ(server.shown()[2].replaces, 0u);

  // Withdrawn before the server answered: closed as soon as its id is known.
  n.show({.tag = "n3", .summary = "three"}, {});
  // No wait between show and withdraw, so the id may still be unknown here. The tag "unknown" was
  // never shown and must not add a second close call.
  n.withdraw({"n3", "unknown"});
  ASSERT_TRUE(eventually([&] { return server.closed_by_client().size() == 1; }));
  // The withdrawn notification still reached the server: one, its change, two and three make four,
  // so index 3 is n3.
  ASSERT_EQ(server.shown().size(), 4u);
  EXPECT_EQ(server.closed_by_client()[0], server.shown()[3].id);
}

TEST(NotificationsTest, CapabilitiesAreAskedOncePerServerAndAgainWhenAnotherTakesTheName) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  MainQueue main;
  // Held by pointer so that the test can end this server midway and let the next one take the
  // name.
  auto first = std::make_unique<NotificationServer>(bus.address(), std::vector<std::string>{"body"});
  auto notes = DbusNotifications::connect(main.dispatcher(), {.bus_address = bus.address()});
  ASSERT_TRUE(notes.ok());
  auto& n = **notes;
  EXPECT_FALSE(n.supports_actions());
  EXPECT_FALSE(n.supports_actions());
  // Two questions, one call to the server: the second was answered from the kept list, even though
  // that answer was no.
  EXPECT_EQ(first->capability_calls(), 1);

  first.reset();
  NotificationServer second(bus.address(), {"actions", "body", "inline-reply"});
  // The client learns of the new owner in its own time, hence the polling. A true here means the
  // first server's list, with "body" alone, was dropped.
  ASSERT_TRUE(eventually([&] { return n.supports_actions(); }));
  std::atomic<bool> answered{false};
  n.capabilities([&](CapabilitiesAnswer a) {
    EXPECT_TRUE(a.caps.has_value());
    answered = true;
  });
  // Nothing waits between the call and this check, so the callback must have run before
  // capabilities returned.
  EXPECT_TRUE(answered.load()) << "kept: answered at once";
}

TEST(NotificationsTest, MissingBusOrServerIsAPromptError) {
  MainQueue main;
  // Without a bus, connect itself fails. With a bus but no server, as below, connect succeeds and
  // each later call reports the error.
  auto none = DbusNotifications::connect(main.dispatcher(), {.bus_address = "unix:path=/nonexistent/bus"});
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().text().find("cannot connect to the session bus"), std::string::npos);

  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  auto notes = DbusNotifications::connect(main.dispatcher(), {.bus_address = bus.address()});
  ASSERT_TRUE(notes.ok());
  const auto start = std::chrono::steady_clock::now();
  auto caps = (*notes)->capabilities();
  ASSERT_FALSE(caps.ok());
  EXPECT_NE(caps.error().text().find("no notification server"), std::string::npos) << caps.error().text();
  EXPECT_FALSE((*notes)->supports_actions());
  auto shown = show_and_wait(**notes, {.summary = "x"});
  ASSERT_TRUE(shown.failure.has_value());
  EXPECT_NE(shown.failure->error.text().find("no notification server"), std::string::npos);
  EXPECT_EQ(shown.failure->code, "org.freedesktop.DBus.Error.ServiceUnknown");
  // One limit covers the failed capability calls and the failed show together, so none of them may
  // sit out a long time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(NotificationsTest, ServerThatNeverAnswersTimesOutWithoutHoldingTheCaller) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  NotificationServer server(bus.address(), {}, /*silent=*/true);
  MainQueue main;
  auto notes = DbusNotifications::connect(main.dispatcher(),
                                          {.bus_address = bus.address(), .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(notes.ok());
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  std::optional<ShowAnswer> got;
  (*notes)->show({.summary = "x"}, {}, [&](ShowAnswer a) {
    // The answer is stored before done is set; done is atomic, so a thread that sees it true also
    // sees the whole answer.
    got = std::move(a);
    done = true;
  });
  // 50 ms is well under the 300 ms time-out, so show cannot have waited for the silent server; the
  // failure comes later, through the callback.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  ASSERT_TRUE(got->failure.has_value());
  EXPECT_NE(got->failure->error.text().find("did not answer in time"), std::string::npos) << got->failure->error.text();
}

}  // namespace
}  // namespace vantu::framework::plugins
