#include "framework/plugins/notifications.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <thread>

#include "base/log.hpp"
#include "base/paths.hpp"

namespace vantu::framework::plugins {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::notify";
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

Error take_error(GError* e, std::string_view what) {
  std::string text = e ? e->message : "unknown error";
  if (e) {
    if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
      text = "no notification server on the session bus (" + text + ")";
    else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
             g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
             g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
      text = "the notification server did not answer in time (" + text + ")";
    g_error_free(e);
  }
  return Error(std::string(what) + ": " + text);
}
}  // namespace

bool Notifications::supports_actions() {
  auto caps = capabilities();
  return caps && std::find(caps->begin(), caps->end(), "actions") != caps->end();
}

struct DbusNotifications::Impl {
  Options options;
  MainDispatcher dispatch;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* conn = nullptr;
  guint sub_action = 0;
  guint sub_closed = 0;
  std::thread thread;

  std::mutex mu;
  std::map<std::uint32_t, NotificationCallbacks> live;
  std::string owner;  // unique bus name of the server that showed our notifications

  int timeout_ms() const { return static_cast<int>(options.timeout.count()); }

  GVariant* call(const char* method, GVariant* params, const GVariantType* reply, const char* dest, const char* path,
                 const char* iface, GError** err) {
    return g_dbus_connection_call_sync(conn, dest, path, iface, method, params, reply, G_DBUS_CALL_FLAGS_NONE,
                                       timeout_ms(), nullptr, err);
  }

  void refresh_owner() {
    GError* err = nullptr;
    GVariant* r = call("GetNameOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"), "org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus", &err);
    if (!r) {
      g_clear_error(&err);
      return;
    }
    const char* name = nullptr;
    g_variant_get(r, "(&s)", &name);
    owner = name;
    g_variant_unref(r);
  }

  // Signals arrive on the private context's thread; only the server we talk to may speak for it.
  void on_signal(const char* sender, const char* signal, GVariant* params) {
    std::function<void()> run;
    {
      std::lock_guard lock(mu);
      if (owner.empty() || sender == nullptr || owner != sender) return;
      if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* key = nullptr;
        g_variant_get(params, "(u&s)", &id, &key);
        auto it = live.find(id);
        if (it == live.end() || !it->second.on_action) return;
        run = [cb = it->second.on_action, k = std::string(key)] { cb(k); };
      } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                 g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        auto it = live.find(id);
        if (it == live.end()) return;
        auto cb = std::move(it->second.on_closed);
        live.erase(it);
        if (!cb) return;
        if (reason < 1 || reason > 4) reason = 4;
        run = [cb = std::move(cb), reason] { cb(static_cast<CloseReason>(reason)); };
      }
    }
    if (run) dispatch(std::move(run));
  }

  static void signal_cb(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                        GVariant* params, gpointer self) {
    static_cast<Impl*>(self)->on_signal(sender, signal, params);
  }

  ~Impl() {
    if (conn) {
      if (sub_action) g_dbus_connection_signal_unsubscribe(conn, sub_action);
      if (sub_closed) g_dbus_connection_signal_unsubscribe(conn, sub_closed);
    }
    if (thread.joinable()) {
      g_main_context_invoke(ctx, +[](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
      thread.join();
    }
    if (conn) g_object_unref(conn);
    if (loop) g_main_loop_unref(loop);
    if (ctx) g_main_context_unref(ctx);
  }
};

Result<std::unique_ptr<DbusNotifications>> DbusNotifications::connect(MainDispatcher dispatch, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->dispatch = std::move(dispatch);
  impl->ctx = g_main_context_new();
  impl->loop = g_main_loop_new(impl->ctx, FALSE);

  std::string address = impl->options.bus_address;
  if (address.empty()) {
    GError* err = nullptr;
    gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!a) return take_error(err, "notifications: no session bus");
    address = a;
    g_free(a);
  }

  // Connect on the private context with a time limit: a bus that accepts but never answers must not hang us.
  struct Wait {
    GDBusConnection* conn = nullptr;
    GError* err = nullptr;
    bool done = false;
  } wait;
  g_main_context_push_thread_default(impl->ctx);
  GCancellable* cancel = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel,
      +[](GObject*, GAsyncResult* res, gpointer w) {
        auto* wt = static_cast<Wait*>(w);
        wt->conn = g_dbus_connection_new_for_address_finish(res, &wt->err);
        wt->done = true;
      },
      &wait);
  GSource* timer = g_timeout_source_new(static_cast<guint>(impl->options.timeout.count()));
  g_source_set_callback(
      timer, +[](gpointer c) -> gboolean { g_cancellable_cancel(static_cast<GCancellable*>(c)); return G_SOURCE_REMOVE; },
      cancel, nullptr);
  g_source_attach(timer, impl->ctx);
  while (!wait.done) g_main_context_iteration(impl->ctx, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancel);
  if (!wait.conn) {
    g_main_context_pop_thread_default(impl->ctx);
    return take_error(wait.err, "notifications: cannot connect to the session bus");
  }
  impl->conn = wait.conn;
  g_dbus_connection_set_exit_on_close(impl->conn, FALSE);
  impl->sub_action = g_dbus_connection_signal_subscribe(impl->conn, nullptr, kInterface, "ActionInvoked", kPath,
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Impl::signal_cb,
                                                        impl.get(), nullptr);
  impl->sub_closed = g_dbus_connection_signal_subscribe(impl->conn, nullptr, kInterface, "NotificationClosed", kPath,
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Impl::signal_cb,
                                                        impl.get(), nullptr);
  g_main_context_pop_thread_default(impl->ctx);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    g_main_context_push_thread_default(raw->ctx);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->ctx);
  });
  return std::unique_ptr<DbusNotifications>(new DbusNotifications(std::move(impl)));
}

