#pragma once
// A D-Bus service of the test's own on a private bus: its own connection, its objects (an interface each), the
// well-known name it asks for, and a thread running its main context, so that it answers while the test's
// thread waits for the code under test.

#include <gio/gio.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

namespace vantu::testing {

class BusObject {
 public:
  // One object a path: `paths[i]` serves the i-th interface of `xml`.
  struct Objects {
    std::initializer_list<const char*> paths;
  };

  // `vtable` and `user_data` serve the interface of `xml` at `path`; the calls arrive on the object's thread.
  BusObject(const std::string& address, const char* xml, const char* path, const char* name,
            const GDBusInterfaceVTable* vtable, gpointer user_data)
      : BusObject(address, xml, Objects{{path}}, name, vtable, user_data) {}

  // `name_wait`: how long to ask again for a name that another connection (a previous case's, leaving) still holds.
  BusObject(const std::string& address, const char* xml, Objects objects, const char* name,
            const GDBusInterfaceVTable* vtable, gpointer user_data,
            std::chrono::milliseconds name_wait = std::chrono::milliseconds(0)) {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    g_main_context_push_thread_default(ctx_);
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    int i = 0;
    for (const char* path : objects.paths)
      g_dbus_connection_register_object(conn_, path, info_->interfaces[i++], vtable, user_data, nullptr, nullptr);
    g_main_context_pop_thread_default(ctx_);
    const auto deadline = std::chrono::steady_clock::now() + name_wait;
    for (;;) {
      guint32 reply = 0;
      GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (r) {
        g_variant_get(r, "(u)", &reply);
        g_variant_unref(r);
      }
      owner_ = reply == 1;
      if (owner_ || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(ctx_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(ctx_);
    });
  }
  ~BusObject() {
    stop();
    // Closing gives up the well-known name at once, so that another object may take it.
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  BusObject(const BusObject&) = delete;
  BusObject& operator=(const BusObject&) = delete;

  // Ends the object's thread: no call is served afterwards.
  void stop() {
    if (!thread_.joinable()) return;
    g_main_context_invoke(
        ctx_,
        +[](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  GDBusConnection* connection() const { return conn_; }
  // Whether it owns the name it asked for.
  bool owner() const { return owner_; }
  // The object's main context: subscriptions made with it pushed as the thread default are served on its thread.
  GMainContext* context() const { return ctx_; }

 private:
  GMainContext* ctx_;
  GMainLoop* loop_;
  GDBusConnection* conn_;
  GDBusNodeInfo* info_;
  bool owner_ = false;
  std::thread thread_;
};

}  // namespace vantu::testing
