// A window with one entry holding "hello world" with "hello" selected and the focus, for the accessibility reader's
// test. Prints "ready" once shown; runs until killed.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Focusing the entry would select all of it otherwise.
  g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vantu-atspi-helper");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), "hello world");
  gtk_container_add(GTK_CONTAINER(window), entry);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, 5);
  g_timeout_add(
      300,
      [](gpointer) -> gboolean {
        std::puts("ready");
        std::fflush(stdout);
        return FALSE;
      },
      nullptr);
  gtk_main();
  return 0;
}
