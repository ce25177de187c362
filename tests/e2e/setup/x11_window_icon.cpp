/*
 * Searches the root window's direct children for a viewable one with this process's id and the
 * wanted title, then walks its icon property for the widest picture. The error handler is shared
 * by the whole process, so it is replaced only while the search runs and put back before the
 * connection closes.
 */
#include "tests/e2e/setup/x11_window_icon.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <vector>

namespace vantu::testing {

std::optional<unsigned long> window_icon_width(const std::string& title) {
  ::Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return std::nullopt;
  // A window that goes away while it is listed is skipped, not fatal (Xlib's default handler ends the process).
  auto* previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  const Atom icon_atom = XInternAtom(dpy, "_NET_WM_ICON", False);
  // A whole property of 32-bit items, which Xlib hands over as longs.
  auto property = [&](::Window w, Atom name, long max_items) {
    std::optional<std::vector<unsigned long>> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A property the window lacks comes back with format 0 and so gives nothing; one longer than
    // max_items is cut there.
    if (XGetWindowProperty(dpy, w, name, 0, max_items, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      out.emplace(items, items + count);
    }
    if (data) XFree(data);
    return out;
  };

  std::optional<unsigned long> width;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    // The first match ends the search, even when its width stays 0.
    for (unsigned int i = 0; i < n && !width; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      auto pid = property(children[i], pid_atom, 1);
      if (!pid || pid->size() != 1 || (*pid)[0] != static_cast<unsigned long>(::getpid())) continue;
      XTextProperty name;
      bool titled = false;
      if (XGetWMName(dpy, children[i], &name) && name.value != nullptr) {
        titled = title == reinterpret_cast<const char*>(name.value);
        XFree(name.value);
      }
      if (!titled) continue;
      // Pictures one after another: width, height, then width x height pixels.
      width = 0;
      if (auto icon = property(children[i], icon_atom, 1 << 20)) {
        // A 16 x 16 picture fills 2 + 256 items, so the next header is at 258; the bound keeps
        // both header reads inside the list.
        for (std::size_t at = 0; at + 1 < icon->size();) {
          const unsigned long w = (*icon)[at], h = (*icon)[at + 1];
          if (w > *width) width = w;
          at += 2 + w * h;
        }
      }
    }
  }
  if (children) XFree(children);
  // Waits until the server has handled the requests sent so far, so a late error still meets the
  // ignoring handler, not the restored one.
  XSync(dpy, False);
  XSetErrorHandler(previous);
  XCloseDisplay(dpy);
  return width;
}

}  // namespace vantu::testing
