// The application menu bar: the framework's menu data rendered (by the shared GTK menu renderer) into a GtkMenuBar
// at the top of each decorated window. A window without the system frame but with our own window buttons is an
// application window all the same: the bar is not drawn there (the page reaches the top edge), its keys are bound
// all the same, and F10 opens the whole menu from the window's top-left corner. Panels carry no menu. Clicks come
// back as menu events; platform items act on the window that holds the menu. The renderer leaves plain
// Ctrl+C/V/X/A/Z unbound, so those keys stay with the page.
#include "framework/gtk/impl.hpp"
#include "framework/gtk/plugins/menu_gtk.hpp"

namespace vantu::framework::gtk {
namespace {

const AboutInfo* find_about(const std::vector<MenuItem>& items) {
  for (const auto& i : items) {
    if (i.kind == MenuItem::Kind::Predefined && i.predefined == PredefinedItem::About && i.about) return &*i.about;
    if (const AboutInfo* found = find_about(i.items)) return found;
  }
  return nullptr;
}

// The application's icon, name and version, nothing else. An icon the theme does not have would show as a broken
// image: the generic program icon stands in then.
void show_about(GtkBackend::Impl& impl, Win& w) {
  const AboutInfo* info = impl.app_menu ? find_about(impl.app_menu->items) : nullptr;
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info ? info->name.c_str() : "");
  gtk_about_dialog_set_version(about, info ? info->version.c_str() : nullptr);
  const gchar* icon = gtk_window_get_icon_name(w.window);
  const bool found = icon != nullptr && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon);
  gtk_about_dialog_set_logo_icon_name(about, found ? icon : "application-x-executable");
  gtk_window_set_transient_for(GTK_WINDOW(dialog), w.window);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

gboolean open_menu_popup(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* target = static_cast<std::pair<GtkBackend::Impl*, std::string>*>(data);
  Win* w = target->first->find(target->second);
  if (w == nullptr || w->menu_popup == nullptr) return FALSE;
  gtk_menu_popup_at_widget(GTK_MENU(w->menu_popup), GTK_WIDGET(w->window), GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  return TRUE;
}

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
      if (w.state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(w.window);
      else gtk_window_maximize(w.window);
      break;
    case PredefinedItem::Fullscreen:
      if (w.state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(w.window);
      else gtk_window_fullscreen(w.window);
      break;
    case PredefinedItem::CloseWindow: gtk_window_close(w.window); break;  // asks first, like the close button
    case PredefinedItem::Hide:
      // The whole application goes out of sight, as hiding an application does.
      for (auto& [label, win] : impl.windows) gtk_widget_hide(GTK_WIDGET(win->window));
      break;
    case PredefinedItem::About: show_about(impl, w); break;
    case PredefinedItem::Quit:
      if (impl.host != nullptr) impl.host->on_exit_requested();
      break;
    default: break;  // the menu holds no other platform item on this desktop
  }
}

}  // namespace

void GtkBackend::Impl::remove_menu(Win& w) {
  if (w.menubar != nullptr) {
    gtk_widget_destroy(w.menubar);
    w.menubar = nullptr;
  }
  if (w.menu_popup != nullptr) {
    gtk_widget_destroy(w.menu_popup);
    g_object_unref(w.menu_popup);
    w.menu_popup = nullptr;
  }
  if (w.accels != nullptr) {
    gtk_window_remove_accel_group(w.window, w.accels);
    g_object_unref(w.accels);
    w.accels = nullptr;
  }
}

void GtkBackend::Impl::render_menu(Win& w) {
  remove_menu(w);
  const bool frameless_app_window = !w.decorated && w.overlay != nullptr;
  if (!app_menu || (!w.decorated && !frameless_app_window)) return;
  w.accels = gtk_accel_group_new();
  gtk_window_add_accel_group(w.window, w.accels);
  MenuCallbacks callbacks;
  callbacks.on_item = [this](const std::string& id) {
    if (host != nullptr) host->on_menu_event(MenuEvent{id});
  };
  callbacks.on_predefined = [this, label = w.label](PredefinedItem item) {
    if (Win* win = find(label)) run_predefined(*this, *win, item);
  };
  if (frameless_app_window) {
    // Never shown but for F10; its items' keys work all the same (a menu may take its keys while hidden).
    w.menu_popup = build_menu(*app_menu, callbacks, w.accels);
    g_object_ref_sink(w.menu_popup);
    gtk_menu_attach_to_widget(GTK_MENU(w.menu_popup), GTK_WIDGET(w.window), nullptr);
    GClosure* f10 = g_cclosure_new(
        G_CALLBACK(open_menu_popup), new std::pair<Impl*, std::string>(this, w.label),
        +[](gpointer data, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(data); });
    gtk_accel_group_connect(w.accels, GDK_KEY_F10, GdkModifierType(0), GtkAccelFlags(0), f10);
    return;
  }
  w.menubar = build_menu_bar(*app_menu, callbacks, w.accels);
  gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(w.menubar);
}

void GtkBackend::set_app_menu(const std::optional<Menu>& menu) {
  impl_->app_menu = menu;
  for (auto& [label, w] : impl_->windows) impl_->render_menu(*w);
}

}  // namespace vantu::framework::gtk
