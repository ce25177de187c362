#pragma once
// Tray icons: an icon with an id, a tooltip, a title shown beside it and a menu built from the framework's menu
// data; a click on a menu item comes back as a MenuEvent with the item's id. An icon may also report its own clicks
// (then its menu opens on a secondary click only). A desktop with no tray host is not an error: the icon exists and
// takes every change, nobody sees it. The GTK implementation is in framework/gtk/plugins; tests use a stand-in from
// the test-support library.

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

// An image as pixels: width x height, four bytes each (red, green, blue, alpha), rows from the top.
struct TrayPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class MouseButtonState : std::uint8_t { Down, Up };

// What the pointer did to an icon that reports its own clicks. Delivered on the main thread.
struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  PhysicalPosition position;         // the pointer, in device pixels
  std::optional<PhysicalRect> rect;  // the icon's frame in device pixels, when the tray host says where it is
};
using TrayEventHandler = std::function<void(const TrayIconEvent& event)>;

struct TrayOptions {
  std::string id;
  std::vector<std::uint8_t> icon_png;  // the icon image; when empty, pixels or icon_name from the icon theme
  std::string icon_name;
  std::string tooltip;
  std::optional<std::string> title;
  std::optional<Menu> menu;
  std::optional<TrayPixels> pixels = std::nullopt;  // the image as pixels (an icon reporting its clicks takes these)
  // A monochrome SVG that panels draw in their own text colour (a "-symbolic" icon, its shapes in a
  // "ColorScheme-Text" group): offered by name from an icon folder of the icon's own; the image above (or the
  // SVG's own colours) is what a host that ignores it shows. Empty: none.
  std::string symbolic_svg = {};
  // When set, the icon reports its own clicks here and its menu opens on a secondary click only.
  TrayEventHandler on_event = {};
};

// Where a status-notifier host's click at `point` puts the icon: a point inside a monitor counts as a frame of no
// width at the point's x whose bottom is that monitor's work-area top (just below its panel); (0, 0), which hosts
// send when they do not know, and a point on no monitor give none.
std::optional<PhysicalRect> frame_from_click_point(PhysicalPosition point, const std::vector<Monitor>& monitors);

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
  // Takes the icon away from the tray host; an error when there is no icon with that id.
  virtual Status remove(std::string_view id) = 0;
};

}  // namespace vantu::framework::plugins
