/*
 * Finds a menu item by id in a depth-first walk that tests an item before its children.
 */
#include "framework/menu.hpp"

namespace vantu::framework {
namespace {

template <class Item>
Item* find_in(std::vector<Item>& items, std::string_view id) {
  for (auto& item : items) {
    // An empty id never matches, so items without one cannot be found.
    if (!item.id.empty() && item.id == id) return &item;
    if (auto* found = find_in(item.items, id)) return found;
  }
  return nullptr;
}

}  // namespace

const MenuItem* find_menu_item(const Menu& menu, std::string_view id) {
  return find_in(const_cast<Menu&>(menu).items, id);
}

MenuItem* find_menu_item(Menu& menu, std::string_view id) { return find_in(menu.items, id); }

}  // namespace vantu::framework
