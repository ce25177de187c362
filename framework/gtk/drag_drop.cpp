// Files dragged over a web view: the page keeps its own drag-and-drop, and the window reports the files as enter,
// over, drop and leave events.
#include <cstring>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

// Looks for "text/uri-list" among the types the drag source offers; the files themselves are not
// known yet at this point.
bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    bool uri_list = name != nullptr && std::strcmp(name, "text/uri-list") == 0;
    g_free(name);
    if (uri_list) return true;
  }
  return false;
}

LogicalPosition drag_position(int x, int y) { return {static_cast<double>(x), static_cast<double>(y)}; }

// Moves a file drag from None to Hovering, and reports Over only once the file list has come and
// the state is Entered. FALSE leaves the signal to the web view's own handling.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag == Win::FileDrag::None && offers_files(context)) {
    // Enter waits for the file list, which the web view asks for while hovering.
    w->file_drag = Win::FileDrag::Hovering;
    w->drag_entered = false;
  } else if (w->file_drag == Win::FileDrag::Entered) {
    w->impl->report(*w, WindowDragDrop{WindowDragDrop::Kind::Over, {}, drag_position(x, y)});
  }
  return FALSE;
}

// Marks the next file list as the dropped one. A drag without files stays at None and is ignored
// throughout.
gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag != Win::FileDrag::None) w->file_drag = Win::FileDrag::Dropping;
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag == Win::FileDrag::None) return;
  // GTK sends leave just before a drop as well; only a leave that no drop follows is reported.
  std::string label = w->label;
  GtkBackend::Impl* impl = w->impl;
  // Deferred so that a drop following this leave can change the state first. The window is found
  // again by label, since it may have closed by then.
  impl->queue->post([impl, label] {
    Win* win = impl->find(label);
    // With a drop the state is by now Dropping, or None once its data has arrived, and nothing is
    // reported. Without one it is still Hovering or Entered, and the drag ends here.
    if (win == nullptr || win->file_drag == Win::FileDrag::None || win->file_drag == Win::FileDrag::Dropping) return;
    const bool entered = win->drag_entered;
    win->file_drag = Win::FileDrag::None;
    win->drag_entered = false;
    // A drag that left before its file list came never reported Enter, so it gets no Leave either.
    if (entered) impl->report(*win, WindowDragDrop{WindowDragDrop::Kind::Leave, {}, {}});
  });
}

// Runs for the list asked for while hovering and again for the drop; file_drag tells the two
// apart.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag == Win::FileDrag::None) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u != nullptr; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  // Enter is sent once per drag. If the first list arrives only with the drop, Enter still goes
  // out ahead of Drop, which is why paths is copied here and moved below.
  if (!w->drag_entered) {
    w->drag_entered = true;
    w->impl->report(*w, WindowDragDrop{WindowDragDrop::Kind::Enter, paths, drag_position(x, y)});
  }
  if (w->file_drag == Win::FileDrag::Dropping) {
    // Reset before the report, so that a leave task still in the queue finds None and does
    // nothing.
    w->file_drag = Win::FileDrag::None;
    w->drag_entered = false;
    w->impl->report(*w, WindowDragDrop{WindowDragDrop::Kind::Drop, std::move(paths), drag_position(x, y)});
  } else {
    w->file_drag = Win::FileDrag::Entered;
  }
}

}  // namespace

// The handlers keep &w, so w must stay at its address for as long as the view can send these
// signals.
void connect_file_drops(Win& w) {
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
}

}  // namespace vantu::framework::gtk
