/*
 * Keeps searchable items by domain in memory and in a JSON file, and answers the GNOME Shell's
 * search calls over D-Bus. The constructor loads the file and starts a thread that connects to the
 * bus, exports the object and runs a main loop. Calls from the shell arrive on that thread, while
 * index and delete_domain run on the caller's, so the items sit behind a mutex. A chosen result
 * travels the other way: it is posted through `post_to_main` to the current activity handler.
 */
#include "platform/linux/search_provider.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace vantu::platform {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::platform::search";
// 16 MiB, the limit load() passes for the items file.
constexpr std::size_t kFileLimit = 16 * 1024 * 1024;

// GDBus checks incoming calls against this description, so method_call can rely on the argument
// types declared here. The two must be changed together.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/>
      <arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
</node>)";

// An item with its title and keywords case-folded once, for matching.
struct Stored {
  SearchableItem item;
  std::string title_folded;
  std::vector<std::string> keywords_folded;
};

// The folded copies are made before the item is moved away; the other way round they would be made
// from emptied strings.
Stored stored(SearchableItem item) {
  Stored s;
  s.title_folded = unicode::lower(item.title);
  for (const auto& k : item.keywords) s.keywords_folded.push_back(unicode::lower(k));
  s.item = std::move(item);
  return s;
}

// Each term must occur somewhere, as a substring of the title or of a keyword. With the title
// "open settings" and the keyword "preferences", the terms "set" and "pref" match together, while
// adding "audio" makes the item fail. The terms must be folded already. An empty list would match
// everything, which search() rules out beforehand.
bool holds_all(const Stored& s, const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
    if (s.title_folded.find(term) != std::string::npos) return true;
    return std::any_of(s.keywords_folded.begin(), s.keywords_folded.end(),
                       [&](const std::string& k) { return k.find(term) != std::string::npos; });
  });
}

// item_from_json reads these same keys back, so a renamed key would make it reject items saved
// earlier. The folded strings are not written; load() makes them again.
json::Value to_json(const SearchableItem& item) {
  json::Value o = json::Value::object();
  o["id"] = item.id;
  o["title"] = item.title;
  o["description"] = item.description;
  o["keywords"] = item.keywords;
  return o;
}

// The id, title and description must be present as strings, or the item is refused. Keywords are
// optional, and entries that are not strings are skipped one by one.
std::optional<SearchableItem> item_from_json(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text("id"), title = text("title"), description = text("description");
  if (!id || !title || !description) return std::nullopt;
  SearchableItem item{std::move(*id), std::move(*title), std::move(*description), {}};
  if (auto k = v.find("keywords"); k != v.end() && k->is_array())
    for (const auto& word : *k)
      if (word.is_string()) item.keywords.push_back(word.get<std::string>());
  return item;
}

// "&s" lends a pointer into the variant, so each string is copied before the caller releases the
// array.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  const gchar* s = nullptr;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

// The result is a floating reference: the tuple it is put into takes it over, and the caller must
// not release it.
GVariant* string_array(const std::vector<std::string>& values) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& v : values) g_variant_builder_add(&b, "s", v.c_str());
  return g_variant_builder_end(&b);
}

}  // namespace

// State shared by the callers' threads and the provider's. The two mutexes guard separate things
// and are never held together here. The GLib objects are made before the thread starts and
// released after it is joined; only `conn` is created on the thread itself.
struct DesktopSearchProvider::Impl {
  Options options;

  mutable std::mutex mu;  // the items and the file
  std::map<std::string, std::vector<Stored>> domains;

  std::mutex handler_mu;
  std::optional<ActivityHandler> handler;

  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* info = nullptr;
  // Set on the provider's thread and read from others by exported().
  std::atomic<bool> named{false};
  std::thread thread;

  // Takes no lock, as the constructor calls it before the thread exists. One bad entry costs only
  // itself: a domain that is not an array and an item that cannot be read are passed over. They
  // are then missing from the next save.
  void load() {
    // An unreadable file is kept aside (and logged) before the next save can replace it.
    auto document =
        atomic_file::load_record(options.file, kFileLimit, [](std::string_view text) -> Result<json::Document> {
          auto doc = json::parse_document(text);
          if (doc && !doc->root().is_object()) return Error("not an object of domains");
          return doc;
        });
    if (!document) return;
    for (const auto& [domain, list] : document->root().items()) {
      if (!list.is_array()) continue;
      auto& items = domains[domain];
      for (const auto& v : list)
        if (auto item = item_from_json(v)) items.push_back(stored(std::move(*item)));
    }
  }

  // Called with `mu` held.
  Status save() const {
    // The whole store is written each time, not just the domain that changed.
    json::Value root = json::Value::object();
    for (const auto& [domain, items] : domains) {
      json::Value list = json::Value::array();
      for (const auto& s : items) list.push_back(to_json(s.item));
      root[domain] = std::move(list);
    }
    std::error_code ec;
    atomic_file::make_private_dir(options.file.parent_path(), ec);
    return atomic_file::write(options.file, json::dump_compact(root));
  }

