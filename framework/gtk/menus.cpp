// The application menu bar: the framework's menu data rendered into a GtkMenuBar at the top of each decorated
// window. Clicks come back as menu events; platform items act on the window that holds the bar.
#include <cctype>
#include <string>
#include <vector>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

struct ItemAction {
  GtkBackend::Impl* impl;
  std::string window;  // the window whose bar holds the item
  MenuItem item;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Accel {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// "CmdOrCtrl+Shift+N" style; nothing when the text names no key.
std::optional<Accel> parse_accelerator(const std::string& text) {
  Accel a;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == start && end != std::string::npos) {  // "Ctrl++": the key is '+'
      parts.emplace_back("+");
      start = end + 2;
      continue;
    }
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string p = lower(parts[i]);
    const bool last = i + 1 == parts.size();
    if (!last) {
      if (p == "cmdorctrl" || p == "commandorcontrol" || p == "ctrl" || p == "control" || p == "cmd" ||
          p == "command")
        a.mods = GdkModifierType(a.mods | GDK_CONTROL_MASK);
      else if (p == "shift")
        a.mods = GdkModifierType(a.mods | GDK_SHIFT_MASK);
      else if (p == "alt" || p == "option")
        a.mods = GdkModifierType(a.mods | GDK_MOD1_MASK);
      else if (p == "super" || p == "meta")
        a.mods = GdkModifierType(a.mods | GDK_SUPER_MASK);
      else
        return std::nullopt;
      continue;
    }
    if (p.size() == 1) {
      a.key = gdk_unicode_to_keyval(static_cast<unsigned char>(p[0]));
    } else {
      static const std::pair<const char*, const char*> names[] = {
          {"space", "space"},     {"enter", "Return"},   {"return", "Return"},   {"tab", "Tab"},
          {"escape", "Escape"},   {"esc", "Escape"},     {"backspace", "BackSpace"}, {"delete", "Delete"},
          {"up", "Up"},           {"down", "Down"},      {"left", "Left"},       {"right", "Right"},
          {"home", "Home"},       {"end", "End"},        {"pageup", "Page_Up"},  {"pagedown", "Page_Down"},
          {"plus", "plus"},       {"minus", "minus"},    {"comma", "comma"},     {"period", "period"}};
      for (const auto& [from, to] : names)
        if (p == from) a.key = gdk_keyval_from_name(to);
      if (a.key == 0 && p[0] == 'f') a.key = gdk_keyval_from_name(("F" + p.substr(1)).c_str());
    }
    if (a.key == 0 || a.key == GDK_KEY_VoidSymbol) return std::nullopt;
  }
  return a;
}

// GTK handles window accelerators before the focused web view: plain Ctrl+C/V/X/A/Z bound here would never reach
// the page, so those keys are shown but left to the page.
bool left_to_page(const Accel& a) {
  if (a.mods != GDK_CONTROL_MASK) return false;
  const guint k = gdk_keyval_to_lower(a.key);
  return k == GDK_KEY_c || k == GDK_KEY_v || k == GDK_KEY_x || k == GDK_KEY_a || k == GDK_KEY_z;
}

const char* default_label(PredefinedItem p) {
  switch (p) {
    case PredefinedItem::Copy: return "Copy";
    case PredefinedItem::Cut: return "Cut";
    case PredefinedItem::Paste: return "Paste";
    case PredefinedItem::SelectAll: return "Select All";
    case PredefinedItem::Undo: return "Undo";
    case PredefinedItem::Redo: return "Redo";
    case PredefinedItem::Minimize: return "Minimize";
    case PredefinedItem::Maximize: return "Maximize";
    case PredefinedItem::Fullscreen: return "Toggle Full Screen";
    case PredefinedItem::CloseWindow: return "Close Window";
    case PredefinedItem::Hide: return "Hide";
    case PredefinedItem::Quit: return "Quit";
    default: return nullptr;  // no meaning here (services, hide others, about)
  }
}

const char* default_accelerator(PredefinedItem p) {
  switch (p) {
    case PredefinedItem::Copy: return "Ctrl+C";
    case PredefinedItem::Cut: return "Ctrl+X";
    case PredefinedItem::Paste: return "Ctrl+V";
    case PredefinedItem::SelectAll: return "Ctrl+A";
    case PredefinedItem::Undo: return "Ctrl+Z";
    case PredefinedItem::Redo: return "Ctrl+Shift+Z";
    default: return nullptr;
  }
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
    default: break;
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  GtkBackend::Impl* impl = action->impl;
  if (action->item.kind == MenuItem::Kind::Predefined) {
    if (Win* w = impl->find(action->window)) run_predefined(*impl, *w, action->item.predefined);
    return;
  }
  if (impl->host != nullptr) impl->host->on_menu_event(MenuEvent{action->item.id});
}

void add_items(GtkBackend::Impl& impl, Win& w, GtkMenuShell* shell, const std::vector<MenuItem>& items);

GtkWidget* make_item(GtkBackend::Impl& impl, Win& w, const MenuItem& item) {
  if (item.kind == MenuItem::Kind::Predefined && item.predefined == PredefinedItem::Separator)
    return gtk_separator_menu_item_new();
  std::string label = item.label;
  std::optional<std::string> accel_text = item.accelerator;
  if (item.kind == MenuItem::Kind::Predefined) {
    const char* fallback = default_label(item.predefined);
    if (fallback == nullptr) return nullptr;
    if (label.empty()) label = fallback;
    if (!accel_text)
      if (const char* a = default_accelerator(item.predefined)) accel_text = a;
  }
  GtkWidget* widget = item.kind == MenuItem::Kind::Check ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                                                         : gtk_menu_item_new_with_mnemonic(label.c_str());
  if (item.kind == MenuItem::Kind::Check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItem::Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), w.accels);
    add_items(impl, w, GTK_MENU_SHELL(sub), item.items);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
    return widget;
  }
  if (accel_text) {
    if (auto accel = parse_accelerator(*accel_text)) {
      if (left_to_page(*accel)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accel->key, accel->mods);
      } else {
        gtk_widget_add_accelerator(widget, "activate", w.accels, accel->key, accel->mods, GTK_ACCEL_VISIBLE);
      }
    }
  }
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemAction{&impl, w.label, item},
                        [](gpointer p, GClosure*) { delete static_cast<ItemAction*>(p); }, GConnectFlags(0));
  return widget;
}

void add_items(GtkBackend::Impl& impl, Win& w, GtkMenuShell* shell, const std::vector<MenuItem>& items) {
  for (const auto& item : items)
    if (GtkWidget* widget = make_item(impl, w, item)) gtk_menu_shell_append(shell, widget);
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
  w.menubar = gtk_menu_bar_new();
  add_items(*this, w, GTK_MENU_SHELL(w.menubar), app_menu->items);
  gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(w.menubar);
}

}  // namespace vantu::framework::gtk
