#include "framework/plugins/notifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/bus_object.hpp"
#include "tests/support/main_queue.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::framework::plugins {
namespace {

using testing::MainQueue;
using testing::PrivateBus;

constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "</interface></node>";

// A notification server of the test's own on the private bus. A silent one never answers.
class FakeServer {
 public:
  struct Shown {
    std::uint32_t id;
    std::string summary;
    std::vector<std::string> actions;
    int urgency;
  };

  FakeServer(const std::string& address, bool silent = false)
      : silent_(silent),
        bus_(address, kXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", &kVtable, this) {}

  ~FakeServer() {
    bus_.stop();
    for (auto* inv : parked_) g_object_unref(inv);
  }

  std::vector<Shown> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }
  std::vector<std::uint32_t> closed_by_client() {
    std::lock_guard lock(mu_);
    return closed_;
  }
  void emit(const char* signal, GVariant* params, GDBusConnection* from = nullptr) {
    GDBusConnection* conn = from ? from : bus_.connection();
    g_dbus_connection_emit_signal(conn, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, params, nullptr);
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakeServer*>(self_ptr);
    if (self->silent_) {
      self->parked_.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(inv)));
      return;
    }
    std::lock_guard lock(self->mu_);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      const char* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "Notify") == 0) {
      const char *app, *icon, *summary, *body;
      guint32 replaces;
      GVariantIter *actions, *hints;
      gint32 timeout;
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Shown s{++self->next_id_, summary, {}, -1};
      const char* a;
      while (g_variant_iter_next(actions, "&s", &a)) s.actions.emplace_back(a);
      const char* key;
      GVariant* value;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        if (g_strcmp0(key, "urgency") == 0) s.urgency = g_variant_get_byte(value);
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      self->shown_.push_back(s);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", s.id));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      guint32 id;
      g_variant_get(params, "(u)", &id);
      self->closed_.push_back(id);
      g_dbus_method_invocation_return_value(inv, nullptr);
    }
  }

  static constexpr GDBusInterfaceVTable kVtable = {&FakeServer::on_call, nullptr, nullptr, {}};

  bool silent_;
  std::mutex mu_;
  std::vector<Shown> shown_;
  std::vector<std::uint32_t> closed_;
  std::vector<GDBusMethodInvocation*> parked_;
  std::uint32_t next_id_ = 40;
  // Last, so that it serves calls only once the members above exist.
  testing::BusObject bus_;
};

TEST(NotificationsTest, ActionsAndClosingsReachTheirOwnNotification) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  FakeServer server(bus.address());
  MainQueue main;
  auto notes = DbusNotifications::connect(main.dispatcher(), {.bus_address = bus.address()});
  ASSERT_TRUE(notes.ok()) << notes.error().text();
  auto& n = **notes;
  EXPECT_TRUE(n.supports_actions());

  std::vector<std::string> a_events, b_events;
  auto a = n.show({.summary = "A", .body = "first", .actions = {{"default", "열기"}, {"b0", "확인"}}, .urgency = 2},
                  {[&](const std::string& k) { a_events.push_back("action:" + k); },
                   [&](CloseReason r) { a_events.push_back("closed:" + std::to_string(int(r))); }});
  auto b = n.show({.summary = "B"}, {[&](const std::string& k) { b_events.push_back("action:" + k); },
                                     [&](CloseReason r) { b_events.push_back("closed:" + std::to_string(int(r))); }});
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(server.shown().size(), 2u);
  EXPECT_EQ(server.shown()[0].actions, (std::vector<std::string>{"default", "열기", "b0", "확인"}));
  EXPECT_EQ(server.shown()[0].urgency, 2);

  server.emit("ActionInvoked", g_variant_new("(us)", *a, "b0"));
  server.emit("NotificationClosed", g_variant_new("(uu)", *b, 2u));
  ASSERT_TRUE(main.run_until([&] { return !a_events.empty() && !b_events.empty(); }));
  EXPECT_EQ(a_events, std::vector<std::string>{"action:b0"});
  EXPECT_EQ(b_events, std::vector<std::string>{"closed:2"});

  // Another client on the bus cannot speak for the server.
  GDBusConnection* spoofer = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(spoofer, nullptr);
  server.emit("ActionInvoked", g_variant_new("(us)", *a, "default"), spoofer);
  g_object_unref(spoofer);
  main.run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(a_events, std::vector<std::string>{"action:b0"});

  // Withdrawn: the server is told, and later signals for that id are dropped.
  ASSERT_TRUE(n.close(*a).ok());
  EXPECT_EQ(server.closed_by_client(), std::vector<std::uint32_t>{*a});
  server.emit("ActionInvoked", g_variant_new("(us)", *a, "b0"));
  main.run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(a_events, std::vector<std::string>{"action:b0"});
  EXPECT_EQ(b_events.size(), 1u);
}

TEST(NotificationsTest, MissingBusOrServerIsAPromptError) {
  MainQueue main;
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
  auto shown = (*notes)->show({.summary = "x"}, {});
  ASSERT_FALSE(shown.ok());
  EXPECT_NE(shown.error().text().find("no notification server"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(NotificationsTest, ServerThatNeverAnswersTimesOut) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  FakeServer server(bus.address(), /*silent=*/true);
  MainQueue main;
  auto notes = DbusNotifications::connect(
      main.dispatcher(), {.bus_address = bus.address(), .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(notes.ok());
  auto shown = (*notes)->show({.summary = "x"}, {});
  ASSERT_FALSE(shown.ok());
  EXPECT_NE(shown.error().text().find("did not answer in time"), std::string::npos) << shown.error().text();
}

}  // namespace
}  // namespace vantu::framework::plugins
