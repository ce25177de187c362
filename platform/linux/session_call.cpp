/*
 * Makes one blocking D-Bus call and reduces the outcome to a Status: an empty one when a reply
 * arrives, otherwise the GLib error's message. The connection is opened, used and released within
 * the call, and the reply's contents are dropped unread.
 */
#include "platform/linux/session_call.hpp"

namespace vantu::platform {
namespace {

// Frees `error` after copying its message, so callers must not touch it again; `fallback` serves
// when GLib set none.
Error take_error(GError* error, const char* fallback) {
  Error e(error != nullptr ? error->message : fallback);
  if (error != nullptr) g_error_free(error);
  return e;
}

}  // namespace

Status call_session_bus(const std::string& bus_address, const char* name, const char* path, const char* interface,
                        const char* method, GVariant* args, int timeout_ms) {
  // Sinking a floating variant gives this function its own reference, so both exits can release it
  // alike.
  g_variant_ref_sink(args);
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  if (bus_address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  } else {
    bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (bus == nullptr) {
    g_variant_unref(args);
    return take_error(error, "no session bus");
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  g_variant_unref(args);
  g_object_unref(bus);
  if (reply == nullptr) return take_error(error, "no answer");
  g_variant_unref(reply);
  return {};
}

}  // namespace vantu::platform
