/*
 * Puts a tray icon on the session bus as a StatusNotifierItem, with its menu exported through
 * dbusmenu. create_status_item builds the object and runs start(), which claims a bus name,
 * exports the item and its menu, and then watches for the tray's watcher. Each time a watcher
 * appears the item registers with it, then reads the watcher's state to learn whether it is really
 * shown. Hosts read the properties from the stored options, so setters update those first and
 * signal afterwards; clicks and menu picks come back as D-Bus calls and dbusmenu signals. The
 * destructor must undo every registration, because the callbacks hold a plain pointer to the
 * object. A separate helper writes a symbolic icon to disk for panels that load icons by name.
 */
#include "framework/gtk/plugins/status_item.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "framework/plugins/single_instance.hpp"

namespace vantu::framework::gtk {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::tray";
// The item registers by bus name alone, so hosts look for it at this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The contract GDBus serves for the item. A property declared here needs a branch in on_get that
// returns exactly the declared type, and a new method needs handling in on_call.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<property name='XAyatanaLabel' type='s' access='read'/>"
    "<property name='XAyatanaLabelGuide' type='s' access='read'/>"
    "<property name='XAyatanaOrderingIndex' type='u' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<method name='ProvideXdgActivationToken'><arg name='token' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "<signal name='XAyatanaNewLabel'><arg name='label' type='s'/><arg name='guide' type='s'/></signal>"
    "</interface></node>";

// Takes the error over and frees it, so the caller must not touch it afterwards. Null gives a
// fixed text.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Only tests; the error still belongs to the caller.
bool cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// Builds the protocol's icon list of width, height and ARGB bytes. No bytes gives an empty list,
// which reads as "no pixmap", rather than one entry of size zero.
GVariant* pixmaps(const std::vector<std::uint8_t>& argb, std::uint32_t width, std::uint32_t height) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    // Copies the pixels, so the result does not depend on the caller's vector.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", gint32(width), gint32(height), bytes);
  }
  return g_variant_builder_end(&b);
}

// One menu level as dbusmenu items; each item that reports a click carries its id.
void append_items(DbusmenuMenuitem* parent, const std::vector<MenuItem>& items, GCallback on_activated, gpointer data) {
  // Calls itself for submenus, passing the same handler and data, so picks at any depth reach one
  // function. data is stored as a plain pointer and must outlive the exported items.
  for (const MenuItem& item : items) {
    DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
    switch (item.kind) {
      case MenuItem::Kind::Predefined:
        if (item.predefined == PredefinedItem::Separator) {
          dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        } else {
          // Platform actions have no meaning in a tray menu here; shown, but they do nothing.
          dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
          dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
        }
        break;
      case MenuItem::Kind::Submenu:
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
        // Marks the item as a parent, so that the host offers its children as a submenu.
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        append_items(mi, item.items, on_activated, data);
        break;
      case MenuItem::Kind::Check:
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            mi, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            item.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        // A check item is a normal item plus its toggle state, so it goes on to get the label, the
        // enabled flag, the id and the click handler.
        [[fallthrough]];
      case MenuItem::Kind::Normal:
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
        dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        // The item owns this copy of the id, which on_menu_item reads back when the click arrives.
        g_object_set_data_full(G_OBJECT(mi), "vantu-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, on_activated, data);
        break;
    }
    dbusmenu_menuitem_child_append(parent, mi);
    // The parent holds its own reference after the append; dropping this one leaves the tree as
    // the only owner.
    g_object_unref(mi);
  }
}

// Numbers the items of this process, so that several icons get different bus names.
std::atomic<unsigned> g_items{0};

}  // namespace

