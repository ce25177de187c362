#pragma once
// Tray icons over libayatana-appindicator3 (StatusNotifierItem); an icon that reports its own clicks is a status
// item of our own (status_item.hpp). With no tray host on the desktop the icon still exists and takes every change;
// it is only unseen. Main thread only.

#include <filesystem>
#include <map>
#include <memory>

#include "framework/gtk/plugins/menu_gtk.hpp"
#include "framework/gtk/plugins/status_item.hpp"
#include "framework/plugins/tray.hpp"

namespace vantu::framework::gtk {

class GtkTrays final : public plugins::Trays {
 public:
  // icon_dir: where embedded icon images are written for the indicator to load (it takes file names only).
  GtkTrays(MenuHandler handler, std::filesystem::path icon_dir, std::function<void(PredefinedItem)> on_predefined = {});
  ~GtkTrays() override;

  Result<std::shared_ptr<plugins::TrayIcon>> create(plugins::TrayOptions options) override;
  std::shared_ptr<plugins::TrayIcon> get(std::string_view id) const override;
  Status remove(std::string_view id) override;

  // The monitors that place the clicks of icons reporting their own (none: their clicks carry no frame).
  void set_monitors(MonitorList monitors) { monitors_ = std::move(monitors); }
  // Hears the host's time of each click on a tray menu item and the activation token a host lends an icon's
  // click, before the click itself is handled: the window it brings forward takes the keyboard with them.
  void set_on_activation(ActivationSink sink);

  class Icon;

 private:
  MonitorList monitors_;
  ActivationSink activation_;
  gulong menu_click_hook_ = 0;
  MenuHandler handler_;
  std::filesystem::path icon_dir_;
  std::function<void(PredefinedItem)> on_predefined_;
  std::map<std::string, std::shared_ptr<plugins::TrayIcon>, std::less<>> icons_;
};

}  // namespace vantu::framework::gtk
