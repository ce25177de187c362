#pragma once
// The few X11 answers the GTK backend needs, without the X headers (x11_glue.cpp).

#include <gtk/gtk.h>

#include <string>

namespace vantu::framework::gtk {

// The time of the latest user event GDK saw on the window's X display (0: none, or not X11).
guint32 x11_user_time(GtkWindow* window);
// The X server's time now, by a round trip on the window (realized for it); 0 when not on X11.
guint32 x11_server_time(GtkWindow* window);
// The window manager's name as it announces itself (X11), else the desktop's name; "none" without one.
std::string window_manager_name(GtkWindow* window);
// Makes a launcher's startup id this process's own on X11, as GTK does with DESKTOP_STARTUP_ID: the first window
// mapped completes the launch's startup notification, with the launch's time.
void x11_take_launch_startup_id(const std::string& id);

}  // namespace vantu::framework::gtk
