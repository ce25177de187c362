// See-through windows on this display. Without a compositor nothing can show through a window and the pixels it
// leaves unpainted keep whatever was on screen before, so the web view paints an opaque colour under the page.
// With a compositor that blurs behind windows on request (KWin on X11, which announces it on the root window) the
// window asks for it over its whole area; with any other compositor the page draws nearly opaque, as unblurred
// windows behind would leave its text unreadable.
// Ours first: the X11 headers define names (Status, None) that ours use otherwise.
#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vantu::framework::gtk {
namespace {

constexpr const char* kBlurBehind = "_KDE_NET_WM_BLUR_BEHIND_REGION";

// The window colours the pages' own panels use, light and dark.
constexpr GdkRGBA kOpaqueLight{246 / 255.0, 246 / 255.0, 248 / 255.0, 1.0};
constexpr GdkRGBA kOpaqueDark{28 / 255.0, 28 / 255.0, 32 / 255.0, 1.0};

bool blur_behind_offered(GdkScreen* screen) {
  GdkDisplay* display = gdk_screen_get_display(screen);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Atom atom = XInternAtom(x, kBlurBehind, True);
  if (atom == None) return false;
  gdk_x11_display_error_trap_push(display);
  int count = 0;
  Atom* names = XListProperties(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), &count);
  gdk_x11_display_error_trap_pop_ignored(display);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = names[i] == atom;
  if (names != nullptr) XFree(names);
  return found;
}

// An empty region asks for the whole window; no property, for none.
void ask_for_blur(Win& w, bool on) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Atom atom = XInternAtom(x, kBlurBehind, False);
  gdk_x11_display_error_trap_push(display);
  if (on) XChangeProperty(x, GDK_WINDOW_XID(window), atom, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
  else XDeleteProperty(x, GDK_WINDOW_XID(window), atom);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void on_realize(GtkWidget*, gpointer data) {
  Win& w = *static_cast<Win*>(data);
  if (w.backdrop) ask_for_blur(w, *w.backdrop == Backdrop::Blurred);
}

}  // namespace

Backdrop GtkBackend::Impl::current_backdrop() const {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return Backdrop::Opaque;
  const bool composited = gdk_screen_is_composited(screen) != FALSE;
  return choose_backdrop(composited, composited && blur_behind_offered(screen));
}

void GtkBackend::Impl::apply_backdrop(Win& w, Backdrop backdrop) {
  const bool changed = w.backdrop != backdrop;
  const bool first = !w.backdrop;
  w.backdrop = backdrop;
  if (backdrop == Backdrop::Opaque) {
    const GdkRGBA colour = current_theme() == Theme::Dark ? kOpaqueDark : kOpaqueLight;
    webkit_web_view_set_background_color(w.view, &colour);
  } else if (w.clear_view) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  if (first) g_signal_connect_after(w.window, "realize", G_CALLBACK(on_realize), &w);
  if (!changed) return;
  ask_for_blur(w, backdrop == Backdrop::Blurred);
  install_scripts(w);  // for the next page
  const std::string script = backdrop_script(backdrop);
  if (!first)
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  log::info(kTarget, "window backdrop", {{"label", w.label}, {"backdrop", std::string(backdrop_name(backdrop))}});
}

void GtkBackend::Impl::refresh_backdrops() {
  const Backdrop backdrop = current_backdrop();
  for (auto& [label, w] : windows)
    if (w->backdrop) apply_backdrop(*w, backdrop);
}

}  // namespace vantu::framework::gtk