  // Returns the ids of matching items in order of domain name, then in the order of each domain's
  // list. `within` narrows the search to earlier results: null means no narrowing, while an empty
  // list matches nothing. An id stored in two domains can appear twice.
  std::vector<std::string> search(const std::vector<std::string>& raw_terms,
                                  const std::vector<std::string>* within) const {
    std::vector<std::string> terms;
    for (const auto& t : raw_terms)
      if (!t.empty()) terms.push_back(unicode::lower(t));
    std::vector<std::string> out;
    // Terms that are all empty find nothing, rather than every item.
    if (terms.empty()) return out;
    std::lock_guard lock(mu);
    for (const auto& [domain, items] : domains)
      for (const auto& s : items) {
        if (within && std::find(within->begin(), within->end(), s.item.id) == within->end()) continue;
        if (holds_all(s, terms)) out.push_back(s.item.id);
      }
    return out;
  }

  // Returns a copy, since the stored item may change once the lock is released. If several domains
  // hold the id, the first domain by name wins.
  std::optional<SearchableItem> find(std::string_view id) const {
    std::lock_guard lock(mu);
    for (const auto& [domain, items] : domains)
      for (const auto& s : items)
        if (s.item.id == id) return s.item;
    return std::nullopt;
  }

  // Runs on the provider's thread, but the handler itself is called from the posted task. The id
  // is passed on without checking that it is still stored.
  void activate(std::string id) {
    std::optional<ActivityHandler> h;
    {
      std::lock_guard lock(handler_mu);
      // Copied so that handler_mu is free again before anything is posted. A handler replaced
      // after this point still gets this activation.
      h = handler;
    }
    if (!h || !options.post_to_main) return;
    options.post_to_main([h = std::move(*h), id = std::move(id)] {
      (void)h(UserActivity{std::string(kSearchableItemActivity), id});
    });
  }

  // Runs on the provider's thread for each call to the exported object. Every branch answers the
  // invocation exactly once, as GDBus requires; the answer also consumes the invocation.
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view name(method);
    if (name == "GetInitialResultSet") {
      GVariant* terms = g_variant_get_child_value(params, 0);
      auto found = self->search(strings_of(terms), nullptr);
      g_variant_unref(terms);
      GVariant* out = string_array(found);
      g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&out, 1));
    } else if (name == "GetSubsearchResultSet") {
      GVariant* previous = g_variant_get_child_value(params, 0);
      GVariant* terms = g_variant_get_child_value(params, 1);
      const auto within = strings_of(previous);
      // The shell sends the earlier results back with each refined query, so no search state is
      // kept between calls.
      auto found = self->search(strings_of(terms), &within);
      g_variant_unref(previous);
      g_variant_unref(terms);
      GVariant* out = string_array(found);
      g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&out, 1));
    } else if (name == "GetResultMetas") {
      GVariant* ids = g_variant_get_child_value(params, 0);
      GVariantBuilder metas;
      g_variant_builder_init(&metas, G_VARIANT_TYPE("aa{sv}"));
      for (const auto& id : strings_of(ids)) {
        auto item = self->find(id);
        // An item deleted since the search is left out, so the answer may hold fewer entries than
        // were asked for.
        if (!item) continue;
        GVariantBuilder meta;
        g_variant_builder_init(&meta, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&meta, "{sv}", "id", g_variant_new_string(item->id.c_str()));
        g_variant_builder_add(&meta, "{sv}", "name", g_variant_new_string(item->title.c_str()));
        g_variant_builder_add(&meta, "{sv}", "description", g_variant_new_string(item->description.c_str()));
        g_variant_builder_add_value(&metas, g_variant_builder_end(&meta));
      }
      g_variant_unref(ids);
      GVariant* out = g_variant_builder_end(&metas);
      g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&out, 1));
    } else if (name == "ActivateResult") {
      const gchar* id = nullptr;
      g_variant_get_child(params, 0, "&s", &id);
      // Copied before the reply, because `id` points into `params` and the reply ends the
      // invocation that keeps them alive.
      std::string chosen(id ? id : "");
      // Answered before activating, so the shell does not wait for the application.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->activate(std::move(chosen));
    } else {
      // LaunchSearch: the application's own search is its palette; nothing to open here.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // On the provider's thread: connects, serves the object, takes the name, then runs until stopped.
  void serve() {
    // Must come before the object is registered: GDBus delivers method calls to the context that
    // is the thread's default at that moment. Each return below has to pop it again.
    g_main_context_push_thread_default(ctx);
    GError* err = nullptr;
    std::string address = options.bus_address.value_or("");
    if (address.empty()) {
      gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, &err);
      if (a) {
        address = a;
        g_free(a);
      }
    }
    if (!address.empty())
      conn = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, cancel, &err);
    if (conn == nullptr) {
      log::warn(kTarget, std::string("desktop search: not on the session bus: ") + (err ? err->message : "no address"));
      g_clear_error(&err);
      g_main_context_pop_thread_default(ctx);
      return;
    }
    // Losing the bus must not end the application.
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    static const GDBusInterfaceVTable vtable = {&Impl::method_call, nullptr, nullptr, {}};
    if (g_dbus_connection_register_object(conn, std::string(kObjectPath).c_str(), info->interfaces[0], &vtable, this,
                                          nullptr, &err) == 0) {
      log::warn(kTarget, std::string("desktop search: object not served: ") + err->message);
      g_clear_error(&err);
      g_main_context_pop_thread_default(ctx);
      return;
    }
    // Asked for only after the object is registered, so whoever calls the name finds the object
    // there. The flag 4 means "do not queue": if another process has the name, the bus says so at
    // once instead of putting us in line.
    GVariant* r =
        g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", std::string(kBusName).c_str(), 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, cancel, &err);
    if (r == nullptr) {
      log::warn(kTarget, std::string("desktop search: name not taken: ") + err->message);
      g_clear_error(&err);
    } else {
      guint32 reply = 0;
      g_variant_get(r, "(u)", &reply);
      g_variant_unref(r);
      // 1 means we became the owner, 4 that we already were. Any other reply leaves `named` false.
      if (reply == 1 || reply == 4) {
        named = true;
        log::info(kTarget, "desktop search provider ready");
      } else {
        log::warn(kTarget, "desktop search: the name belongs to another process");
      }
    }
    // Runs even without the name, and the thread then stays until the destructor ends the loop.
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(ctx);
  }

  ~Impl() {
    if (thread.joinable()) {
      // Ends a bus call that serve() may be blocked in, which would otherwise hold up the join.
      g_cancellable_cancel(cancel);
      g_main_context_invoke(
          ctx,
          +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
      // After the join nothing else uses the GLib objects, so they can be released. The thread
      // also works through a raw pointer to this object, which must outlive it.
      thread.join();
    }
    if (conn) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    if (info) g_dbus_node_info_unref(info);
    if (cancel) g_object_unref(cancel);
    if (loop) g_main_loop_unref(loop);
    if (ctx) g_main_context_unref(ctx);
  }
};

