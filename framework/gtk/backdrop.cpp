// See-through windows on this display. Without a compositor nothing can show through a window and the pixels it
// leaves unpainted keep whatever was on screen before, so the web view paints an opaque colour under the page.
// With a compositor that blurs behind windows on request (KWin on X11, which announces it on the root window) the
// window asks for it over its whole area; with any other compositor the page draws nearly opaque, as unblurred
// windows behind would leave its text unreadable. A window made without a compositor has no alpha visual and
// stays opaque. A page there marks what it draws ("data-window-shape") and the window takes that outline.
// Ours first: the X11 headers define names (Status, None) that ours use otherwise.
#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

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

// The page's outline: [[x, y, width, height, radius], ...] in the page's points. Anything else leaves the window
// as it was.
std::optional<std::vector<RoundedRect>> read_outline(const char* text) {
  const auto doc = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
  if (!doc.is_array()) return std::nullopt;
  std::vector<RoundedRect> out;
  for (const auto& r : doc) {
    if (!r.is_array() || r.size() != 5) return std::nullopt;
    for (const auto& v : r)
      if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
    out.push_back({r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>(), r[4].get<double>()});
  }
  return out;
}

void on_outline(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  Win& w = *static_cast<Win*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  auto outline = read_outline(text);
  g_free(text);
  if (!outline || outline == w.content_shape) return;
  w.content_shape = std::move(outline);
  if (w.backdrop == Backdrop::Opaque) w.impl->apply_shape(w);
}

// Without a compositor the toplevel draws its theme's background wherever the web view paints nothing: until the
// view's first frame after the window maps, and along the bottom rows its composited frame can leave out (a few
// pixels; black or grey in most themes). Painted in the page's own colour there instead; none otherwise, as an
// alpha-visual window draws no background of its own.
void paint_window_background(Win& w, const GdkRGBA* colour) {
  if (w.backdrop_css == nullptr) {
    if (colour == nullptr) return;
    w.backdrop_css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)),
                                   GTK_STYLE_PROVIDER(w.backdrop_css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string css;
  if (colour != nullptr) {
    const auto channel = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 255))); };
    css = "window { background: rgb(" + channel(colour->red) + "," + channel(colour->green) + "," +
          channel(colour->blue) + "); }";
  }
  gtk_css_provider_load_from_data(w.backdrop_css, css.data(), static_cast<gssize>(css.size()), nullptr);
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
    paint_window_background(w, &colour);
  } else {
    paint_window_background(w, nullptr);
    if (w.clear_view) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w.view, &clear);
    }
  }
  if (first) {
    g_signal_connect_after(w.window, "realize", G_CALLBACK(on_realize), &w);
    g_signal_connect(w.ucm, (std::string("script-message-received::") + kShapeHandler).c_str(), G_CALLBACK(on_outline),
                     &w);
  }
  if (!changed) return;
  ask_for_blur(w, backdrop == Backdrop::Blurred);
  if (w.content_shape) apply_shape(w);  // only an opaque window keeps to its page's outline
  install_scripts(w);                   // for the next page
  const std::string script = backdrop_script(backdrop);
  if (!first)
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  log::info(kTarget, "window backdrop", {{"label", w.label}, {"backdrop", std::string(backdrop_name(backdrop))}});
}

Backdrop GtkBackend::Impl::backdrop_for(const Win& w) const {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w.window));
  const GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  // Made without an alpha visual: nothing shows through it, whatever the display does now.
  if (rgba == nullptr || gtk_widget_get_visual(GTK_WIDGET(w.window)) != rgba) return Backdrop::Opaque;
  return current_backdrop();
}

void GtkBackend::Impl::refresh_backdrops() {
  for (auto& [label, w] : windows)
    if (w->backdrop) apply_backdrop(*w, backdrop_for(*w));
}

}  // namespace vantu::framework::gtk