// Moves alpha from the end of each pixel to the front: the bytes 10 20 30 FF become FF 10 20 30. A
// buffer too short for its stated size gives an empty result, and the item then falls back to its
// icon name; surplus bytes are ignored.
std::vector<std::uint8_t> argb32_network_order(const plugins::TrayPixels& pixels) {
  // Widened before multiplying, so that large dimensions do not wrap in 32 bits.
  const std::size_t count = std::size_t(pixels.width) * pixels.height;
  if (pixels.rgba.size() < count * 4) return {};
  std::vector<std::uint8_t> out(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    out[i * 4] = pixels.rgba[i * 4 + 3];
    out[i * 4 + 1] = pixels.rgba[i * 4];
    out[i * 4 + 2] = pixels.rgba[i * 4 + 1];
    out[i * 4 + 3] = pixels.rgba[i * 4 + 2];
  }
  return out;
}

// One tray icon and all its bus registrations. Its callbacks receive this as a raw pointer, so
// whatever start() sets up has to be taken down in the destructor before the members go.
class StatusItem final : public plugins::TrayIcon {
 public:
  StatusItem(plugins::TrayOptions options, std::function<void(const MenuEvent&)> on_menu, MonitorList monitors,
             ActivationSink activation, std::optional<ThemedIcon> themed)
      : options_(std::move(options)),
        on_menu_(std::move(on_menu)),
        monitors_(std::move(monitors)),
        activation_(std::move(activation)),
        themed_(std::move(themed)) {
    // Converted once here, since hosts may ask for the pixmap repeatedly.
    if (options_.pixels) {
      argb_ = argb32_network_order(*options_.pixels);
      width_ = options_.pixels->width;
      height_ = options_.pixels->height;
    }
  }

  // Also runs after a start() that failed halfway, which is why each step first checks that its id
  // or pointer was set.
  ~StatusItem() override {
    if (retry_ != 0) g_source_remove(retry_);
    // Calls still in flight now finish as cancelled, and their callbacks return on that before
    // using the pointer to this object.
    g_cancellable_cancel(cancel_);
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (signals_ != 0) g_dbus_connection_signal_unsubscribe(conn_, signals_);
    if (object_ != 0) g_dbus_connection_unregister_object(conn_, object_);
    if (menu_) g_object_unref(menu_);
    if (owned_) {
      // Giving the name up is what tells the watcher that the item is gone.
      g_dbus_connection_call(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                             nullptr, nullptr, nullptr);
      // Started without waiting, so destruction does not block on the bus.
      g_dbus_connection_flush(conn_, nullptr, nullptr, nullptr);
    }
    if (info_) g_dbus_node_info_unref(info_);
    if (conn_) g_object_unref(conn_);
    g_object_unref(cancel_);
  }

