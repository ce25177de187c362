#pragma once
// A tray icon that reports its own clicks: a StatusNotifierItem of our own on the session bus, with its menu
// exported through libdbusmenu. The indicator library opens its menu on every click and never says that the icon
// was clicked, so icons that need the primary click use this instead. It owns a well-known name of its own, so that
// the watcher drops it as soon as it is removed, and registers again whenever the watcher changes owner. Main
// thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "framework/plugins/tray.hpp"

namespace vantu::framework::gtk {

using MonitorList = std::function<std::vector<Monitor>()>;
using ActivationSink = std::function<void(const UserActivation&)>;

// An icon by name from an icon folder: IconName and IconThemePath of the item.
struct ThemedIcon {
  std::string name;
  std::string theme_path;
};

// Exports the item at once; its menu clicks go to `on_menu`. `monitors` places the clicks (none: no frame);
// `activation` hears the token a host lends a click (ProvideXdgActivationToken) before the click. With `themed` the
// item names its icon and keeps its pixels for hosts that do not look names up.
Result<std::shared_ptr<plugins::TrayIcon>> create_status_item(plugins::TrayOptions options,
                                                              std::function<void(const MenuEvent&)> on_menu,
                                                              MonitorList monitors, ActivationSink activation = {},
                                                              std::optional<ThemedIcon> themed = std::nullopt);

// Writes a "-symbolic" SVG where icon themes look for status icons under `dir`/icons (the hicolor folder and the
// folder itself) and answers its name and that icon folder.
Result<ThemedIcon> install_symbolic_icon(const std::filesystem::path& dir, const std::string& id, std::string_view svg);

// The image as StatusNotifierItem pixmaps carry it: ARGB32, each pixel's bytes alpha, red, green, blue.
std::vector<std::uint8_t> argb32_network_order(const plugins::TrayPixels& pixels);

}  // namespace vantu::framework::gtk