DesktopSearchProvider::DesktopSearchProvider(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  // Loaded before the thread starts, so the first search from the shell already sees the saved
  // items.
  impl_->load();
  impl_->ctx = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->ctx, FALSE);
  impl_->cancel = g_cancellable_new();
  impl_->info = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  // A raw pointer, since a shared one held by the thread would keep Impl alive and its destructor
  // would never run to stop it.
  Impl* raw = impl_.get();
  impl_->thread = std::thread([raw] { raw->serve(); });
}

DesktopSearchProvider::~DesktopSearchProvider() = default;

// Removing a domain that does not exist still saves and reports the outcome of that save.
void DesktopSearchProvider::delete_domain(const std::string& domain, Done done) {
  Status saved;
  {
    std::lock_guard lock(impl_->mu);
    // A full copy, so that a failed save can be undone and memory keeps matching the file.
    auto before = impl_->domains;
    impl_->domains.erase(domain);
    saved = impl_->save();
    if (!saved) impl_->domains = std::move(before);  // what the file still holds
  }
  // Called after the lock is released, so `done` may call back into the provider. It runs on the
  // caller's thread before this method returns.
  done(std::move(saved));
}

// Adds to the domain rather than replacing it: items not mentioned stay. As in delete_domain, a
// failed save restores the earlier state.
void DesktopSearchProvider::index(const std::string& domain, std::vector<SearchableItem> items, Done done) {
  Status saved;
  {
    std::lock_guard lock(impl_->mu);
    auto before = impl_->domains;
    auto& list = impl_->domains[domain];
    for (auto& item : items) {
      // An item with a known id takes the old one's place in the list, so order is kept. This
      // covers repeats within `items` too: of two with the same id, the later wins. Other domains
      // are not looked at.
      auto same = std::find_if(list.begin(), list.end(), [&](const Stored& s) { return s.item.id == item.id; });
      if (same != list.end()) *same = stored(std::move(item));
      else list.push_back(stored(std::move(item)));
    }
    saved = impl_->save();
    if (!saved) impl_->domains = std::move(before);
  }
  done(std::move(saved));
}

// Hands back the handler that was set before, or nothing the first time, so a caller can chain to
// it or put it back.
Result<std::optional<ActivityHandler>> DesktopSearchProvider::replace_activity_handler(ActivityHandler handler) {
  std::lock_guard lock(impl_->handler_mu);
  std::optional<ActivityHandler> previous = std::move(impl_->handler);
  impl_->handler = std::move(handler);
  return previous;
}

std::vector<std::string> DesktopSearchProvider::search(const std::vector<std::string>& terms,
                                                       const std::vector<std::string>* within) const {
  return impl_->search(terms, within);
}

std::optional<SearchableItem> DesktopSearchProvider::find(std::string_view id) const { return impl_->find(id); }

// False until the thread has obtained the name, so a call right after construction may come too
// early. It is not reset if the name is lost later.
bool DesktopSearchProvider::exported() const { return impl_->named.load(); }

}  // namespace vantu::platform
