#pragma once
// Renders the framework's menu data as GTK menus: the menu bar of a window and the menus of tray icons.
// A click on an item reports its id; items the platform supplies (copy, paste, quit, …) go to a handler the
// window backend gives. Accelerators are bound to the accelerator group when one is given, except plain
// Ctrl+C/V/X/A/Z: GTK handles window accelerators before the web view, so binding those would take the keys
// from the page. Such items still show their accelerator text.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "framework/menu.hpp"

namespace vantu::framework::gtk {

struct MenuCallbacks {
  std::function<void(const std::string& id)> on_item;
  std::function<void(PredefinedItem item)> on_predefined;
};

// A GtkMenuBar (menu.items are normally submenus) or a GtkMenu (context and tray menus). accel may be null.
GtkWidget* build_menu_bar(const Menu& menu, const MenuCallbacks& callbacks, GtkAccelGroup* accel);
GtkWidget* build_menu(const Menu& menu, const MenuCallbacks& callbacks, GtkAccelGroup* accel);

// The GTK key and modifiers of an accelerator text; false when it does not parse.
bool gtk_accelerator(const std::string& text, guint* key, GdkModifierType* mods);
// Whether GTK must not bind this chord (it belongs to the page's editing keys).
bool reserved_for_page(guint key, GdkModifierType mods);

// The menu item widget rendered for an id (widgets carry the id as their name), or null.
GtkWidget* find_menu_widget(GtkWidget* shell, const std::string& id);

}  // namespace vantu::framework::gtk
