/*
 * Turns menu data into GTK menu widgets and sends activations back through two callbacks. The
 * build functions copy the callbacks once into shared storage, then fill and render call each
 * other down the tree, and each clickable item holds a reference to that storage through its
 * signal data. Accelerators are parsed into a GTK key and modifiers, then either bound to the
 * group or only drawn beside the label. Items carry their id as widget name, which is how
 * find_menu_widget finds them again.
 */
#include "framework/gtk/plugins/menu_gtk.hpp"

#include <memory>

#include "framework/plugins/accelerator.hpp"

namespace vantu::framework::gtk {

namespace {

using plugins::Accelerator;

// Callbacks shared by every item of one rendered menu; freed with the last item.
using SharedCallbacks = std::shared_ptr<MenuCallbacks>;

// The signal data of one item. is_predefined decides which field counts: the predefined action, or
// the id for ordinary items.
struct ItemData {
  SharedCallbacks callbacks;
  std::string id;
  PredefinedItem predefined;
  bool is_predefined;
};

// Used when a predefined item brings no label of its own. The separator's empty string is not
// drawn, as render makes a separator widget before asking for a label.
const char* default_label(PredefinedItem p) {
  switch (p) {
    case PredefinedItem::Copy: return "Copy";
    case PredefinedItem::Cut: return "Cut";
    case PredefinedItem::Paste: return "Paste";
    case PredefinedItem::SelectAll: return "Select All";
    case PredefinedItem::Undo: return "Undo";
    case PredefinedItem::Redo: return "Redo";
    case PredefinedItem::Minimize: return "Minimize";
    case PredefinedItem::Maximize: return "Zoom";
    case PredefinedItem::Fullscreen: return "Full Screen";
    case PredefinedItem::CloseWindow: return "Close Window";
    case PredefinedItem::Hide: return "Hide";
    case PredefinedItem::HideOthers: return "Hide Others";
    case PredefinedItem::ShowAll: return "Show All";
    case PredefinedItem::About: return "About";
    case PredefinedItem::Services: return "Services";
    case PredefinedItem::Quit: return "Quit";
    case PredefinedItem::Separator: return "";
  }
  return "";
}

// The platform's editing keys of each predefined item, shown beside it (and bound when allowed).
const char* default_accelerator(PredefinedItem p) {
  switch (p) {
    case PredefinedItem::Copy: return "Control+C";
    case PredefinedItem::Cut: return "Control+X";
    case PredefinedItem::Paste: return "Control+V";
    case PredefinedItem::SelectAll: return "Control+A";
    case PredefinedItem::Undo: return "Control+Z";
    case PredefinedItem::Redo: return "Control+Shift+Z";
    case PredefinedItem::Quit: return "Control+Q";
    case PredefinedItem::CloseWindow: return "Control+W";
    case PredefinedItem::Hide: return "Control+H";
    case PredefinedItem::Minimize: return "Control+M";
    // The remaining items have no usual key; set_accelerator takes null as nothing to show.
    default: return nullptr;
  }
}

// Predefined items report their action, the others their id. An ordinary item with an empty id is
// silent, since the receiver could not tell which one it was.
void on_activate(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  if (d->is_predefined) {
    if (d->callbacks->on_predefined) d->callbacks->on_predefined(d->predefined);
  } else if (d->callbacks->on_item && !d->id.empty()) {
    d->callbacks->on_item(d->id);
  }
}

// The heap copy belongs to the signal connection and is deleted with it, so it lives as long as
// the widget can still be activated.
void attach(GtkWidget* widget, ItemData data) {
  auto* d = new ItemData(std::move(data));
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), d, +[](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); },
      GConnectFlags(0));
}

void set_accelerator(GtkWidget* item, const char* text, GtkAccelGroup* accel) {
  guint key = 0;
  GdkModifierType mods{};
  // The null test must come first, because gtk_accelerator takes a std::string and building one
  // from null is undefined. Text that does not parse leaves the item without an accelerator.
  if (!text || !gtk_accelerator(text, &key, &mods)) return;
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  // With a group, "Control+Q" is bound and shown. "Control+C" is reserved, so it takes the other
  // branch and is only drawn, as is every accelerator when accel is null.
  if (accel && !reserved_for_page(key, mods)) {
    gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  } else if (GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);  // shown, not bound
  }
}

// Declared ahead because render calls it for submenus and it calls render for each item.
void fill(GtkMenuShell* shell, const std::vector<MenuItem>& items, const SharedCallbacks& cb, GtkAccelGroup* accel);

