/*
 * Shows desktop notifications through the session bus's notification server and turns its signals
 * into callbacks. Public methods post closures to a service thread that iterates a private GLib
 * context; requests to the server start there, and its answers and signals arrive there. One mutex
 * guards what callers and that thread share: the server's bus name, its capabilities, the live ids
 * and the state of each tag. Signal callbacks go out through the dispatcher, while completion
 * closures run directly on the service thread, or on the caller's when the capabilities are
 * cached. Connecting subscribes to signals first, then asks who owns the name, then starts the
 * thread.
 */
#include "framework/plugins/notifications.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "framework/plugins/single_instance.hpp"

namespace vantu::framework::plugins {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::notify";
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kReplyAction = "inline-reply";

// The D-Bus error name of a failure: the remote one, else the name GDBus gives a local error.
std::string error_code(const GError* e) {
  if (e == nullptr) return {};
  // Null for an error that no peer sent, which is why the local encoding is tried next. Both calls
  // return a string the caller must free.
  gchar* name = g_dbus_error_get_remote_error(e);
  if (name == nullptr) name = g_dbus_error_encode_gerror(e);
  std::string out = name != nullptr ? name : "";
  g_free(name);
  return out;
}

// Consumes `e`: it is freed here, so a caller must not touch it afterwards. A null error gives
// "unknown error" with an empty code.
BusFailure take_failure(GError* e, std::string_view what) {
  std::string text = e ? e->message : "unknown error";
  // The code has to be read before the strip below, which removes the remote error's name from the
  // message it is recovered from.
  std::string code = error_code(e);
  if (e) {
    if (g_dbus_error_strip_remote_error(e)) text = e->message;
    if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
      text = "no notification server on the session bus (" + text + ")";
    else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
             g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
             g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
      text = "the notification server did not answer in time (" + text + ")";
    g_error_free(e);
  }
  return {Error(std::string(what) + ": " + text), std::move(code)};
}

Error take_error(GError* e, std::string_view what) { return take_failure(e, what).error; }

// `r` must be of type (as) and stays the caller's. "&s" lends strings that belong to the variant,
// so each is copied into the list.
Capabilities read_capabilities(GVariant* r) {
  Capabilities caps;
  GVariantIter* it = nullptr;
  const char* cap = nullptr;
  g_variant_get(r, "(as)", &it);
  while (g_variant_iter_next(it, "&s", &cap)) caps.emplace_back(cap);
  g_variant_iter_free(it);
  return caps;
}

// Runs `fn` on the thread that iterates `ctx`.
void invoke_on(GMainContext* ctx, std::function<void()> fn) {
  // GLib runs the function at once if the current thread already owns `ctx`, else it queues it.
  // The destroy notify deletes the heap copy after the run, or when the context drops a source
  // that never ran.
  g_main_context_invoke_full(
      ctx, G_PRIORITY_DEFAULT,
      +[](gpointer f) -> gboolean {
        (*static_cast<std::function<void()>*>(f))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
}

// A finished asynchronous call hands its result to the closure it was started with.
using CallDone = std::function<void(GVariant* result, GError* error)>;
// Exactly one of result and error is set. The closure only borrows the result, released below, but
// takes over the error and has to free it, as take_failure does.
void call_finished(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<CallDone> done(static_cast<CallDone*>(data));
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
  (*done)(r, err);
  if (r) g_variant_unref(r);
}
}  // namespace

// A failed question counts as no support. It goes through the blocking capabilities(), so it can
// wait for the server when nothing is cached.
bool Notifications::supports_actions() {
  auto caps = capabilities();
  return caps && std::find(caps->begin(), caps->end(), kCapActions) != caps->end();
}

// `mu` guards the members declared after it. Those before it are filled in by connect before the
// thread starts and stay as they are until destruction, so they are read without the lock.
struct DbusNotifications::Impl {
  Options options;
  MainDispatcher dispatch;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* conn = nullptr;
  std::vector<guint> subscriptions;
  std::thread thread;

  struct Live {
    NotificationCallbacks callbacks;
    std::string tag;
  };
  // What one tag shows and which of its showings are still on their way.
  struct TagState {
    std::uint32_t id = 0;              // shown now; 0: none
    std::uint64_t shown_seq = 0;       // the showing that id belongs to
    std::uint64_t withdrawn_upto = 0;  // showings up to this one were withdrawn
    // Showings whose answer is still due. While this is above 0 the entry must survive even with
    // id 0, because the late answer is judged by shown_seq and withdrawn_upto.
    unsigned in_flight = 0;
  };

  // Released before any callback, completion closure or dispatch runs, so that those may call show
  // or withdraw again without a deadlock.
  std::mutex mu;
  std::string owner;  // unique bus name of the server that holds the name
  std::optional<Capabilities> caps;
  // Counted up before use, so the first showing is 1 and a 0 in TagState means no showing yet. All
  // tags share the one sequence.
  std::uint64_t next_seq = 0;
  std::map<std::uint32_t, Live> live;
  std::map<std::string, TagState> tags;

  int timeout_ms() const { return static_cast<int>(options.timeout.count()); }

  // Blocks the calling thread for up to the time limit; connect uses it while the service thread
  // is not running yet.
  GVariant* call_sync(const char* method, GVariant* params, const GVariantType* reply, const char* dest,
                      const char* path, const char* iface, GError** err) {
    return g_dbus_connection_call_sync(conn, dest, path, iface, method, params, reply, G_DBUS_CALL_FLAGS_NONE,
                                       timeout_ms(), nullptr, err);
  }

  // Starts a call to the server; `done` runs on the service's thread. Call on that thread.
  void call_async(const char* method, GVariant* params, const GVariantType* reply, CallDone done) {
    // GDBus answers on the thread-default context of the starting thread, hence the rule above.
    // With a `reply` type, an answer of another type becomes an error, so `done` can unpack a
    // result unchecked; null accepts any answer.
    g_dbus_connection_call(conn, kName, kPath, kInterface, method, params, reply, G_DBUS_CALL_FLAGS_NONE, timeout_ms(),
                           nullptr, &call_finished, new CallDone(std::move(done)));
  }

  // Nothing waits for the outcome: by now the id is out of `live` and its tag, or never got in. A
  // failure is therefore only logged.
  void close_async(std::uint32_t id) {
    call_async("CloseNotification", g_variant_new("(u)", id), nullptr, [id](GVariant*, GError* err) {
      if (err) log::debug(kTarget, "notification withdrawal failed: " + take_error(err, "close").text(), {{"id", id}});
    });
  }

  // Call under mu, and as the last step: references and iterators to the tag's entry are invalid
  // once it is erased.
  void drop_tag_if_idle(const std::string& tag) {
    auto it = tags.find(tag);
    if (it != tags.end() && it->second.id == 0 && it->second.in_flight == 0) tags.erase(it);
  }

  // The server's answer to a showing. Under mu; answers the id to close when this showing must not stay.
  std::optional<std::uint32_t> shown(const std::string& tag, std::uint64_t seq, std::uint32_t id,
                                     NotificationCallbacks callbacks) {
    // Untagged notifications replace nothing and cannot be withdrawn, so they need no ordering.
    if (tag.empty()) {
      live[id] = Live{std::move(callbacks), tag};
      return std::nullopt;
    }
    TagState& ts = tags[tag];
    if (ts.in_flight > 0) --ts.in_flight;
    std::optional<std::uint32_t> close;
    // An answer can come too late. With showings 1 and 2 on their way, withdraw sets
    // withdrawn_upto to 2; when showing 2 is answered with id 7, 2 <= 2 holds and 7 is closed,
    // while a later showing 3 passes. The second test catches an older showing answered after a
    // newer one.
    if (seq <= ts.withdrawn_upto || seq < ts.shown_seq) {
      // If the server reused the id, it now belongs to the newer showing, and closing it would
      // take that one down.
      if (id != ts.id) close = id;
    } else {
      // Two first showings sent before either was answered both ask for a new notification. If
      // they get ids 5 and 6, the answer for 6 finds 5 here and has it closed, so the tag keeps
      // one.
      if (ts.id != 0 && ts.id != id) {
        live.erase(ts.id);
        close = ts.id;
      }
      ts.id = id;
      ts.shown_seq = seq;
      // When the id was reused, this swaps the old callbacks for those of the newer showing.
      live[id] = Live{std::move(callbacks), tag};
    }
    drop_tag_if_idle(tag);
    return close;
  }

  // Call under mu. An unknown id is ignored, for instance one that withdraw has already removed.
  void forget(std::uint32_t id) {
    auto it = live.find(id);
    if (it == live.end()) return;
    // A copy, because the erase below destroys the entry that holds the string.
    const std::string tag = it->second.tag;
    live.erase(it);
    if (tag.empty()) return;
    auto t = tags.find(tag);
    // The tag may show another id by now, and that one must stay.
    if (t != tags.end() && t->second.id == id) {
      t->second.id = 0;
      drop_tag_if_idle(tag);
    }
  }

  void owner_changed(const char* new_owner) {
    std::lock_guard lock(mu);
    owner = new_owner != nullptr ? new_owner : "";
    // The next question then goes to the new server instead of being answered from the old one's
    // list.
    caps.reset();
    // What the old server showed went with it.
    live.clear();
    // Entries with answers still due are kept with id 0, so that their count and withdrawal mark
    // still apply when those answers arrive.
    for (auto it = tags.begin(); it != tags.end();) {
      it->second.id = 0;
      if (it->second.in_flight == 0) it = tags.erase(it);
      else ++it;
    }
  }

  // Signals arrive on the service's thread; only the server we talk to may speak for it.
  void on_signal(const char* sender, const char* signal, GVariant* params) {
    if (g_strcmp0(signal, "NameOwnerChanged") == 0) {
      // Reading a variant with a format that does not match its type is a programming error in
      // GLib, so each signal's type is checked before it is unpacked.
      if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
      const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
      g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
      // Only the bus itself may announce a new owner; the same signal from another sender is
      // ignored.
      if (g_strcmp0(name, kName) != 0 || g_strcmp0(sender, kBusName) != 0) return;
      owner_changed(new_owner);
      // Runs after owner_changed because the answer is cached only if it comes from the current
      // owner. The empty closure means nobody is told: this just fills the cache. An empty new
      // owner means the name was given up.
      if (new_owner != nullptr && *new_owner != '\0') fetch_capabilities({});
      return;
    }
    // Built under the lock and run without it. It holds copies of the callback and text, since the
    // strings belong to `params` and the entry may be gone before the dispatcher gets to it.
    std::function<void()> run;
    {
      std::lock_guard lock(mu);
      if (owner.empty() || sender == nullptr || owner != sender) return;
      if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* token = nullptr;
        g_variant_get(params, "(u&s)", &id, &token);
        // The token handler is shared by all notifications, so the id serves only to check that
        // the signal concerns one of ours that is still live.
        if (!live.contains(id) || !options.on_activation_token || !plausible_activation_token(token)) return;
        run = [cb = options.on_activation_token, t = std::string(token)] { cb(t); };
      } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* key = nullptr;
        g_variant_get(params, "(u&s)", &id, &key);
        auto it = live.find(id);
        if (it == live.end()) return;
        if (g_strcmp0(key, kReplyAction) == 0) return;  // the reply itself comes as NotificationReplied
        if (!it->second.callbacks.on_action) return;
        run = [cb = it->second.callbacks.on_action, k = std::string(key)] { cb(k); };
      } else if (g_strcmp0(signal, "NotificationReplied") == 0 &&
                 g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* text = nullptr;
        g_variant_get(params, "(u&s)", &id, &text);
        auto it = live.find(id);
        if (it == live.end() || !it->second.callbacks.on_reply) return;
        run = [cb = it->second.callbacks.on_reply, t = std::string(text)] { cb(t); };
      } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        auto it = live.find(id);
        if (it == live.end()) return;
        // Taken out first, because forget destroys the entry.
        auto cb = std::move(it->second.callbacks.on_closed);
        forget(id);
        if (!cb) return;
        // Keeps the cast within 1 to 4: a reason of 0 or 9, say, is reported as 4.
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

  // Asks the server for its capabilities and keeps them when the server that answered still holds the name. On
  // the service's thread, where the bus's news of the name's owners is taken in the order it came.
  void fetch_capabilities(std::function<void(CapabilitiesAnswer)> done) {
    // Sent as a whole message rather than a plain call because the sender of the reply is needed
    // to tell which server answered.
    GDBusMessage* msg = g_dbus_message_new_method_call(kName, kPath, kInterface, "GetCapabilities");
    g_dbus_connection_send_message_with_reply(
        conn, msg, G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms(), nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::pair<Impl*, std::function<void(CapabilitiesAnswer)>>> ctx(
              static_cast<std::pair<Impl*, std::function<void(CapabilitiesAnswer)>>*>(data));
          GError* err = nullptr;
          GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), res, &err);
          CapabilitiesAnswer answer;
          // An error reply is also a message; the conversion fills `err` from it. Without a reply,
          // `err` was already set by the finish call, so the last branch covers both.
          if (reply != nullptr && !g_dbus_message_to_gerror(reply, &err)) {
            GVariant* body = g_dbus_message_get_body(reply);
            if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
              answer.caps = read_capabilities(body);
              std::lock_guard lock(ctx->first->mu);
              // If the name changed hands meanwhile, the asker still gets this answer, but it is
              // not cached for the new server.
              if (g_strcmp0(g_dbus_message_get_sender(reply), ctx->first->owner.c_str()) == 0)
                ctx->first->caps = answer.caps;
            } else {
              answer.failure = BusFailure{Error("notification capabilities: an answer of the wrong type"), ""};
            }
          } else {
            answer.failure = take_failure(err, "notification capabilities");
          }
          if (reply != nullptr) g_object_unref(reply);
          if (ctx->second) ctx->second(std::move(answer));
        },
        new std::pair<Impl*, std::function<void(CapabilitiesAnswer)>>(this, std::move(done)));
    g_object_unref(msg);
  }

  // `replaces` is the id to replace, 0 for a new notification. The result is a floating variant
  // that the call it is passed to takes over.
  GVariant* notify_params(const Notification& n, std::uint32_t replaces) const {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The protocol wants one flat list of alternating keys and labels: one action "open" labelled
    // "Open" plus a reply gives "open", "Open", "inline-reply" and the reply's label.
    for (const auto& [key, label] : n.actions) {
      g_variant_builder_add(&actions, "s", key.c_str());
      g_variant_builder_add(&actions, "s", label.c_str());
    }
    if (n.reply) {
      g_variant_builder_add(&actions, "s", kReplyAction);
      g_variant_builder_add(&actions, "s", n.reply->label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(std::string(paths::kBundleId).c_str()));
    if (n.urgency) g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(*n.urgency));
    if (n.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    if (n.reply) {
      g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text",
                            g_variant_new_string(n.reply->placeholder.c_str()));
      g_variant_builder_add(&hints, "{sv}", "x-kde-reply-submit-button-text",
                            g_variant_new_string(n.reply->submit.c_str()));
    }
    const std::string& icon = n.icon.empty() ? options.app_icon : n.icon;
    return g_variant_new("(susssasa{sv}i)", options.app_name.c_str(), replaces, icon.c_str(), n.summary.c_str(),
                         n.body.c_str(), &actions, &hints, n.timeout_ms);
  }

  // Also cleans up after a connect that failed halfway, hence the checks. The thread is joined
  // before the connection, loop and context are released, because it is still using them.
  ~Impl() {
    if (conn)
      for (guint sub : subscriptions) g_dbus_connection_signal_unsubscribe(conn, sub);
    if (thread.joinable()) {
      // Quitting from inside the context works even if the thread has not entered its loop yet:
      // the request waits in the queue, whereas a direct quit before the run would be lost.
      g_main_context_invoke(
          ctx,
          +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
      thread.join();
    }
    if (conn) g_object_unref(conn);
    if (loop) g_main_loop_unref(loop);
    if (ctx) g_main_context_unref(ctx);
  }
};