  // Blocks on the bus for the connection and the name. The order matters: name, object and menu
  // are ready before the watch starts, because a host may read them as soon as the item registers.
  // On an error it just returns and leaves the cleanup to the destructor. Success means exported,
  // not yet shown.
  Status start() {
    GError* error = nullptr;
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!conn_) return Error("no session bus: " + error_text(error));
    // The process id and a counter keep the name unique: the first icon of process 4321 is
    // "org.kde.StatusNotifierItem-4321-1".
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++g_items);
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return Error("status item name: " + error_text(error));
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // Any outcome but 1 is treated as not getting the name. owned_ then stays false, so the
    // destructor does not release a name it never held.
    if (outcome != 1) return Error("status item name " + name_ + " is taken");
    owned_ = true;

    info_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (!info_) return Error("status item interface: " + error_text(error));
    // No setter is given, as the interface declares all its properties read-only.
    static const GDBusInterfaceVTable vtable = {&StatusItem::on_call, &StatusItem::on_get, nullptr, {}};
    object_ = g_dbus_connection_register_object(conn_, kItemPath, info_->interfaces[0], &vtable, this, nullptr, &error);
    if (object_ == 0) return Error("status item object: " + error_text(error));

    menu_ = dbusmenu_server_new(kMenuPath);
    (void)set_menu(options_.menu.value_or(Menu{}));

    // No signal name is given, so every signal of the watcher's interface arrives, including items
    // and hosts coming or going.
    signals_ =
        g_dbus_connection_signal_subscribe(conn_, nullptr, kWatcherName, nullptr, kWatcherPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &StatusItem::on_watcher_signal, this, nullptr);
    // Reports a watcher that is already running as well as later ones, so no separate first
    // registration is needed.
    watch_ = g_bus_watch_name_on_connection(conn_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &StatusItem::on_watcher_appeared, &StatusItem::on_watcher_vanished, this,
                                            nullptr);
    return {};
  }

  const std::string& id() const override { return options_.id; }
  // False until on_watcher_state has seen both the item in the watcher's list and a registered
  // host.
  bool shown() const override { return shown_.load(); }
  // The exported protocol has no place for the icon's position, so there is none to give;
  // deliver() estimates a frame from the click instead.
  std::optional<PhysicalRect> rect() const override { return std::nullopt; }

  // The menu is kept as well as exported, because export_menu has to rebuild it when the kind of
  // host changes. Needs the menu server that start() creates.
  Status set_menu(const Menu& menu) override {
    options_.menu = menu;
    export_menu();
    return {};
  }

  Status set_title(std::optional<std::string> title) override {
    // A title read every few seconds is mostly the same: no signal, so the panel does not read and redraw it.
    if (title == options_.title) return {};
    // Stored before the signal, since a host may answer by reading XAyatanaLabel, which on_get
    // takes from here. No title goes out as an empty label.
    options_.title = std::move(title);
    const std::string label = options_.title.value_or("");
    emit("XAyatanaNewLabel", g_variant_new("(ss)", label.c_str(), ""));
    return {};
  }

  // Two signals, because on_get serves this text both as ToolTip and as Title.
  Status set_tooltip(std::string tooltip) override {
    options_.tooltip = std::move(tooltip);
    emit("NewToolTip", nullptr);
    emit("NewTitle", nullptr);
    return {};
  }

 private:
  void emit(const char* signal, GVariant* params) {
    if (!conn_ || object_ == 0) {
      // A freshly built variant has a floating reference that the emit call would normally
      // consume. When nothing is sent, it is claimed and released here so that it does not leak.
      if (params) g_variant_unref(g_variant_ref_sink(params));
      return;
    }
    g_dbus_connection_emit_signal(conn_, nullptr, kItemPath, kItemInterface, signal, params, nullptr);
  }

  // GNOME Shell's status-icon extension opens an item's menu on every primary click, and hands a click over
  // (Activate) only to an item without one; an item that reports its own clicks shows no menu there.
  void export_menu() {
    // Builds a new root each time and replaces the old tree. For GNOME Shell's host and an item
    // with a click handler the root stays empty, so clicks reach on_call; without a click handler
    // the menu is exported on every host.
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    if (!(shell_host_ && options_.on_event))
      append_items(root, options_.menu.value_or(Menu{}).items, G_CALLBACK(&StatusItem::on_menu_item), this);
    dbusmenu_server_set_root(menu_, root);
    g_object_unref(root);
  }

  // Turns a call from the host into a click event. The host calls once per click, so the event is
  // sent as a button release, with no press before it.
  void deliver(plugins::MouseButton button, gint32 x, gint32 y) {
    if (!options_.on_event) return;
    plugins::TrayIconEvent event;
    event.kind = plugins::TrayIconEvent::Kind::Click;
    event.button = button;
    event.state = plugins::MouseButtonState::Up;
    event.position = {x, y};
    // Works without a monitor lookup too, passing an empty list.
    event.rect = plugins::frame_from_click_point(event.position, monitors_ ? monitors_() : std::vector<Monitor>{});
    options_.on_event(event);
  }

  // Handles every method of the interface. The call is answered before the click is delivered, so
  // the host does not wait for the application's handler. Scroll gets an empty answer and is
  // passed on to nobody.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    if (g_strcmp0(method, "ProvideXdgActivationToken") == 0) {
      // The host's token for the click it is about to hand over.
      const char* token = nullptr;
      if (g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) g_variant_get(params, "(&s)", &token);
      g_dbus_method_invocation_return_value(inv, nullptr);
      if (token != nullptr && self->activation_ && plugins::plausible_activation_token(token))
        self->activation_(UserActivation{0, token});
      return;
    }
    // Scroll's arguments have another type and leave the point at 0, 0.
    gint32 x = 0, y = 0;
    const bool point = g_variant_is_of_type(params, G_VARIANT_TYPE("(ii)"));
    if (point) g_variant_get(params, "(ii)", &x, &y);
    log::debug(kTarget, "status item click", {{"id", self->options_.id}, {"method", method}});
    if (g_strcmp0(method, "Activate") == 0 && self->shell_host_ &&
        g_strcmp0(g_dbus_method_invocation_get_sender(inv), self->host_owner_.c_str()) == 0) {
      // GNOME's extension hands a single click over only while an item has never answered Activate: once one
      // succeeds it waits for double clicks. "Cancelled" keeps every click coming, and it logs nothing for it.
      g_dbus_method_invocation_return_error_literal(inv, G_IO_ERROR, G_IO_ERROR_CANCELLED, "handled");
    } else {
      g_dbus_method_invocation_return_value(inv, nullptr);
    }
    // The host shows the exported menu itself on a secondary click; these are the clicks it hands over.
    if (g_strcmp0(method, "Activate") == 0) self->deliver(plugins::MouseButton::Left, x, y);
    else if (g_strcmp0(method, "SecondaryActivate") == 0) self->deliver(plugins::MouseButton::Middle, x, y);
    else if (g_strcmp0(method, "ContextMenu") == 0) self->deliver(plugins::MouseButton::Right, x, y);
  }

  // Answers each read from the current options, so no second copy of the properties has to be kept
  // in step. The returned variants are new and are taken over by GDBus.
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* prop, GError** error,
                          gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    const auto& o = self->options_;
    const std::string_view p = prop;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(o.id.c_str());
    if (p == "Title") return g_variant_new_string(o.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") {
      // A themed icon wins. Otherwise the name is left empty when pixels exist, so that the host
      // uses IconPixmap, and options' icon_name is the last choice.
      if (self->themed_) return g_variant_new_string(self->themed_->name.c_str());
      return g_variant_new_string(self->argb_.empty() ? o.icon_name.c_str() : "");
    }
    if (p == "IconThemePath") return g_variant_new_string(self->themed_ ? self->themed_->theme_path.c_str() : "");
    if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
      return g_variant_new_string("");
    // Not tied to the themed icon: when both exist, a host that cannot find the name still gets
    // the pixels.
    if (p == "IconPixmap") return pixmaps(self->argb_, self->width_, self->height_);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmaps({}, 0, 0);
    // The fields are icon name, icon pixmaps, title and description; the tooltip text goes in as
    // the title.
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps({}, 0, 0), o.tooltip.c_str(), "");
    // Tells hosts that the item takes Activate calls and is not just a menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "XAyatanaLabel") return g_variant_new_string(o.title.value_or("").c_str());
    if (p == "XAyatanaLabelGuide") return g_variant_new_string("");
    if (p == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
    return nullptr;
  }

  // Receives picks from every level of the menu and reports the id that append_items stored on the
  // item.
  static void on_menu_item(DbusmenuMenuitem* mi, guint, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vantu-id"));
    if (id && self->on_menu_) self->on_menu_(MenuEvent{id});
  }

  // Runs when a watcher takes its name and again from register_again. It settles the kind of host
  // before registering, so that the host's first read already finds the right menu.
  static void on_watcher_appeared(GDBusConnection* conn, const char*, const char* owner, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    // Which host this is: GNOME Shell's extension keeps the watcher inside the shell itself.
    self->host_owner_ = owner != nullptr ? owner : "";
    // Compares unique bus names: if the watcher and org.gnome.Shell both belong to ":1.25", the
    // watcher lives inside the shell. The lookup blocks for up to two seconds.
    const bool shell = !self->host_owner_.empty() && self->host_owner_ == name_owner(conn, "org.gnome.Shell");
    // The menu depends on the host only through this flag, so an unchanged flag needs no new
    // export.
    if (shell != self->shell_host_) {
      self->shell_host_ = shell;
      self->export_menu();
    }
    g_dbus_connection_call(conn, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           self->cancel_, &StatusItem::on_registered, self);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Must come before any use of data: a cancelled call means the item is being or has been
    // destroyed.
    if (cancelled(error)) {
      g_error_free(error);
      return;
    }
    auto* self = static_cast<StatusItem*>(data);
    if (!reply) {
      log::warn(kTarget, "status item not registered: " + error_text(error), {{"id", self->options_.id}});
      self->shown_.store(false);
      return;
    }
    g_variant_unref(reply);
    log::debug(kTarget, "status item registered", {{"id", self->options_.id}});
    // An accepted registration does not prove that a host shows the item, so the watcher's own
    // state decides.
    self->refresh();
  }

  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    self->shown_.store(false);
    // Also stops a waiting retry from registering, since register_again checks for an owner.
    self->host_owner_.clear();
  }

  // Returns the unique name behind a well-known one, or an empty string if nobody owns it or the
  // bus does not answer in time.
  static std::string name_owner(GDBusConnection* conn, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return {};
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // Copied before the reply is released, because "&s" only points into it.
    std::string out = owner != nullptr ? owner : "";
    g_variant_unref(reply);
    return out;
  }

  static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                gpointer data) {
    // The signal's content is not examined; the whole state is read again, whatever changed.
    static_cast<StatusItem*>(data)->refresh();
  }

  // Whether the watcher lists the item and says a host shows its items.
  void refresh() {
    // Fetches all properties in one call, so the item list and the host flag come from the same
    // answer. The result goes to on_watcher_state.
    g_dbus_connection_call(conn_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000,
                           cancel_, &StatusItem::on_watcher_state, this);
  }

  static void on_watcher_state(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // As in on_registered, data may point to a destroyed item, so this check comes first.
    if (cancelled(error)) {
      g_error_free(error);
      return;
    }
    auto* self = static_cast<StatusItem*>(data);
    if (!reply) {
      log::debug(kTarget, "status watcher unreadable: " + error_text(error));
      self->shown_.store(false);
      return;
    }
    GVariant* props = g_variant_get_child_value(reply, 0);
    // Stays false if the watcher does not report the property, and the item then counts as not
    // shown.
    gboolean host = FALSE;
    (void)g_variant_lookup(props, "IsStatusNotifierHostRegistered", "b", &host);
    bool listed = false;
    if (GVariant* items = g_variant_lookup_value(props, "RegisteredStatusNotifierItems", G_VARIANT_TYPE("as"))) {
      // Watchers list an item either as its bare name or as name plus object path. The slash keeps
      // similar names apart: an item ending in "-1" must not match an entry ending in
      // "-12/StatusNotifierItem".
      const std::string prefix = self->name_ + "/";
      for (gsize i = 0; i < g_variant_n_children(items) && !listed; ++i) {
        const char* entry = nullptr;
        g_variant_get_child(items, i, "&s", &entry);
        listed = self->name_ == entry || std::string_view(entry).starts_with(prefix);
      }
      g_variant_unref(items);
    }
    g_variant_unref(props);
    g_variant_unref(reply);
    // Being listed is not enough: without a host nothing draws the item.
    self->shown_.store(listed && host == TRUE);
    // A host that dropped the item while setting it up (GNOME's extension sometimes fails to read a new item)
    // gets it once more, a few times.
    if (host == TRUE && !listed && self->retries_ < 3 && self->retry_ == 0) {
      // At most three retries over the item's whole life, as the count is not reset, with one
      // timer at a time because retry_ must be 0. Each attempt leads back here through
      // registration and refresh.
      ++self->retries_;
      self->retry_ = g_timeout_add_seconds(1, &StatusItem::register_again, self);
    }
  }

  static gboolean register_again(gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    // Returning G_SOURCE_REMOVE ends the timer, so its id is forgotten first. Otherwise the
    // destructor would remove a source that no longer exists, and no further retry could be
    // scheduled.
    self->retry_ = 0;
    if (!self->host_owner_.empty()) on_watcher_appeared(self->conn_, kWatcherName, self->host_owner_.c_str(), self);
    return G_SOURCE_REMOVE;
  }

  // The live state of the item, not just its starting values: setters write here and on_get reads
  // here.
  plugins::TrayOptions options_;
  std::function<void(const MenuEvent&)> on_menu_;
  MonitorList monitors_;
  ActivationSink activation_;
  std::optional<ThemedIcon> themed_;
  // The pixels in the protocol's byte order; empty when there were none or the buffer was too
  // short.
  std::vector<std::uint8_t> argb_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  // Shared by the asynchronous calls that carry a pointer to this object. Any new one must use it
  // too, and check for cancellation first in its callback.
  GCancellable* cancel_ = g_cancellable_new();
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  DbusmenuServer* menu_ = nullptr;
  std::string name_;
  // Set only once the bus has granted name_, and tells the destructor to give it back.
  bool owned_ = false;
  // For this and the other source and registration ids, 0 means not set up.
  guint object_ = 0;
  guint signals_ = 0;
  guint watch_ = 0;
  std::atomic<bool> shown_{false};
  std::string host_owner_;   // the watcher's unique name while there is one
  bool shell_host_ = false;  // the watcher is GNOME Shell's
  guint retry_ = 0;          // a registration to try again
  int retries_ = 0;
};

