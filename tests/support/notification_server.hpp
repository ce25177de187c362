/*
 * Answers the notification calls of the program under test and keeps what they carried. bus_
 * passes a call to on_call, which tells the methods apart by name, records under mu_ and replies.
 * The accessors take the same mutex and return copies, so a test can read while calls arrive. No
 * signal is sent on its own account: a test takes an id from shown() or closed_by_client() and
 * passes it to emit().
 */
#pragma once
// A freedesktop notification server of the test's own on a private bus: it advertises the capabilities it is
// given, records every Notify call, closes on request and emits the signals a test asks for. A silent one never
// answers. Link gio-2.0.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/bus_object.hpp"

namespace vantu::testing {

class NotificationServer {
 public:
  struct Shown {
    std::uint32_t id;
    std::uint32_t replaces;
    std::string summary;
    std::string body;
    // Flat, as the call sent it: keys and labels alternate, so two buttons make four strings.
    std::vector<std::string> actions;
    // Stays -1 when the call had no urgency hint, which keeps that apart from an explicit 0.
    int urgency = -1;
    bool suppress_sound = false;
    std::string reply_placeholder;  // the hints of an inline reply
    std::string reply_submit;
    std::string icon = {};
    std::string desktop_entry = {};  // the hint that names the application's desktop entry
  };

  explicit NotificationServer(const std::string& address, std::vector<std::string> caps = {"actions", "body"},
                              bool silent = false)
      : caps_(std::move(caps)),
        silent_(silent),
        bus_(address, kXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", &kVtable, this) {}

  ~NotificationServer() {
    // Comes before the release of parked_, which on_call appends to.
    bus_.stop();
    for (auto* inv : parked_) g_object_unref(inv);
  }
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  std::vector<Shown> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }
  std::vector<std::uint32_t> closed_by_client() {
    std::lock_guard lock(mu_);
    return closed_;
  }
  int capability_calls() {
    std::lock_guard lock(mu_);
    return capability_calls_;
  }
  // Emits a signal of the notification interface, from this server or from another connection.
  void emit(const char* signal, GVariant* params, GDBusConnection* from = nullptr) {
    GDBusConnection* conn = from ? from : bus_.connection();
    g_dbus_connection_emit_signal(conn, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  signal, params, nullptr);
    // Emitting only queues the message; the flush waits until it is written, so the signal has
    // left when emit returns.
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);
  }

 private:
  // The argument types here must agree with the format strings in on_call.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<NotificationServer*>(self_ptr);
    if (self->silent_) {
      // Neither answered nor recorded: the caller waits for its own timeout, and shown() and
      // capability_calls() stay as they were.
      self->parked_.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(inv)));
      return;
    }
    std::lock_guard lock(self->mu_);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      ++self->capability_calls_;
      std::vector<const char*> caps;
      for (const auto& c : self->caps_) caps.push_back(c.c_str());
      // "^as" reads up to a null pointer, so the array needs this terminator.
      caps.push_back(nullptr);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps.data()));
    } else if (g_strcmp0(method, "Notify") == 0) {
      const char *app, *icon, *summary, *body;
      guint32 replaces;
      GVariantIter *actions, *hints;
      gint32 timeout;
      // The "&s" strings point into params and are copied into Shown below; the two iterators are
      // allocated and must be freed.
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
      // A replacement keeps its id and adds another record. The first new notification gets 41, an
      // update with replaces 41 answers 41 again, and the next new one gets 42.
      Shown s{replaces != 0 ? replaces : ++self->next_id_, replaces, summary, body, {}, -1, false, {}, {}, icon};
      const char* a;
      while (g_variant_iter_next(actions, "&s", &a)) s.actions.emplace_back(a);
      const char* key;
      GVariant* value;
      // The key is borrowed, but each value comes with a reference that the loop gives back. Hints
      // of other names are passed over.
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        if (g_strcmp0(key, "urgency") == 0) s.urgency = g_variant_get_byte(value);
        if (g_strcmp0(key, "suppress-sound") == 0) s.suppress_sound = g_variant_get_boolean(value);
        if (g_strcmp0(key, "desktop-entry") == 0) s.desktop_entry = g_variant_get_string(value, nullptr);
        if (g_strcmp0(key, "x-kde-reply-placeholder-text") == 0)
          s.reply_placeholder = g_variant_get_string(value, nullptr);
        if (g_strcmp0(key, "x-kde-reply-submit-button-text") == 0)
          s.reply_submit = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      self->shown_.push_back(s);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", s.id));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      guint32 id;
      g_variant_get(params, "(u)", &id);
      // Only noted: the entry in shown_ stays, and an unknown or repeated id is recorded too.
      self->closed_.push_back(id);
      g_dbus_method_invocation_return_value(inv, nullptr);
    }
  }

  static constexpr GDBusInterfaceVTable kVtable = {&NotificationServer::on_call, nullptr, nullptr, {}};

  std::vector<std::string> caps_;
  bool silent_;
  std::mutex mu_;
  std::vector<Shown> shown_;
  std::vector<std::uint32_t> closed_;
  std::vector<GDBusMethodInvocation*> parked_;
  int capability_calls_ = 0;
  // Raised before use, so new ids start at 41.
  std::uint32_t next_id_ = 40;
  // Last, so that it serves calls only once the members above exist.
  BusObject bus_;
};

}  // namespace vantu::testing
