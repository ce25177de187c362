// The paste chord through the X server's XTEST extension, on a connection of its own (GTK's is the main thread's):
// the keys go where a typed Control+V would, to the window that has the keyboard focus.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "platform/linux/x11_accessibility.hpp"

namespace vantu::platform {

bool x11::post_paste_chord() {
  constexpr auto kBetween = std::chrono::milliseconds(12);
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  // A layout without a Latin v has no key for it: nothing is posted.
  const KeyCode v = XKeysymToKeycode(display, XK_v);
  const bool can =
      XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != False && control != 0 && v != 0;
  if (can) {
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(kBetween);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(kBetween);
  }
  XCloseDisplay(display);
  return can;
}

}  // namespace vantu::platform
