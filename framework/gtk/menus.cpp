// The application menu bar: the framework's menu data rendered (by the shared GTK menu renderer) into a GtkMenuBar
// at the top of each decorated window. Clicks come back as menu events; platform items act on the window that
// holds the bar. The renderer leaves plain Ctrl+C/V/X/A/Z unbound, so those keys stay with the page.
#include "framework/gtk/impl.hpp"
#include "framework/gtk/plugins/menu_gtk.hpp"

namespace vantu::framework::gtk {
namespace {

void run_predefined(GtkBackend::Impl& impl, Win& w, PredefinedItem p) {
  switch (p) {
    case PredefinedItem::Copy: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::Cut: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::Paste: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedItem::SelectAll:
      webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Undo: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedItem::Redo: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedItem::Minimize: gtk_window_iconify(w.window); break;
    case PredefinedItem::Maximize:
      if (w.state & GDK_WINDOW_STATE_MAXIMIZED)
        gtk_window_unmaximize(w.window);
      else
        gtk_window_maximize(w.window);
      break;
    case PredefinedItem::Fullscreen:
      if (w.state & GDK_WINDOW_STATE_FULLSCREEN)
        gtk_window_unfullscreen(w.window);
      else
        gtk_window_fullscreen(w.window);
      break;
    case PredefinedItem::CloseWindow: gtk_window_close(w.window); break;  // asks first, like the close button
    case PredefinedItem::Hide: gtk_widget_hide(GTK_WIDGET(w.window)); break;
    case PredefinedItem::Quit:
      if (impl.host != nullptr) impl.host->on_exit_requested();
      break;
    default: break;  // nothing to do here for services, hide others, show all, about
  }
}

}  // namespace

void GtkBackend::Impl::remove_menu(Win& w) {
  if (w.menubar != nullptr) {
    gtk_widget_destroy(w.menubar);
    w.menubar = nullptr;
  }
  if (w.accels != nullptr) {
    gtk_window_remove_accel_group(w.window, w.accels);
    g_object_unref(w.accels);
    w.accels = nullptr;
  }
}

void GtkBackend::Impl::render_menu(Win& w) {
  remove_menu(w);
  // Undecorated windows are panels and pop-ups: they carry no menu bar.
  if (!app_menu || !w.decorated) return;
  w.accels = gtk_accel_group_new();
  gtk_window_add_accel_group(w.window, w.accels);
  MenuCallbacks callbacks;
  callbacks.on_item = [this](const std::string& id) {
    if (host != nullptr) host->on_menu_event(MenuEvent{id});
  };
  callbacks.on_predefined = [this, label = w.label](PredefinedItem item) {
    if (Win* win = find(label)) run_predefined(*this, *win, item);
  };
  w.menubar = build_menu_bar(*app_menu, callbacks, w.accels);
  gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(w.menubar);
}

void GtkBackend::set_app_menu(const std::optional<Menu>& menu) {
  impl_->app_menu = menu;
  for (auto& [label, w] : impl_->windows) impl_->render_menu(*w);
}

}  // namespace vantu::framework::gtk