Result<std::unique_ptr<DbusNotifications>> DbusNotifications::connect(MainDispatcher dispatch, Options options) {
  auto impl = std::make_shared<Impl>();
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
  // Asynchronous results and signal subscriptions are delivered to the context that is
  // thread-default when they are set up, so this stays pushed until the last subscription and is
  // popped on the failure path too.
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
  // The timer does not end the wait itself. It cancels the attempt, whose callback then sets
  // `done` with an error, so nothing writes to `wait` after this function has left its scope.
  GSource* timer = g_timeout_source_new(static_cast<guint>(impl->options.timeout.count()));
  g_source_set_callback(
      timer,
      +[](gpointer c) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(c));
        return G_SOURCE_REMOVE;
      },
      cancel, nullptr);
  g_source_attach(timer, impl->ctx);
  while (!wait.done) g_main_context_iteration(impl->ctx, TRUE);
  // Destroyed before the cancellable is released, since the timer holds a plain pointer to it.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancel);
  if (!wait.conn) {
    g_main_context_pop_thread_default(impl->ctx);
    return take_error(wait.err, "notifications: cannot connect to the session bus");
  }
  impl->conn = wait.conn;
  // Losing the bus must not end the whole process.
  g_dbus_connection_set_exit_on_close(impl->conn, FALSE);
  // The null sender accepts these signals from anyone; on_signal compares the sender with the
  // current owner.
  for (const char* signal : {"ActivationToken", "ActionInvoked", "NotificationReplied", "NotificationClosed"})
    impl->subscriptions.push_back(g_dbus_connection_signal_subscribe(impl->conn, nullptr, kInterface, signal, kPath,
                                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Impl::signal_cb,
                                                                     impl.get(), nullptr));
  // Another server taking the name brings other capabilities and ids.
  impl->subscriptions.push_back(g_dbus_connection_signal_subscribe(impl->conn, kBusName, kBusName, "NameOwnerChanged",
                                                                   kBusPath, kName, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                   Impl::signal_cb, impl.get(), nullptr));
  g_main_context_pop_thread_default(impl->ctx);

  // Changes after this answer arrive as signals, in order, once the thread runs.
  GError* err = nullptr;
  GVariant* r = impl->call_sync("GetNameOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"), kBusName, kBusPath,
                                kBusName, &err);
  if (r) {
    const char* name = nullptr;
    g_variant_get(r, "(&s)", &name);
    impl->owner = name;
    g_variant_unref(r);
  } else {
    // Having no owner yet is no reason to fail: `owner` stays empty and notification signals are
    // dropped until NameOwnerChanged names a server.
    g_clear_error(&err);
  }

  // The thread gets a plain pointer because ~Impl joins it; a shared one held by the thread would
  // keep Impl alive and the destructor from running.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    g_main_context_push_thread_default(raw->ctx);
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->ctx);
  });
  return std::unique_ptr<DbusNotifications>(new DbusNotifications(std::move(impl)));
}

