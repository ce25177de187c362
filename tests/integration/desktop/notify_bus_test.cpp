// Notifications of the application over the headless backend reaching a notification server of the test's own
// on a private bus: answers come back to the console, ids keep their server id, another server brings its own
// capabilities, a silent server never holds the console, and the body reaches a markup server escaped.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/desktop/notify.hpp"
#include "tests/integration/desktop/console_notify_app.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

constexpr const char* kFull[] = {"actions", "body", "inline-reply", "body-markup"};

struct Bus {
  PrivateBus bus;
};

// Ready with answers declared, its notifications on a private bus.
struct BusApp : Bus, ConsoleNotifyApp {
  explicit BusApp(std::chrono::milliseconds timeout = 3000ms)
      : ConsoleNotifyApp([address = bus.address(), timeout](framework::plugins::MainDispatcher dispatch)
                             -> Result<std::unique_ptr<framework::plugins::Notifications>> {
          auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch),
                                                                  {.bus_address = address, .timeout = timeout});
          if (!n) return n.error();
          return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
        }) {
    console_ready();
  }

  // Whether the service knows the server's capabilities without asking: what a notification is answered from.
  bool capabilities_kept(std::size_t count) {
    bool kept = false;
    service().capabilities([&](framework::plugins::CapabilitiesAnswer a) { kept = a.caps && a.caps->size() == count; });
    return kept;
  }
  Json answer(const char* notification) {
    auto r = notify(notification);
    EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
    return r.value;
  }
};

TEST(NotifyBusTest, ATypedReplyReachesTheConsoleAndARepeatedIdKeepsItsServerId) {
  BusApp app;
  ASSERT_TRUE(app.bus.ok());
  NotificationServer server(app.bus.address(), {std::begin(kFull), std::end(kFull)});
  ASSERT_TRUE(eventually([&] { return app.capabilities_kept(4); }));

  EXPECT_EQ(
      app.answer(R"({"id":"n1","title":"t","reply":{"label":"답장","button":"보내기","placeholder":"메시지"}})").dump(),
      R"({"shown":true,"actions":true})");
  ASSERT_TRUE(eventually([&] { return server.shown().size() == 1; }));
  const auto shown = server.shown()[0];
  EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "", "inline-reply", "답장"}));
  EXPECT_EQ(shown.reply_placeholder, "메시지");
  EXPECT_EQ(shown.reply_submit, "보내기");
  EXPECT_EQ(shown.urgency, 2);

  server.emit("NotificationReplied", g_variant_new("(us)", shown.id, " 좋아요 "));
  ASSERT_TRUE(app.s.backend->pump_until([&] { return !app.actions().empty(); }));
  EXPECT_EQ(app.actions(),
            std::vector<Json>{Json::parse(R"({"action":"notification-response","id":"n1","text":"좋아요"})")});

  (void)app.answer(R"({"id":"n1","title":"t, again"})");
  ASSERT_TRUE(eventually([&] { return server.shown().size() == 2; }));
  EXPECT_EQ(server.shown()[1].replaces, shown.id);
  EXPECT_EQ(server.shown()[1].id, shown.id);

  app.s.backend->call("main", "host_notify_withdraw", {{"ids", {"n1"}}});
  // A withdrawal that overtakes the answer to the second showing closes the id again when that answer arrives.
  EXPECT_TRUE(eventually([&] {
    const auto closed = server.closed_by_client();
    return !closed.empty() && std::all_of(closed.begin(), closed.end(), [&](auto id) { return id == shown.id; });
  }));
}

TEST(NotifyBusTest, AnotherServerTakingTheNameBringsItsOwnCapabilities) {
  BusApp app;
  ASSERT_TRUE(app.bus.ok());
  auto plain = std::make_unique<NotificationServer>(app.bus.address(), std::vector<std::string>{"body"});
  const auto features = [&] { return app.s.backend->call("main", "host_info").value["features"]; };
  ASSERT_TRUE(eventually([&] { return features() == Json::array({"gadget"}); }));
  EXPECT_EQ(app.answer(R"({"id":"a","title":"t","actions":[{"id":"x","label":"X"}]})").dump(),
            R"({"shown":true,"actions":false})");
  ASSERT_TRUE(eventually([&] { return plain->shown().size() == 1; }));
  EXPECT_TRUE(plain->shown()[0].actions.empty()) << "title and body only";

  plain.reset();
  NotificationServer full(app.bus.address(), {std::begin(kFull), std::end(kFull)});
  ASSERT_TRUE(eventually([&] { return features() == Json::array({"notification-actions", "gadget"}); }));
  ASSERT_TRUE(eventually([&] { return app.capabilities_kept(4); }));
  EXPECT_EQ(app.answer(R"({"id":"b","title":"t","actions":[{"id":"x","label":"X"}]})").dump(),
            R"({"shown":true,"actions":true})");
  ASSERT_TRUE(eventually([&] { return full.shown().size() == 1; }));
  EXPECT_EQ(full.shown()[0].actions, (std::vector<std::string>{"default", "", "b0", "X"}));
}

TEST(NotifyBusTest, ASilentServerNeverHoldsTheConsole) {
  BusApp app(300ms);
  ASSERT_TRUE(app.bus.ok());
  NotificationServer server(app.bus.address(), {"actions"}, /*silent=*/true);
  // The best of a few, so that a busy machine's scheduling is not taken for waiting on the server.
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.answer(R"({"id":"s","title":"t","actions":[{"id":"x","label":"X"}]})").dump(),
              R"({"shown":true,"actions":false})");
    best = std::min(best, std::chrono::steady_clock::now() - start);
  }
  EXPECT_LT(best, 10ms);
  EXPECT_TRUE(app.s.backend->pump_until([&] { return app.s.logged("notification authorization failed"); }, 5s))
      << app.s.log();
  EXPECT_TRUE(app.s.logged("notifications not allowed for vantu — skipped"));
}

TEST(NotifyBusTest, TheBodyIsEscapedOnlyForAServerThatReadsMarkup) {
  struct Case {
    std::vector<std::string> caps;
    const char* body;
  };
  const Case cases[] = {
      {{"actions", "body", "body-markup"}, "a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;"},
      {{"actions", "body"}, "a < b & <i>c</i>"},
  };
  for (const auto& c : cases) {
    BusApp app;
    ASSERT_TRUE(app.bus.ok());
    NotificationServer server(app.bus.address(), c.caps);
    (void)app.answer(R"({"title":"t","body":"a < b & <i>c</i>"})");
    ASSERT_TRUE(eventually([&] { return server.shown().size() == 1; }));
    EXPECT_EQ(server.shown()[0].body, c.body);
  }
}

}  // namespace
}  // namespace vantu::testing