GtkWidget* render(const MenuItem& item, const SharedCallbacks& cb, GtkAccelGroup* accel) {
  GtkWidget* w = nullptr;
  switch (item.kind) {
    case MenuItem::Kind::Normal:
      w = gtk_menu_item_new_with_label(item.label.c_str());
      // The Separator value is only a filler here: with is_predefined false, on_activate does not
      // read it.
      attach(w, {cb, item.id, PredefinedItem::Separator, false});
      set_accelerator(w, item.accelerator ? item.accelerator->c_str() : nullptr, accel);
      break;
    case MenuItem::Kind::Check:
      w = gtk_check_menu_item_new_with_label(item.label.c_str());
      // Set before the handler is attached: changing the state activates the item, and with attach
      // first a checked item would report a click while the menu is being built.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
      attach(w, {cb, item.id, PredefinedItem::Separator, false});
      set_accelerator(w, item.accelerator ? item.accelerator->c_str() : nullptr, accel);
      break;
    case MenuItem::Kind::Submenu: {
      w = gtk_menu_item_new_with_label(item.label.c_str());
      GtkWidget* sub = gtk_menu_new();
      if (accel) gtk_menu_set_accel_group(GTK_MENU(sub), accel);
      fill(GTK_MENU_SHELL(sub), item.items, cb, accel);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
      break;
    }
    case MenuItem::Kind::Predefined:
      if (item.predefined == PredefinedItem::Separator) {
        w = gtk_separator_menu_item_new();
        break;
      }
      w = gtk_menu_item_new_with_label(item.label.empty() ? default_label(item.predefined) : item.label.c_str());
      attach(w, {cb, {}, item.predefined, true});
      // The item's own accelerator replaces the default, even if it then fails to parse.
      set_accelerator(w, item.accelerator ? item.accelerator->c_str() : default_accelerator(item.predefined), accel);
      // This desktop has no services menu and no hiding of other applications.
      if (item.predefined == PredefinedItem::Services || item.predefined == PredefinedItem::HideOthers ||
          item.predefined == PredefinedItem::ShowAll) {
        // Disabled whatever item.enabled says. The early return skips the shared ending below,
        // which would apply item.enabled and could switch the item on again.
        gtk_widget_set_sensitive(w, FALSE);
        if (!item.id.empty()) gtk_widget_set_name(w, item.id.c_str());
        gtk_widget_show(w);
        return w;
      }
      break;
  }
  if (!item.id.empty()) gtk_widget_set_name(w, item.id.c_str());
  gtk_widget_set_sensitive(w, item.enabled);
  gtk_widget_show(w);
  return w;
}

void fill(GtkMenuShell* shell, const std::vector<MenuItem>& items, const SharedCallbacks& cb, GtkAccelGroup* accel) {
  for (const auto& item : items) gtk_menu_shell_append(shell, render(item, cb, accel));
}

}  // namespace

// Writes key and mods only on success. The key is lowered and Shift is kept as a modifier:
// "Control+Shift+Z" gives z with the control and shift masks.
bool gtk_accelerator(const std::string& text, guint* key, GdkModifierType* mods) {
  auto acc = plugins::parse_accelerator(text);
  if (!acc) return false;
  const std::uint32_t sym = plugins::keysym_for(acc->code);
  if (sym == 0) return false;
  *key = gdk_keyval_to_lower(sym);
  unsigned m = 0;
  if (acc->modifiers & plugins::kModShift) m |= GDK_SHIFT_MASK;
  if (acc->modifiers & plugins::kModControl) m |= GDK_CONTROL_MASK;
  if (acc->modifiers & plugins::kModAlt) m |= GDK_MOD1_MASK;
  if (acc->modifiers & plugins::kModSuper) m |= GDK_SUPER_MASK;
  *mods = static_cast<GdkModifierType>(m);
  return true;
}

bool reserved_for_page(guint key, GdkModifierType mods) {
  // The modifiers must be Control alone, so Ctrl+Shift+Z is not reserved and can be bound.
  if (mods != GDK_CONTROL_MASK) return false;
  switch (gdk_keyval_to_lower(key)) {
    case GDK_KEY_c:
    case GDK_KEY_v:
    case GDK_KEY_x:
    case GDK_KEY_a:
    case GDK_KEY_z: return true;
    default: return false;
  }
}

GtkWidget* build_menu_bar(const Menu& menu, const MenuCallbacks& callbacks, GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();
  // One copy of the callbacks serves the whole tree, so the caller's struct need not outlive this
  // call. The items are shown as they are rendered; showing the bar is left to the caller.
  fill(GTK_MENU_SHELL(bar), menu.items, std::make_shared<MenuCallbacks>(callbacks), accel);
  return bar;
}

GtkWidget* build_menu(const Menu& menu, const MenuCallbacks& callbacks, GtkAccelGroup* accel) {
  GtkWidget* m = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(m), accel);
  fill(GTK_MENU_SHELL(m), menu.items, std::make_shared<MenuCallbacks>(callbacks), accel);
  return m;
}

// Searches depth first, testing an item before its submenu, and the first match wins if ids
// repeat. The returned widget is borrowed from the menu; only the list of children is freed here.
GtkWidget* find_menu_widget(GtkWidget* shell, const std::string& id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (id == gtk_widget_get_name(w)) found = w;
    if (!found && GTK_IS_MENU_ITEM(w))
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) found = find_menu_widget(sub, id);
  }
  g_list_free(children);
  return found;
}

}  // namespace vantu::framework::gtk