DbusNotifications::DbusNotifications(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DbusNotifications::~DbusNotifications() = default;

Result<std::vector<std::string>> DbusNotifications::capabilities() {
  GError* err = nullptr;
  GVariant* r = impl_->call("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), kName, kPath, kInterface, &err);
  if (!r) return take_error(err, "notification capabilities");
  std::vector<std::string> caps;
  GVariantIter* it = nullptr;
  const char* cap = nullptr;
  g_variant_get(r, "(as)", &it);
  while (g_variant_iter_next(it, "&s", &cap)) caps.emplace_back(cap);
  g_variant_iter_free(it);
  g_variant_unref(r);
  return caps;
}

Result<std::uint32_t> DbusNotifications::show(const Notification& n, NotificationCallbacks callbacks) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : n.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(std::string(paths::kBundleId).c_str()));
  if (n.urgency) g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(*n.urgency));
  if (n.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  GVariant* params = g_variant_new("(susssasa{sv}i)", impl_->options.app_name.c_str(), 0u, n.icon.c_str(),
                                   n.summary.c_str(), n.body.c_str(), &actions, &hints, n.timeout_ms);

  // Held across the call, so a signal about this id waits until its callbacks are in place.
  std::lock_guard lock(impl_->mu);
  GError* err = nullptr;
  GVariant* r = impl_->call("Notify", params, G_VARIANT_TYPE("(u)"), kName, kPath, kInterface, &err);
  if (!r) return take_error(err, "notification failed");
  guint32 id = 0;
  g_variant_get(r, "(u)", &id);
  g_variant_unref(r);
  impl_->refresh_owner();
  impl_->live[id] = std::move(callbacks);
  return static_cast<std::uint32_t>(id);
}

Status DbusNotifications::close(std::uint32_t id) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->live.erase(id);
  }
  GError* err = nullptr;
  GVariant* r = impl_->call("CloseNotification", g_variant_new("(u)", id), nullptr, kName, kPath, kInterface, &err);
  if (!r) return take_error(err, "notification withdrawal failed");
  g_variant_unref(r);
  return {};
}

}  // namespace vantu::framework::plugins
