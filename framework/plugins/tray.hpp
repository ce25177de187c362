#pragma once
// Tray icons: an icon with an id, a tooltip, a title shown beside it and a menu built from the framework's menu
// data; a click on a menu item comes back as a MenuEvent with the item's id. A desktop with no tray host is not an
// error: the icon exists and takes every change, nobody sees it. The GTK implementation is in framework/gtk/plugins;
// tests use a stand-in from the test-support library.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/menu.hpp"
#include "framework/types.hpp"

namespace vantu::framework::plugins {

struct TrayOptions {
  std::string id;
  std::vector<std::uint8_t> icon_png;  // the icon image; when empty, icon_name from the icon theme
  std::string icon_name;
  std::string tooltip;
  std::optional<std::string> title;
  std::optional<Menu> menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_menu(const Menu& menu) = 0;
  // Nothing: no title beside the icon.
  virtual Status set_title(std::optional<std::string> title) = 0;
  virtual Status set_tooltip(std::string tooltip) = 0;
  // Whether a tray host shows the icon now; with none the icon exists unseen.
  virtual bool shown() const = 0;
  // Where the icon is on the screen, in device pixels; none when the tray host does not say.
  virtual std::optional<PhysicalRect> rect() const = 0;
};

class Trays {
 public:
  using MenuHandler = std::function<void(const MenuEvent& event)>;
  virtual ~Trays() = default;
  // A second icon with an id in use is an error.
  virtual Result<std::shared_ptr<TrayIcon>> create(TrayOptions options) = 0;
  virtual std::shared_ptr<TrayIcon> get(std::string_view id) const = 0;
};

}  // namespace vantu::framework::plugins
