#pragma once
// org.kde.StatusNotifierWatcher of the test's own on a private bus: it records the status items that register,
// lists them as "<service><path>" the way desktop watchers do, drops an item when its service leaves the bus
// (and says so with the watcher's signals), and reports a host unless told there is none.

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bus_object.hpp"

namespace vantu::testing {

class FakeStatusNotifierWatcher {
 public:
  static constexpr const char* kName = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kPath = "/StatusNotifierWatcher";

  explicit FakeStatusNotifierWatcher(const std::string& address) : bus_(address, kXml, kPath, kName, &kVtable, this) {
    g_main_context_push_thread_default(bus_.context());
    owner_changes_ = g_dbus_connection_signal_subscribe(
        bus_.connection(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &FakeStatusNotifierWatcher::on_owner_changed, this, nullptr);
    g_main_context_pop_thread_default(bus_.context());
  }
  ~FakeStatusNotifierWatcher() {
    bus_.stop();
    g_dbus_connection_signal_unsubscribe(bus_.connection(), owner_changes_);
  }
  FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
  FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

  // The last item that registered, as (service, object path), while it is registered.
  std::optional<std::pair<std::string, std::string>> item() const {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    return items_.back();
  }
  // Every item registered now, oldest first.
  std::vector<std::pair<std::string, std::string>> items() const {
    std::lock_guard lock(mu_);
    return items_;
  }
  // The watcher's own connection, for the test's calls and signal subscriptions.
  GDBusConnection* connection() const { return bus_.connection(); }
  void set_host(bool present) {
    std::lock_guard lock(mu_);
    host_ = present;
  }

  // A call to an item or its menu. `pump`, when given, keeps the caller's main loop turning while it waits (for
  // items served on the caller's own thread).
  GVariant* call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                 GVariant* params, const std::function<void()>& pump = {}) {
    auto f = std::async(std::launch::async, [&] {
      return g_dbus_connection_call_sync(bus_.connection(), bus.c_str(), path.c_str(), iface, method, params, nullptr,
                                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    });
    while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
      if (pump) pump();
    return f.get();
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";

  void announce(const char* signal, const std::string& entry) {
    g_dbus_connection_emit_signal(bus_.connection(), nullptr, kPath, kName, signal, g_variant_new("(s)", entry.c_str()),
                                  nullptr);
  }

  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(self_ptr);
    const char* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      // A path alone means the sender's own connection.
      auto item = arg[0] == '/' ? std::make_pair(std::string(sender), std::string(arg))
                                : std::make_pair(std::string(arg), std::string("/StatusNotifierItem"));
      {
        std::lock_guard lock(self->mu_);
        self->items_.erase(std::remove(self->items_.begin(), self->items_.end(), item), self->items_.end());
        self->items_.push_back(item);
      }
      g_dbus_method_invocation_return_value(inv, nullptr);
      self->announce("StatusNotifierItemRegistered", item.first + item.second);
      return;
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* prop, GError**,
                          gpointer self_ptr) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(self_ptr);
    std::lock_guard lock(self->mu_);
    if (g_strcmp0(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(self->host_);
    if (g_strcmp0(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& [service, path] : self->items_) g_variant_builder_add(&b, "s", (service + path).c_str());
    return g_variant_builder_end(&b);
  }

  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                               gpointer self_ptr) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(self_ptr);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (new_owner[0] != '\0') return;
    std::vector<std::pair<std::string, std::string>> gone;
    {
      std::lock_guard lock(self->mu_);
      for (auto it = self->items_.begin(); it != self->items_.end();) {
        if (it->first == name) {
          gone.push_back(*it);
          it = self->items_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& [service, path] : gone) self->announce("StatusNotifierItemUnregistered", service + path);
  }

  static constexpr GDBusInterfaceVTable kVtable = {
      &FakeStatusNotifierWatcher::on_call, &FakeStatusNotifierWatcher::on_get, nullptr, {}};

  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> items_;
  bool host_ = true;
  guint owner_changes_ = 0;
  // Last, so that it serves calls only once the members above exist, and stops before they go.
  BusObject bus_;
};

}  // namespace vantu::testing
