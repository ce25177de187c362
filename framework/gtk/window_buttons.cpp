// Our own close, minimise and zoom buttons for windows drawn without the system's title bar: three round buttons
// in a row laid over the web view. The row passes the pointer through to the page; only the buttons take it.
#include <cmath>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

// Close, minimise, zoom: the colours people know these buttons by.
constexpr int kColours[3][3] = {{255, 95, 87}, {254, 188, 46}, {40, 200, 64}};

struct Button {
  Win* w;
  int index;
};

int px(double v) { return static_cast<int>(std::lround(v)); }

gboolean draw_button(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* b = static_cast<Button*>(data);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  const int* c = kColours[b->index];
  cairo_arc(cr, width / 2, height / 2, std::min(width, height) / 2, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
  cairo_fill(cr);
  return TRUE;
}

gboolean press_button(GtkWidget*, GdkEventButton* event, gpointer) {
  // Taken here so that the press never reaches the page under the row.
  return event->button == GDK_BUTTON_PRIMARY;
}

gboolean release_button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  const auto* b = static_cast<Button*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // A release outside the button cancels, as with any button.
  if (event->x < 0 || event->y < 0 || event->x >= gtk_widget_get_allocated_width(widget) ||
      event->y >= gtk_widget_get_allocated_height(widget))
    return TRUE;
  GtkWindow* window = b->w->window;
  switch (b->index) {
    case 0: gtk_window_close(window); break;  // asks, as the system's close button does
    case 1: gtk_window_iconify(window); break;
    default:
      if ((b->w->state & GDK_WINDOW_STATE_MAXIMIZED) != 0) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
  }
  return TRUE;
}

// Without the system's frame the window has no border to resize it by: thin grips along its edges and corners
// take that part, laid over the page like the buttons.
constexpr int kGrip = 4;
constexpr int kCorner = 12;

struct Grip {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: along the whole side
  const char* cursor;
};

constexpr Grip kGrips[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kGrip, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kGrip, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kGrip, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kGrip, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kGrip, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kGrip, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize"},
};

struct GripTarget {
  Win* w;
  const Grip* grip;
};

gboolean enter_grip(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  const auto* t = static_cast<GripTarget*>(data);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(event->window), t->grip->cursor);
  gdk_window_set_cursor(event->window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return FALSE;
}

gboolean press_grip(GtkWidget*, GdkEventButton* event, gpointer data) {
  const auto* t = static_cast<GripTarget*>(data);
  constexpr auto kFixed = GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS || (t->w->state & kFixed) != 0)
    return TRUE;
  gtk_window_begin_resize_drag(t->w->window, t->grip->edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

void add_grips(Win& w) {
  for (const Grip& grip : kGrips) {
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_add_events(box, GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    gtk_widget_set_halign(box, grip.halign);
    gtk_widget_set_valign(box, grip.valign);
    gtk_widget_set_size_request(box, grip.width, grip.height);
    auto* target = new GripTarget{&w, &grip};
    g_signal_connect(box, "enter-notify-event", G_CALLBACK(enter_grip), target);
    g_signal_connect(box, "button-press-event", G_CALLBACK(press_grip), target);
    g_signal_connect_swapped(box, "destroy", G_CALLBACK(+[](gpointer p) { delete static_cast<GripTarget*>(p); }),
                             target);
    gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), box);
  }
}

}  // namespace

void add_window_buttons(Win& w, LogicalSize size) {
  w.overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w.window), w.overlay);
  gtk_container_add(GTK_CONTAINER(w.overlay), w.box);
  w.button_row = gtk_fixed_new();
  gtk_widget_set_halign(w.button_row, GTK_ALIGN_FILL);
  gtk_widget_set_valign(w.button_row, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), w.button_row);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(w.overlay), w.button_row, TRUE);
  for (int i = 0; i < 3; ++i) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    auto* b = new Button{&w, i};
    g_signal_connect(area, "draw", G_CALLBACK(draw_button), b);
    g_signal_connect(area, "button-press-event", G_CALLBACK(press_button), b);
    g_signal_connect(area, "button-release-event", G_CALLBACK(release_button), b);
    g_signal_connect_swapped(area, "destroy", G_CALLBACK(+[](gpointer p) { delete static_cast<Button*>(p); }), b);
    gtk_fixed_put(GTK_FIXED(w.button_row), area, 0, 0);
    w.button_widgets[static_cast<std::size_t>(i)] = area;
  }
  if (w.resizable) add_grips(w);
  place_window_buttons(w, standard_window_buttons(size));
}

void place_window_buttons(Win& w, const WindowButtons& buttons) {
  w.buttons = buttons;
  // The row always spans the window's top edge here; its height and the buttons' places come from the model,
  // turned from y-up into GTK's y-down.
  const LogicalRect& row = buttons.container;
  gtk_widget_set_margin_start(w.button_row, std::max(0, px(row.x)));
  gtk_widget_set_size_request(w.button_row, -1, std::max(1, px(row.height)));
  for (std::size_t i = 0; i < 3; ++i) {
    const LogicalRect& b = buttons.buttons[i];
    GtkWidget* area = w.button_widgets[i];
    gtk_widget_set_size_request(area, std::max(1, px(b.width)), std::max(1, px(b.height)));
    gtk_fixed_move(GTK_FIXED(w.button_row), area, px(b.x), px(row.height - (b.y + b.height)));
  }
  gtk_widget_queue_resize(w.button_row);
}

Status GtkBackend::set_window_buttons(std::string_view label, const WindowButtons& buttons) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  if (w->button_row == nullptr) return Error("window " + std::string(label) + " has no window buttons");
  place_window_buttons(*w, buttons);
  return {};
}

}  // namespace vantu::framework::gtk
