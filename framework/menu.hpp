#pragma once
// Menus as data. The application builds them; each backend renders them its own way and reports a click as a
// MenuEvent carrying the item's id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantu::framework {

// Items whose behaviour the platform supplies (the backend maps them to its own actions).
enum class PredefinedItem : std::uint8_t {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow,
  Hide,
  HideOthers,
  ShowAll,
  About,
  Services,
  Quit,
};

// What the About item's panel shows; every other field of it stays empty.
struct AboutInfo {
  std::string name;
  std::string version;
  friend bool operator==(const AboutInfo&, const AboutInfo&) = default;
};

struct MenuItem {
  enum class Kind : std::uint8_t { Normal, Check, Submenu, Predefined };

  Kind kind = Kind::Normal;
  std::string id;                          // reported in MenuEvent; unique within one menu tree
  std::string label;                       // may contain a mnemonic marker where the backend supports one
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+N" style
  bool enabled = true;
  bool checked = false;                                   // Check only
  PredefinedItem predefined = PredefinedItem::Separator;  // Predefined only
  std::vector<MenuItem> items;                            // Submenu only
  std::optional<AboutInfo> about;                         // About only

  static MenuItem normal(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt) {
    MenuItem m;
    m.id = std::move(id);
    m.label = std::move(label);
    m.accelerator = std::move(accelerator);
    return m;
  }
  static MenuItem check(std::string id, std::string label, bool checked) {
    MenuItem m = normal(std::move(id), std::move(label));
    m.kind = Kind::Check;
    m.checked = checked;
    return m;
  }
  static MenuItem submenu(std::string label, std::vector<MenuItem> items, std::string id = {}) {
    MenuItem m;
    m.kind = Kind::Submenu;
    m.id = std::move(id);
    m.label = std::move(label);
    m.items = std::move(items);
    return m;
  }
  static MenuItem separator() { return predefined_item(PredefinedItem::Separator); }
  static MenuItem predefined_item(PredefinedItem p, std::string label = {}) {
    MenuItem m;
    m.kind = Kind::Predefined;
    m.predefined = p;
    m.label = std::move(label);
    return m;
  }
};

// A menu bar (its items are normally submenus) or a context/tray menu.
struct Menu {
  std::vector<MenuItem> items;
};

// Looks an item up by id anywhere in the tree; nullptr when absent.
const MenuItem* find_menu_item(const Menu& menu, std::string_view id);
MenuItem* find_menu_item(Menu& menu, std::string_view id);

}  // namespace vantu::framework
