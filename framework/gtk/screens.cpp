// Where windows are and what the screens are, in device pixels (logical units times the scale factor).
#include <cmath>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 1.25 at scale 2 is 2.5 and gives 3.
// The callers here pass whole numbers, whose products are exact.
std::int32_t to_physical(double logical, int scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }

// GDK gives both rectangles in application pixels, so origins and sizes alike are multiplied by
// this monitor's own factor: x 1920 and width 1280 at scale 2 become 3840 and 2560.
Monitor read_monitor(GdkMonitor* m) {
  Monitor out;
  const int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  // The model can be null, and a std::string must not be assigned from null; the name then keeps
  // its default.
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.scale_factor = static_cast<double>(scale);
  out.position = {geo.x * scale, geo.y * scale};
  out.size = {static_cast<std::uint32_t>(geo.width * scale), static_cast<std::uint32_t>(geo.height * scale)};
  out.work_position = {work.x * scale, work.y * scale};
  out.work_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
  return out;
}

}  // namespace

// Scales by the window's stored factor, not by that of a monitor looked up here.
PhysicalPosition outer_position(const Win& w) {
  int x = 0, y = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk != nullptr) {
    GdkRectangle r;
    // The extents take in the window manager's title bar and borders, so this is the corner of the
    // frame, not of the content.
    gdk_window_get_frame_extents(gdk, &r);
    x = r.x;
    y = r.y;
  } else {
    // Before the window is realized there is no GDK window to ask, so GTK's own idea of the
    // position has to do.
    gtk_window_get_position(w.window, &x, &y);
  }
  return {to_physical(x, w.scale), to_physical(y, w.scale)};
}

PhysicalPosition inner_position(const Win& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr) return outer_position(w);
  int x = 0, y = 0;
  // The origin is the GDK window's own corner in root coordinates, inside any frame the window
  // manager adds.
  gdk_window_get_origin(gdk, &x, &y);
  return {to_physical(x, w.scale), to_physical(y, w.scale)};
}

PhysicalSize inner_size(const Win& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  return {static_cast<std::uint32_t>(to_physical(width, w.scale)),
          static_cast<std::uint32_t>(to_physical(height, w.scale))};
}

PhysicalSize outer_size(const Win& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  // An unrealized window has no frame to measure yet, so outer and inner size are the same until
  // then.
  if (gdk == nullptr) return inner_size(w);
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  return {static_cast<std::uint32_t>(to_physical(r.width, w.scale)),
          static_cast<std::uint32_t>(to_physical(r.height, w.scale))};
}

// Without a display the list is empty, and a null monitor is skipped, so a position in the list
// need not equal GDK's index.
std::vector<Monitor> GtkBackend::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(read_monitor(m));
  return out;
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // A desktop may name no primary monitor; the first one then stands in, and only a display
  // without monitors gives nullopt.
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return std::nullopt;
  return read_monitor(m);
}

Result<PhysicalPosition> GtkBackend::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  // Each lookup needs the one before it, so a missing display, seat or pointer ends in the same
  // null check.
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return Error("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // GDK answers in application pixels; the monitor under them says how many device pixels each one is.
  int scale = 1;
  // With no monitor found the scale stays 1; at scale 2, the point 700, 400 becomes 1400, 800.
  if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) scale = gdk_monitor_get_scale_factor(m);
  return PhysicalPosition{x * scale, y * scale};
}

bool GtkBackend::primary_button_held() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  // Asks the display server, so the answer holds while the window manager has the pointer grabbed for a move.
  GdkModifierType mask{};
  gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
  // The mask also carries modifier keys and other buttons, so only the primary button's bit is
  // tested.
  return (mask & GDK_BUTTON1_MASK) != 0;
}

}  // namespace vantu::framework::gtk
