// A small GTK program that owns CLIPBOARD with chosen targets, as another application's copy would, until it is
// stopped (or 30 s have passed). It writes "ready" to its standard output once it owns the clipboard.
//   clipboard_owner text <text>     UTF8_STRING and text/plain;charset=utf-8
//   clipboard_owner secret <text>   the same, marked with x-kde-passwordManagerHint
//   clipboard_owner bmp             a 3 x 2 image offered as image/bmp only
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
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(g_bmp.data()), static_cast<gint>(g_bmp.size()));
  } else if (info == 3) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>("secret"), 6);
  } else {
    gtk_selection_data_set_text(data, g_text.c_str(), static_cast<gint>(g_text.size()));
  }
}

void clear(GtkClipboard*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  const std::string mode = argv[1];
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
  g_timeout_add_seconds(30, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  return 0;
}
