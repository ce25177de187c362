// Reading other applications on an X11 desktop. Trust is the display's XTEST extension (what posting key chords
// needs); there is nothing to ask the user. The selected text comes from the accessibility bus (AT-SPI): the active
// window, down to its focused element, and that element's first text selection. An element that cannot be read
// that way leaves the X11 PRIMARY selection, which on this desktop is what the user last selected anywhere.
//
// AT-SPI calls wait on other applications: each may take 250 ms, all together 500 ms, and they run on a thread of
// their own so that an application that hangs cannot hold the caller.
#include <atspi/atspi.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/x11_accessibility.hpp"

#include "platform/accessibility.hpp"
#include "platform/linux/display_backend.hpp"

namespace vantu::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kCallTimeout{250};
constexpr std::chrono::milliseconds kFocusedTimeout{500};
constexpr std::chrono::milliseconds kPrimaryTimeout{500};
constexpr int kMaxNodes = 4000;

struct Display {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
  Display() {
    int screen = 0;
    c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c) != 0) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem > 0) root = it.data->root;
  }
  ~Display() {
    if (c != nullptr) xcb_disconnect(c);
  }
  bool ok() const { return c != nullptr && xcb_connection_has_error(c) == 0 && root != XCB_NONE; }
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The PRIMARY selection as UTF-8 text, asked of its owner; none without an owner, an answer or text.
std::optional<std::string> read_primary() {
  Display d;
  if (!d.ok()) return std::nullopt;
  const xcb_atom_t utf8 = intern(d.c, "UTF8_STRING");
  const xcb_atom_t into = intern(d.c, "VANTU_SELECTION");
  if (utf8 == XCB_NONE || into == XCB_NONE) return std::nullopt;
  const xcb_window_t window = xcb_generate_id(d.c);
  xcb_create_window(d.c, 0, window, d.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                    nullptr);
  xcb_convert_selection(d.c, window, XCB_ATOM_PRIMARY, utf8, into, XCB_CURRENT_TIME);
  xcb_flush(d.c);

  const auto deadline = Clock::now() + kPrimaryTimeout;
  std::optional<std::string> out;
  bool answered = false;
  while (!answered) {
    xcb_generic_event_t* event = xcb_poll_for_event(d.c);
    if (event == nullptr) {
      if (xcb_connection_has_error(d.c) != 0) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{xcb_get_file_descriptor(d.c), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
      answered = true;
      const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
      if (notify->property != XCB_NONE) {
        auto cookie = xcb_get_property(d.c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(d.c, cookie, nullptr)) {
          // A text too large for one transfer comes piece by piece (INCR): not taken.
          if (reply->type == utf8 && reply->format == 8)
            out = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                              static_cast<std::size_t>(xcb_get_property_value_length(reply)));
          std::free(reply);
        }
      }
    }
    std::free(event);
  }
  xcb_destroy_window(d.c, window);
  xcb_flush(d.c);
  return out;
}

bool has_state(AtspiAccessible* node, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(node);
  if (set == nullptr) return false;
  const bool on = atspi_state_set_contains(set, state) != FALSE;
  g_object_unref(set);
  return on;
}

struct Walk {
  Clock::time_point deadline;
  int nodes = 0;
  bool expired() { return ++nodes > kMaxNodes || Clock::now() >= deadline; }
};

// The first element below `node` (itself included) that has the focus; a new reference, or null.
AtspiAccessible* find_focused(AtspiAccessible* node, Walk& walk) {
  if (walk.expired()) return nullptr;
  if (has_state(node, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(node));
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(node, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
    g_clear_error(&error);
    if (child == nullptr) continue;
    AtspiAccessible* found = find_focused(child, walk);
    g_object_unref(child);
    if (found != nullptr || walk.expired()) return found;
  }
  return nullptr;
}

// The focused element's first selection ("" with none); none when there is no bus, no active window, no focused
// element or no text to ask.
std::optional<std::string> walk_focused(Clock::time_point deadline) {
  static const bool ready = [] {
    if (std::getenv("AT_SPI_BUS_ADDRESS") == nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      return false;
    const int rc = atspi_init();
    atspi_set_timeout(static_cast<gint>(kCallTimeout.count()), static_cast<gint>(kCallTimeout.count()));
    return rc == 0 || rc == 1;
  }();
  if (!ready) return std::nullopt;
  Walk walk{deadline};
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return std::nullopt;
  AtspiAccessible* focused = nullptr;
  GError* error = nullptr;
  const gint apps = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  for (gint a = 0; a < apps && focused == nullptr && !walk.expired(); ++a) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, &error);
    g_clear_error(&error);
    if (app == nullptr) continue;
    const gint windows = atspi_accessible_get_child_count(app, &error);
    g_clear_error(&error);
    for (gint w = 0; w < windows && focused == nullptr && !walk.expired(); ++w) {
      AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, &error);
      g_clear_error(&error);
      if (window == nullptr) continue;
      if (has_state(window, ATSPI_STATE_ACTIVE)) focused = find_focused(window, walk);
      g_object_unref(window);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  if (focused == nullptr) return std::nullopt;

  std::optional<std::string> out;
  if (AtspiText* text = atspi_accessible_get_text_iface(focused)) {
    const gint selections = atspi_text_get_n_selections(text, &error);
    if (error == nullptr) {
      if (selections <= 0) {
        out = std::string();
      } else if (AtspiRange* range = atspi_text_get_selection(text, 0, &error)) {
        if (gchar* s = atspi_text_get_text(text, range->start_offset, range->end_offset, &error)) {
          out = std::string(s);
          g_free(s);
        }
        g_free(range);
      }
    }
    g_clear_error(&error);
    g_object_unref(text);
  }
  g_object_unref(focused);
  return out;
}

class LinuxAccessibility final : public Accessibility {
 public:
  bool trusted() override {
    Display d;
    if (!d.ok()) return false;
    auto cookie = xcb_query_extension(d.c, 5, "XTEST");
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(d.c, cookie, nullptr);
    const bool present = reply != nullptr && reply->present != 0;
    std::free(reply);
    return present;
  }

  std::optional<std::string> selected_text() override {
    return choose_selection(x11::focused_selection(), &read_primary);
  }

  bool post_paste() override { return x11::post_paste_chord(); }

  bool keys_reach_every_program() override { return !wayland_session(session_displays()); }
};

// One walk at a time: a walk still stuck on a hung application keeps the next ones from starting another beside it.
std::mutex g_walking;

}  // namespace

std::optional<std::string> x11::focused_selection() {
  // On a thread of its own: the caller stops waiting after kFocusedTimeout.
  std::unique_lock busy(g_walking, std::try_to_lock);
  if (!busy.owns_lock()) return std::nullopt;
  busy.unlock();
  const auto deadline = Clock::now() + kFocusedTimeout;
  auto result = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = result->get_future();
  std::thread([result, deadline] {
    std::lock_guard walking(g_walking);
    result->set_value(walk_focused(deadline));
  }).detach();
  if (answer.wait_until(deadline + std::chrono::milliseconds(20)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

std::optional<std::string> x11::primary_selection() { return read_primary(); }

std::shared_ptr<Accessibility> linux_accessibility() { return std::make_shared<LinuxAccessibility>(); }

}  // namespace vantu::platform