DbusNotifications::DbusNotifications(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
DbusNotifications::~DbusNotifications() = default;

// Do not call this on the service thread: with nothing cached it would block the loop that has to
// deliver the answer, and run into the time limit.
Result<Capabilities> DbusNotifications::capabilities() {
  // Asked on the service's thread like every other question, so that the answer is kept or dropped in the order
  // the bus told us about the name's owners.
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CapabilitiesAnswer> answer;
  };
  // Shared with the closure, because an answer may still arrive after this function has given up
  // waiting.
  auto wait = std::make_shared<Wait>();
  capabilities([wait](CapabilitiesAnswer answer) {
    std::lock_guard lock(wait->mu);
    wait->answer = std::move(answer);
    wait->cv.notify_all();
  });
  std::unique_lock lock(wait->mu);
  // The call itself gives up after the time limit; the margin only covers handing its answer over.
  if (!wait->cv.wait_for(lock, impl_->options.timeout + std::chrono::seconds(1),
                         [&] { return wait->answer.has_value(); }))
    return Error("notification capabilities: the notification server did not answer in time");
  if (wait->answer->failure) return wait->answer->failure->error;
  return *wait->answer->caps;
}

// With a cached list `done` runs before this returns, on the caller's thread; otherwise later on
// the service thread. The list is copied so that `done` runs without the lock.
void DbusNotifications::capabilities(std::function<void(CapabilitiesAnswer)> done) {
  std::optional<Capabilities> kept;
  {
    std::lock_guard lock(impl_->mu);
    kept = impl_->caps;
  }
  if (kept) {
    done(CapabilitiesAnswer{std::move(kept), std::nullopt});
    return;
  }
  invoke_on(impl_->ctx,
            [impl = impl_.get(), done = std::move(done)]() mutable { impl->fetch_capabilities(std::move(done)); });
}

