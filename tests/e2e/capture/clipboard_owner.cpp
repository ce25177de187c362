// A small GTK program that owns CLIPBOARD with chosen targets, as another application's copy would, until it is
// stopped (or 30 s have passed). It writes "ready" to its standard output once it owns the clipboard.
//   clipboard_owner text <text>     UTF8_STRING and text/plain;charset=utf-8
//   clipboard_owner secret <text>   the same, marked with x-kde-passwordManagerHint
//   clipboard_owner bmp             a 3 x 2 image offered as image/bmp only
//   clipboard_owner entry           owns nothing: a window with an empty entry that has the keyboard, named the
//                                   active window as a window manager would; "ready" once focused, then
//                                   "entry:<text>" on a line of its own whenever the entry's text changes
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_text;
std::vector<char> g_bmp;

void get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  if (info == 2) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(g_bmp.data()),
                           static_cast<gint>(g_bmp.size()));
  } else if (info == 3) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>("secret"), 6);
  } else {
    gtk_selection_data_set_text(data, g_text.c_str(), static_cast<gint>(g_text.size()));
  }
}

void clear(GtkClipboard*, gpointer) {}

void quit_later() {
  g_timeout_add_seconds(
      30,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

int run_entry() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 40);
  g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer) {
                     std::printf("entry:%s\n", gtk_entry_get_text(GTK_ENTRY(e)));
                     std::fflush(stdout);
                   }),
                   nullptr);
  // No window manager here: the window says itself that it is the active one, and takes the focus once mapped.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     GdkWindow* own = gtk_widget_get_window(w);
                     const long id = static_cast<long>(gdk_x11_window_get_xid(own));
                     gdk_property_change(gdk_get_default_root_window(), gdk_atom_intern("_NET_ACTIVE_WINDOW", FALSE),
                                         gdk_atom_intern("WINDOW", FALSE), 32, GDK_PROP_MODE_REPLACE,
                                         reinterpret_cast<const guchar*>(&id), 1);
                     gtk_window_present(GTK_WINDOW(w));
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     static bool told = false;
                     if (!told) {
                       told = true;
                       std::printf("ready\n");
                       std::fflush(stdout);
                     }
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  quit_later();
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "entry") return run_entry();
  std::vector<GtkTargetEntry> targets;
  if (mode == "bmp") {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "bmp", nullptr, nullptr)) return 3;
    g_bmp.assign(buffer, buffer + length);
    g_free(buffer);
    g_object_unref(pixbuf);
    targets.push_back({const_cast<gchar*>("image/bmp"), 0, 2});
  } else {
    g_text = argc > 2 ? argv[2] : "";
    targets.push_back({const_cast<gchar*>("UTF8_STRING"), 0, 1});
    targets.push_back({const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1});
    if (mode == "secret") targets.push_back({const_cast<gchar*>("x-kde-passwordManagerHint"), 0, 3});
  }
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(board, targets.data(), static_cast<guint>(targets.size()), get, clear, nullptr))
    return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  quit_later();
  gtk_main();
  return 0;
}
