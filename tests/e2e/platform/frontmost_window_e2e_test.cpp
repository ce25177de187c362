// The X11 frontmost-window reader on a private Xvfb display. With no window manager running, the test plays one:
// it creates windows, gives them the properties a window manager's clients set, and names the active one on the
// root window.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/linux/x11_frontmost_window.hpp"
#include "src/palette/context.hpp"

namespace vantu::platform::x11 {
namespace {

// The test's own connection to the X server, apart from the one the reader uses. The windows it
// makes are never mapped; only their properties matter to these tests.
class Display {
 public:
  // A null name means the display in DISPLAY. xcb_connect returns an object even when it fails, so
  // the error has to be asked for.
  Display() : c_(xcb_connect(nullptr, nullptr)) {
    EXPECT_EQ(xcb_connection_has_error(c_), 0) << "no X display";
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Display() { xcb_disconnect(c_); }

  // The 0 makes the server create an atom that does not exist yet. The reply is allocated by xcb
  // and is the caller's to free.
  xcb_atom_t atom(std::string_view name) {
    auto reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, name.size(), name.data()), nullptr);
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }
  xcb_window_t window() {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return w;
  }
  // Format 8 counts single bytes, and the length comes from the view, so values with NULs inside
  // go through whole.
  void set(xcb_window_t w, std::string_view property, xcb_atom_t type, std::string_view bytes) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), type, 8, bytes.size(), bytes.data());
  }
  // The type is passed in because a 32-bit value may be a CARDINAL, as for a process id, or a
  // WINDOW, as for the active window.
  void set_cardinal(xcb_window_t w, std::string_view property, xcb_atom_t type, std::uint32_t value) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32, 1, &value);
  }
  // Names the active window, and waits until the server has done all asked so far.
  void activate(xcb_window_t w) {
    set_cardinal(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, w);
    // The answer itself is not needed. Waiting for it flushes the queued requests, and the server
    // handles one client's requests in order; without it the reader's connection could be served
    // first.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(FrontmostWindowE2E, AnotherProcesssWindowGivesItsClassAndTitle) {
  Display x;
  const xcb_window_t w = x.window();
  // The length is given because a plain literal would end at the first NUL: 5 + 1 + 5 + 1 = 12
  // bytes. The second string, "Notes", is the one expected back.
  x.set(w, "WM_CLASS", XCB_ATOM_STRING, std::string_view("notes\0Notes\0", 12));
  x.set(w, "_NET_WM_NAME", x.atom("UTF8_STRING"), "Shopping list");
  x.set(w, "WM_NAME", XCB_ATOM_STRING, "old title");
  // The parent is a real process other than this one; with our own id the window would give no
  // context, as the last test shows.
  x.set_cardinal(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(getppid()));
  x.activate(w);

  X11FrontmostWindow reader;
  EXPECT_TRUE(reader.trusted());
  auto front = reader.read();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(*front, (FrontWindow{"Notes", "Shopping list", std::nullopt}));
  EXPECT_EQ(palette::context_label(context::from_window(*front, reader.trusted())), "Notes \u2014 Shopping list");
}

TEST(FrontmostWindowE2E, WithoutAClassTheProcessNamesItAndTheOldTitleIsRead) {
  Display x;
  const xcb_window_t w = x.window();
  // The single byte E9 must come back as the two-byte UTF-8 "é".
  x.set(w, "WM_NAME", XCB_ATOM_STRING, "Caf\xE9");  // Latin-1
  x.set_cardinal(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(getppid()));
  x.activate(w);
  auto front = X11FrontmostWindow().read();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(*front, (FrontWindow{process_name(getppid()), "Café", std::nullopt}));
}

TEST(FrontmostWindowE2E, NoContextForOurOwnWindowNoActiveWindowOrNoDisplay) {
  Display x;
  const xcb_window_t own = x.window();
  x.set(own, "WM_CLASS", XCB_ATOM_STRING, std::string_view("vantu\0Vantu\0", 12));
  // The class alone would name this window; the process id is what rules it out.
  x.set_cardinal(own, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(getpid()));
  x.activate(own);
  X11FrontmostWindow reader;
  EXPECT_FALSE(reader.read().has_value()) << "our own window";

  // The property stays on the root window, but holds no window.
  x.activate(XCB_NONE);
  EXPECT_FALSE(reader.read().has_value()) << "no active window";

  const xcb_window_t nameless = x.window();  // no class, no process
  x.activate(nameless);
  EXPECT_FALSE(reader.read().has_value()) << "nothing names it";

  EXPECT_FALSE(X11FrontmostWindow(":9999").read().has_value()) << "no such display";
}

}  // namespace
}  // namespace vantu::platform::x11
