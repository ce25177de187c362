/*
 * Finds the active window of an X11 display and gives its application name and, where there is
 * one, its title. read() goes from the root window's active-window property to that window's
 * process id, then its class, or the process's command name without a class, and last its title.
 * The connection, root window and atoms are kept between calls under mu_, and replaced once the
 * connection has failed. The helpers turn a failed request into an empty optional, so a window
 * that closes midway yields less or nothing. A window of the process own_pid_ also yields nothing.
 */
#include "platform/linux/x11_frontmost_window.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/atomic_file.hpp"
#include "base/text.hpp"

namespace vantu::platform::x11 {

// Atom numbers are given out by the server, so they live and go with the connection and are asked
// for again on a new one.
struct X11FrontmostWindow::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t active = XCB_NONE, pid = XCB_NONE, net_name = XCB_NONE, utf8 = XCB_NONE;

  ~Connection() {
    if (c != nullptr) xcb_disconnect(c);
  }
};

namespace {

// The 0 has the server create a missing atom, so the number stays good if a window manager sets
// the property later. The length is passed along, so `name` needs no closing NUL.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

struct Property {
  xcb_atom_t type = XCB_NONE;
  unsigned format = 0;
  std::string bytes;
};

// The whole value of a property; none when the window or the property is missing.
std::optional<Property> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  // The length counts four-byte units, so up to 262144 bytes are asked for. The 0 before `window`
  // leaves the property in place.
  auto cookie = xcb_get_property(c, 0, window, name, type, 0, 1u << 16);
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::free(error);
  if (reply == nullptr) return std::nullopt;
  std::optional<Property> out;
  // When the property has another type than the one asked for, the server reports the actual type
  // with no bytes. Callers therefore check type, format or size themselves.
  if (reply->type != XCB_NONE) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    out = Property{reply->type, reply->format,
                   std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)))};
  }
  std::free(reply);
  return out;
}

// The first 32-bit value of a property. The size test also catches a property of the wrong type,
// which arrives empty.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  auto p = property(c, window, name, type);
  if (!p || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, p->bytes.data(), 4);
  return value;
}

// Latin-1 bytes equal their code points, so those from 0x80 up become two UTF-8 bytes: 0xE9 gives
// 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// A text property as UTF-8: UTF8_STRING as it is, STRING from Latin-1; anything else is not taken.
std::optional<std::string> text_property(const std::optional<Property>& p, xcb_atom_t utf8) {
  if (!p || p->format != 8) return std::nullopt;
  if (p->type == utf8) return text::utf8_lossy(p->bytes);
  if (p->type == XCB_ATOM_STRING) return latin1_to_utf8(p->bytes);
  return std::nullopt;
}

// The class part of WM_CLASS ("instance\0class\0").
std::optional<std::string> window_class(xcb_connection_t* c, xcb_window_t window) {
  auto p = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!p || p->format != 8) return std::nullopt;
  const std::string_view all(p->bytes);
  // For "xterm\0XTerm\0" the first NUL is at 5 and the class is "XTerm". A missing last NUL is
  // accepted, a missing first one is not.
  const std::size_t end_of_instance = all.find('\0');
  if (end_of_instance == std::string_view::npos) return std::nullopt;
  std::string_view cls = all.substr(end_of_instance + 1);
  if (auto nul = cls.find('\0'); nul != std::string_view::npos) cls = cls.substr(0, nul);
  if (cls.empty()) return std::nullopt;
  return latin1_to_utf8(cls);
}

// The process's command name as the kernel keeps it.
std::optional<std::string> process_name(std::uint32_t pid) {
  auto read = atomic_file::read_stored(std::filesystem::path("/proc") / std::to_string(pid) / "comm", 4096);
  if (!read || !*read) return std::nullopt;
  std::string_view name = **read;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  return text::utf8_lossy(name);
}

}  // namespace

// A negative own_pid stands for the calling process.
X11FrontmostWindow::X11FrontmostWindow(std::optional<std::string> display, int own_pid)
    : display_(std::move(display)), own_pid_(own_pid < 0 ? static_cast<int>(getpid()) : own_pid) {}

// Defined here because Connection is a complete type only after its definition above.
X11FrontmostWindow::~X11FrontmostWindow() = default;

std::optional<FrontWindow> X11FrontmostWindow::read() {
  std::lock_guard lock(mu_);
  // An xcb connection that has failed never recovers, so it is dropped and opened anew below.
  if (connection_ && xcb_connection_has_error(connection_->c) != 0) connection_.reset();
  if (!connection_) {
    // Stays local until fully set up: an early return closes it and leaves connection_ empty, so
    // the next call starts over.
    auto fresh = std::make_unique<Connection>();
    int screen_number = 0;
    // Without a display name xcb takes the one in the DISPLAY variable.
    fresh->c = xcb_connect(display_ ? display_->c_str() : nullptr, &screen_number);
    if (xcb_connection_has_error(fresh->c) != 0) return std::nullopt;  // no display (tried again next time)
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(fresh->c));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::nullopt;
    fresh->root = screens.data->root;
    fresh->active = intern(fresh->c, "_NET_ACTIVE_WINDOW");
    fresh->pid = intern(fresh->c, "_NET_WM_PID");
    fresh->net_name = intern(fresh->c, "_NET_WM_NAME");
    fresh->utf8 = intern(fresh->c, "UTF8_STRING");
    connection_ = std::move(fresh);
  }
  Connection& x = *connection_;

  const auto active = cardinal(x.c, x.root, x.active, XCB_ATOM_WINDOW);
  if (!active || *active == XCB_NONE) return std::nullopt;
  const xcb_window_t window = *active;
  const auto pid = cardinal(x.c, window, x.pid, XCB_ATOM_CARDINAL);
  // A window that states no process id cannot be matched and is reported like any other.
  if (pid && static_cast<int>(*pid) == own_pid_) return std::nullopt;

  auto name = window_class(x.c, window);
  if (!name && pid) name = process_name(*pid);
  if (!name) return std::nullopt;

  FrontWindow out;
  out.app_name = std::move(*name);
  out.title = text_property(property(x.c, window, x.net_name, x.utf8), x.utf8);
  // The older property is asked for with any type, since it may hold Latin-1 or UTF-8. If neither
  // property can be taken, the window is still returned, without a title.
  if (!out.title) out.title = text_property(property(x.c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY), x.utf8);
  return out;
}

}  // namespace vantu::platform::x11
