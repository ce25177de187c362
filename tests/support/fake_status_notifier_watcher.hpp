#pragma once
// A status-notifier host of the test's own on a private bus: org.kde.StatusNotifierWatcher, which records the item
// that registers and says that a host is there, so that tray icons export themselves as they would on a desktop.

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/bus_object.hpp"

namespace vantu::testing {

class FakeStatusNotifierWatcher {
 public:
  explicit FakeStatusNotifierWatcher(const std::string& address)
      : bus_(address, kXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", &kVtable, this) {}

  // The registered item's bus name and object path.
  std::optional<std::pair<std::string, std::string>> item() {
    std::lock_guard lock(mu_);
    return item_;
  }

  // The watcher's own connection, for calls and signal subscriptions of the test.
  GDBusConnection* connection() const { return bus_.connection(); }

  // A call on the bus from the calling thread; null on failure. Whoever serves it must be running its loop.
  GVariant* call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                 GVariant* params) {
    return g_dbus_connection_call_sync(bus_.connection(), bus.c_str(), path.c_str(), iface, method, params, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(self_ptr);
    const char* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      std::lock_guard lock(self->mu_);
      self->item_ = arg[0] == '/' ? std::make_pair(std::string(sender), std::string(arg))
                                  : std::make_pair(std::string(arg), std::string("/StatusNotifierItem"));
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* prop, GError**,
                          gpointer) {
    if (g_strcmp0(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  static constexpr GDBusInterfaceVTable kVtable = {&FakeStatusNotifierWatcher::on_call,
                                                   &FakeStatusNotifierWatcher::on_get, nullptr, {}};

  std::mutex mu_;
  std::optional<std::pair<std::string, std::string>> item_;
  // Last, so that it serves calls only once the members above exist, and stops before they go.
  BusObject bus_;
};

}  // namespace vantu::testing