// Returns the icon once it is exported; whether it is visible shows later through shown(). An
// empty id is refused before anything touches the bus.
Result<std::shared_ptr<plugins::TrayIcon>> create_status_item(plugins::TrayOptions options,
                                                              std::function<void(const MenuEvent&)> on_menu,
                                                              MonitorList monitors, ActivationSink activation,
                                                              std::optional<ThemedIcon> themed) {
  if (options.id.empty()) return Error("tray icon needs an id");
  auto item = std::make_shared<StatusItem>(std::move(options), std::move(on_menu), std::move(monitors),
                                           std::move(activation), std::move(themed));
  // On failure the only reference is dropped on return, and the destructor undoes whatever start()
  // had finished.
  if (auto st = item->start(); !st) return st.error();
  return std::shared_ptr<plugins::TrayIcon>(std::move(item));
}

// Writes the icon and returns the name and folder that the item then serves as IconName and
// IconThemePath. For the id "main" the name is "main-symbolic", stored below dir as
// icons/hicolor/scalable/status/main-symbolic.svg and icons/main-symbolic.svg.
Result<ThemedIcon> install_symbolic_icon(const std::filesystem::path& dir, const std::string& id,
                                         std::string_view svg) {
  // Panels add the folder to their icon theme's search path: the hicolor theme below it finds the icon as a status
  // icon, and some look in the folder itself. Some hosts also want the folder to be called "icons".
  const std::filesystem::path icons = dir / "icons";
  const std::string name = id + "-symbolic";
  // Both copies must succeed. The first error ends the loop, and a file already written stays in
  // place.
  for (const auto& folder : {icons / "hicolor/scalable/status", icons}) {
    if (auto st = plugins::ensure_private_dir(folder); !st) return st.error().context("tray icon");
    if (auto st = atomic_file::write(folder / (name + ".svg"), svg, {.mode = std::filesystem::perms(0600)}); !st)
      return st.error().context("tray icon");
  }
  // The path is the icons folder, not the folder of the file, since hosts search from there.
  return ThemedIcon{name, icons.string()};
}

}  // namespace vantu::framework::gtk