void DbusNotifications::show(Notification n, NotificationCallbacks callbacks, std::function<void(ShowAnswer)> done) {
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(impl_->mu);
    // Numbered here, on the caller's thread, so the order of show and withdraw calls counts and
    // not the order of the server's answers. Counting the showing as in flight at once lets a
    // withdraw find the tag before the request is even sent.
    seq = ++impl_->next_seq;
    if (!n.tag.empty()) ++impl_->tags[n.tag].in_flight;
  }
  invoke_on(impl_->ctx, [impl = impl_.get(), n = std::move(n), callbacks = std::move(callbacks), seq,
                         done = std::move(done)]() mutable {
    // Looked up only now, on the service thread, so that an id answered since show was called is
    // still replaced. It stays 0 for an untagged or not yet shown notification.
    std::uint32_t replaces = 0;
    {
      std::lock_guard lock(impl->mu);
      if (auto it = impl->tags.find(n.tag); !n.tag.empty() && it != impl->tags.end()) replaces = it->second.id;
    }
    GVariant* params = impl->notify_params(n, replaces);
    impl->call_async("Notify", params, G_VARIANT_TYPE("(u)"),
                     [impl, tag = n.tag, seq, callbacks = std::move(callbacks), done = std::move(done)](
                         GVariant* r, GError* err) mutable {
                       ShowAnswer answer;
                       std::optional<std::uint32_t> close;
                       if (r) {
                         guint32 id = 0;
                         g_variant_get(r, "(u)", &id);
                         answer.id = id;
                         std::lock_guard lock(impl->mu);
                         close = impl->shown(tag, seq, id, std::move(callbacks));
                       } else {
                         answer.failure = take_failure(err, "notification failed");
                         std::lock_guard lock(impl->mu);
                         // The showing is over without an id, so its count is taken back;
                         // otherwise the tag's entry would never become idle.
                         if (auto it = impl->tags.find(tag); !tag.empty() && it != impl->tags.end()) {
                           if (it->second.in_flight > 0) --it->second.in_flight;
                           impl->drop_tag_if_idle(tag);
                         }
                       }
                       if (close) impl->close_async(*close);
                       if (done) done(std::move(answer));
                     });
  });
}

void DbusNotifications::withdraw(const std::vector<std::string>& tags) {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(impl_->mu);
    for (const auto& tag : tags) {
      auto it = impl_->tags.find(tag);
      if (tag.empty() || it == impl_->tags.end()) continue;
      // Covers every showing numbered so far, including those not yet answered: with next_seq at
      // 5, answers up to 5 are closed on arrival and a later showing 6 stays.
      it->second.withdrawn_upto = impl_->next_seq;
      if (it->second.id != 0) {
        ids.push_back(it->second.id);
        // Removed at once, so the server's NotificationClosed for this id finds nothing and
        // on_closed does not run for a withdrawal.
        impl_->live.erase(it->second.id);
        it->second.id = 0;
      }
      impl_->drop_tag_if_idle(tag);
    }
  }
  // Showings still on their way need no call here; shown has them closed once their id is known.
  if (ids.empty()) return;
  invoke_on(impl_->ctx, [impl = impl_.get(), ids = std::move(ids)] {
    for (auto id : ids) impl->close_async(id);
  });
}

}  // namespace vantu::framework::plugins
