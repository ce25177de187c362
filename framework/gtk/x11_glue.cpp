// What the backend asks of GDK's X11 side, kept apart: the X headers define names (Status, None, Bool) that clash
// with ours.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "framework/gtk/x11_glue.hpp"

namespace vantu::framework::gtk {

guint32 x11_user_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // A build with X11 support can still run on another GDK backend such as Wayland, so the
  // display's type is tested at run time; any other type falls through to 0.
  if (GDK_IS_X11_DISPLAY(display)) return gdk_x11_display_get_user_time(display);
#else
  (void)window;
#endif
  return 0;
}

guint32 x11_server_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return 0;
  // Realizing creates the GdkWindow the time is asked through, without showing the window; before
  // that the widget has none.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window != nullptr ? gdk_x11_get_server_time(gdk_window) : 0;
#else
  (void)window;
  return 0;
#endif
}

std::string window_manager_name(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GDK_IS_X11_SCREEN(screen)) {
    const char* name = gdk_x11_screen_get_window_manager_name(screen);
    // GDK answers "unknown" when no window manager identifies itself, so that answer and null both
    // become "none".
    return name != nullptr && g_strcmp0(name, "unknown") != 0 ? name : "none";
  }
#else
  (void)window;
#endif
  // Reached only when the screen is not an X11 one; an unset and an empty variable both give
  // "unknown".
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  return desktop != nullptr && *desktop != '\0' ? desktop : "unknown";
}

void x11_take_launch_startup_id(const std::string& id) {
#ifdef GDK_WINDOWING_X11
  // The type test also fails for a null display, so having no default display does nothing.
  if (GdkDisplay* display = gdk_display_get_default(); !id.empty() && GDK_IS_X11_DISPLAY(display))
    gdk_x11_display_set_startup_notification_id(display, id.c_str());
#else
  (void)id;
#endif
}

}  // namespace vantu::framework::gtk
