// The X11 display's windows for the call island's banner watch, on an XCB connection of its own: the viewable
// children of the root (override-redirect ones included), their notification type, process, opacity and place.
// The owner of the desktop's notification service is asked on the session bus once per process.
#include "platform/on_screen_windows.hpp"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace vantu::platform {

namespace {

// Two independent locks: display_mu_ covers the X connection, the root and the atoms, owners_mu_
// the remembered processes. A slow answer from the session bus therefore does not hold up list().
class X11OnScreenWindows final : public OnScreenWindows {
 public:
  ~X11OnScreenWindows() override {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  // Every request goes out before the first answer is read, so a tick costs one round trip to the server and not
  // five per window.
  std::vector<OnScreenWindow> list() override {
    std::lock_guard lock(display_mu_);
    // A display that cannot be opened gives an empty list, the same as one without windows; the
    // next call tries again.
    if (!open()) return {};
    // This answer has to be awaited, since the requests below need the window ids. X lists the
    // children from the bottom of the stack to the top, and the result keeps that order.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr) return {};
    const int count = xcb_query_tree_children_length(tree);
    // Points into the reply, so tree must outlive the loop that sends the requests.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    struct Asked {
      xcb_get_window_attributes_cookie_t attrs;
      xcb_get_geometry_cookie_t geometry;
      xcb_get_property_cookie_t type, pid, opacity;
    };
    std::vector<Asked> asked;
    asked.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const xcb_window_t w = children[i];
      // The last argument is a length in 32-bit units: up to 32 type atoms, but one value for the
      // process and one for the opacity.
      asked.push_back({xcb_get_window_attributes(connection_, w), xcb_get_geometry(connection_, w),
                       xcb_get_property(connection_, 0, w, type_atom_, XCB_ATOM_ATOM, 0, 32),
                       xcb_get_property(connection_, 0, w, pid_atom_, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_get_property(connection_, 0, w, opacity_atom_, XCB_ATOM_CARDINAL, 0, 1)});
    }
    const double scale = points_per_pixel();
    std::vector<OnScreenWindow> out;
    for (const auto& a : asked) {
      // A window may have gone since the tree was read; its replies are then null and it is left
      // out. All five replies are still collected, because xcb keeps an uncollected one in memory.
      auto* attrs = xcb_get_window_attributes_reply(connection_, a.attrs, nullptr);
      auto* geometry = xcb_get_geometry_reply(connection_, a.geometry, nullptr);
      auto* type = xcb_get_property_reply(connection_, a.type, nullptr);
      auto* pid = xcb_get_property_reply(connection_, a.pid, nullptr);
      auto* opacity = xcb_get_property_reply(connection_, a.opacity, nullptr);
      if (attrs != nullptr && geometry != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
        OnScreenWindow w;
        // Geometry is relative to the parent, here the root, so these are screen coordinates. With
        // GDK_SCALE=2 the scale is 0.5, and a window at x 200 with width 800 becomes 100 and 400.
        w.x = geometry->x * scale;
        w.y = geometry->y * scale;
        w.width = geometry->width * scale;
        w.height = geometry->height * scale;
        w.layer = 0;
        // A window may name several types in order of preference; one match anywhere among them is
        // enough.
        if (auto types = values<xcb_atom_t>(type))
          for (std::size_t i = 0; i < types->second; ++i)
            w.notification = w.notification || types->first[i] == notification_type_;
        // A window without this property keeps the default pid of OnScreenWindow.
        if (auto v = values<std::uint32_t>(pid); v && v->second == 1) w.pid = v->first[0];
        w.alpha = 1.0;
        // The opacity is a fraction of the largest 32-bit value: 4294967295 gives 1.0 and
        // 2147483647 about 0.5. A window without the property keeps 1.0.
        if (auto v = values<std::uint32_t>(opacity); v && v->second == 1) w.alpha = v->first[0] / 4294967295.0;
        out.push_back(w);
      }
      // xcb replies are allocated with malloc, and free accepts the null ones.
      for (void* reply : {static_cast<void*>(attrs), static_cast<void*>(geometry), static_cast<void*>(type),
                          static_cast<void*>(pid), static_cast<void*>(opacity)})
        std::free(reply);
    }
    std::free(tree);
    return out;
  }

  // Both yes and no are remembered for the life of this object. The lock stays held during the bus
  // query, so concurrent callers asking about the same process cause one query, and the others
  // wait for it.
  bool is_banner_owner(std::uint32_t pid) override {
    std::lock_guard lock(owners_mu_);
    if (auto it = owners_.find(pid); it != owners_.end()) return it->second;
    const bool owner = notification_server_pid() == pid;
    owners_[pid] = owner;
    return owner;
  }

 private:
  // Connects on first use and keeps the connection for later calls. The caller must hold
  // display_mu_.
  bool open() {
    if (connection_ != nullptr) return true;
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_) != 0) {
      // xcb_connect returns an object even on failure, and it must be released. Resetting the
      // pointer lets a later call try afresh.
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Screens can be reached only by stepping through them: for display ":0.1" the number is 1 and
    // the loop steps once.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    const char* names[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_PID",
                           "_NET_WM_WINDOW_OPACITY"};
    xcb_intern_atom_cookie_t cookies[4];
    // All four requests go out before the first reply is read, which costs one round trip instead
    // of four. names and atoms must keep the same order, as they are paired by index.
    for (int i = 0; i < 4; ++i)
      cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t* atoms[] = {&type_atom_, &notification_type_, &pid_atom_, &opacity_atom_};
    for (int i = 0; i < 4; ++i) {
      // Without a reply the atom stays 0, X's "none".
      if (auto* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr)) {
        *atoms[i] = reply->atom;
        std::free(reply);
      }
    }
    return true;
  }

  // GDK_SCALE=2 gives 0.5. Unset, 1, or text that atoi reads as 0 gives 1.0.
  static double points_per_pixel() {
    const char* scale = std::getenv("GDK_SCALE");
    const int s = scale != nullptr ? std::atoi(scale) : 1;
    return s > 1 ? 1.0 / s : 1.0;
  }

  // The 32-bit values of a property reply and their number.
  template <class T>
  static std::optional<std::pair<const T*, std::size_t>> values(xcb_get_property_reply_t* reply) {
    // A property the window does not have comes back with format 0. The returned pointer lies
    // inside the reply and is valid only until that is freed.
    if (reply == nullptr || reply->format != 32 || reply->value_len == 0) return std::nullopt;
    return std::pair{static_cast<const T*>(xcb_get_property_value(reply)), static_cast<std::size_t>(reply->value_len)};
  }

  // The process that owns org.freedesktop.Notifications on the session bus; 0 when there is none.
  static std::uint32_t notification_server_pid() {
    // A connection of its own: the shared one ends the process when the bus goes away.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return 0;
    // The message bus flag makes GDBus send the Hello that a bus expects before any other call.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus == nullptr) return 0;
    std::uint32_t pid = 0;
    // Waits at most one second. If nobody owns the name the bus answers with an error, reply is
    // null and pid stays 0.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.Notifications"),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &pid);
      g_variant_unref(reply);
    }
    (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return pid;
  }

  std::mutex display_mu_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t type_atom_ = 0, notification_type_ = 0, pid_atom_ = 0, opacity_atom_ = 0;
  std::mutex owners_mu_;
  std::map<std::uint32_t, bool> owners_;
};

}  // namespace

// Touches neither the display nor the bus; the first calls on the object do.
std::shared_ptr<OnScreenWindows> linux_on_screen_windows() { return std::make_shared<X11OnScreenWindows>(); }

}  // namespace vantu::platform
