// A window at (x, y) of the screen (the arguments; the top-left corner without them): "회의록 정리 HELLO 123" in
// 28-pixel type on white across its top 100 pixels, and a #FF8000 area 200 pixels high below, for the screen-text
// and colour tests. Prints "ready" once drawn; runs until killed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "window { background: #ffffff; }"
                                  "label { font: 28px 'Noto Sans CJK KR'; color: #000000; }"
                                  "#orange { background: #ff8000; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vantu-screen-text-helper");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 300);
  gtk_window_move(GTK_WINDOW(window), argc > 2 ? std::atoi(argv[1]) : 0, argc > 2 ? std::atoi(argv[2]) : 0);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* label = gtk_label_new("회의록 정리 HELLO 123");
  gtk_widget_set_size_request(label, 800, 100);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_margin_start(label, 20);
  GtkWidget* orange = gtk_event_box_new();
  gtk_widget_set_name(orange, "orange");
  gtk_widget_set_size_request(orange, 800, 200);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), orange, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  g_timeout_add(
      500,
      [](gpointer) -> gboolean {
        std::puts("ready");
        std::fflush(stdout);
        return FALSE;
      },
      nullptr);
  gtk_main();
  return 0;
}
