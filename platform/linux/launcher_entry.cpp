/*
 * Publishes a badge, a progress bar and a quick list on the session bus. Each setter stores its
 * values in Impl and emits an Update signal with just the group that changed, while a Query call
 * is answered from the same fields with every group. The menu itself is served by a dbusmenu
 * server under its own object path, and the signal and the answer carry only that path. When the
 * constructor finds no bus, the null bus and root turn the sending part of the setters into a
 * successful no-op.
 */
#include "platform/linux/launcher_entry.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>

#include <cstdint>
#include <utility>

namespace vantu::platform {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
// The signatures must stay in step with the (sa{sv}) tuples built in update() and on_call(): GDBus
// checks a method's reply against the declared out arguments.
constexpr const char* kIntrospection =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<method name='Query'><arg type='s' name='app_uri' direction='out'/>"
    "<arg type='a{sv}' name='properties' direction='out'/></method>"
    "<signal name='Update'><arg type='s' name='app_uri'/><arg type='a{sv}' name='properties'/></signal>"
    "</interface></node>";

// Handler data of one menu item. It borrows impl and is owned by the signal connection, whose
// destroy notify deletes it.
struct Choice {
  LauncherEntry::Impl* impl;
  int tag;
};

}  // namespace

// D-Bus and the menu items hold this object's raw address, which stays fixed because the owner
// keeps it behind a unique_ptr.
struct LauncherEntry::Impl {
  Options options;
  GDBusConnection* bus = nullptr;
  // 0 means that nothing is registered, and the destructor then skips the unregistering.
  guint registration = 0;
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  std::int64_t count = 0;
  bool count_visible = false;
  double progress = 0;
  bool progress_visible = false;
  bool quick_list = false;  // exported once the first list is set

  // "all" overrides the other flags. After set_badge(3), a call with only badge set yields count 3
  // and count-visible true and nothing else. The result is a floating reference, which the "@" in
  // the callers' format strings consumes.
  GVariant* properties(bool all, bool badge, bool bar, bool list) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (all || badge) {
      g_variant_builder_add(&b, "{sv}", "count", g_variant_new_int64(count));
      g_variant_builder_add(&b, "{sv}", "count-visible", g_variant_new_boolean(count_visible));
    }
    if (all || bar) {
      g_variant_builder_add(&b, "{sv}", "progress", g_variant_new_double(progress));
      g_variant_builder_add(&b, "{sv}", "progress-visible", g_variant_new_boolean(progress_visible));
    }
    // Until a list has been set, even Query leaves the path out.
    if ((all || list) && quick_list)
      g_variant_builder_add(&b, "{sv}", "quicklist", g_variant_new_string(kQuickListPath));
    return g_variant_builder_end(&b);
  }

  // Broadcasts to whoever listens, so success means the signal was handed to the connection, not
  // that a dock took it. The call consumes the floating args.
  Status update(bool badge, bool bar, bool list) {
    if (bus == nullptr) return {};
    GError* error = nullptr;
    GVariant* args = g_variant_new("(s@a{sv})", options.app_uri.c_str(), properties(false, badge, bar, list));
    if (!g_dbus_connection_emit_signal(bus, nullptr, kEntryPath, kInterface, "Update", args, &error)) {
      Error e(error != nullptr ? error->message : "the launcher entry was not sent");
      if (error != nullptr) g_error_free(error);
      return e;
    }
    return {};
  }

  // GDBus calls this in the main context of the thread that registered the object; the fields need
  // no lock as long as the setters run there too.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "Query") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s@a{sv})", self->options.app_uri.c_str(),
                                                                    self->properties(true, true, true, true)));
  }

  static void on_activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* choice = static_cast<Choice*>(data);
    if (choice->impl->options.on_choice) choice->impl->options.on_choice(choice->tag);
  }
};

LauncherEntry::LauncherEntry(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  GError* error = nullptr;
  impl_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (impl_->bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    return;  // no session bus: nothing shows
  }
  // The entry must not end the application when the session bus goes away.
  g_dbus_connection_set_exit_on_close(impl_->bus, FALSE);
  static const GDBusInterfaceVTable kVtable = {&Impl::on_call, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The registration keeps its own reference to the interface description, so the node can be
  // released right after.
  impl_->registration = g_dbus_connection_register_object(impl_->bus, kEntryPath, node->interfaces[0], &kVtable,
                                                          impl_.get(), nullptr, nullptr);
  g_dbus_node_info_unref(node);
  impl_->server = dbusmenu_server_new(kQuickListPath);
  impl_->root = dbusmenu_menuitem_new();
  dbusmenu_server_set_root(impl_->server, impl_->root);
}

// Unregistering comes first, while the bus is still held, so that no Query reaches an Impl that is
// going away. Without a bus every test here fails and nothing is done.
LauncherEntry::~LauncherEntry() {
  if (impl_->registration != 0) g_dbus_connection_unregister_object(impl_->bus, impl_->registration);
  if (impl_->root != nullptr) {
    // Taking the children also takes over the root's references to them, which is why they are
    // released here.
    GList* children = dbusmenu_menuitem_take_children(impl_->root);
    g_list_free_full(children, g_object_unref);
    g_object_unref(impl_->root);
  }
  if (impl_->server != nullptr) g_object_unref(impl_->server);
  if (impl_->bus != nullptr) g_object_unref(impl_->bus);
}

// No value sends count 0 with count-visible false, which hides the badge; a value of 0 sends the
// same count marked visible.
Status LauncherEntry::set_badge(std::optional<std::uint32_t> count) {
  impl_->count = count.value_or(0);
  impl_->count_visible = count.has_value();
  return impl_->update(true, false, false);
}

Status LauncherEntry::set_progress(std::optional<double> fraction) {
  impl_->progress = fraction.value_or(0);
  impl_->progress_visible = fraction.has_value();
  return impl_->update(false, true, false);
}

Status LauncherEntry::set_quick_list(const std::vector<QuickListItem>& items) {
  if (impl_->root == nullptr) return {};
  // The list is replaced as a whole: releasing the old items also drops their handlers and the
  // Choice of each.
  GList* old = dbusmenu_menuitem_take_children(impl_->root);
  g_list_free_full(old, g_object_unref);
  for (const auto& item : items) {
    DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
    if (item.separator) {
      dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
      g_signal_connect_data(
          mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Impl::on_activated),
          new Choice{impl_.get(), item.tag}, +[](gpointer data, GClosure*) { delete static_cast<Choice*>(data); },
          GConnectFlags(0));
    }
    dbusmenu_menuitem_child_append(impl_->root, mi);
    // The root took its own reference when the item was appended.
    g_object_unref(mi);
  }
  // The path never changes, so it is announced once; later lists reach the docks through the
  // dbusmenu server's own layout signals.
  const bool first = !impl_->quick_list;
  impl_->quick_list = true;
  return first ? impl_->update(false, false, true) : Status{};
}

}  // namespace vantu::platform
