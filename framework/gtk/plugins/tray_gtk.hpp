#pragma once
// Tray icons over libayatana-appindicator3 (StatusNotifierItem). With no tray host on the desktop the icon
// still exists and takes every change; it is only unseen. Main thread only.

#include <filesystem>
#include <map>
#include <memory>

#include "framework/gtk/plugins/menu_gtk.hpp"
#include "framework/plugins/tray.hpp"

namespace vantu::framework::gtk {

class GtkTrays final : public plugins::Trays {
 public:
  // icon_dir: where embedded icon images are written for the indicator to load (it takes file names only).
  GtkTrays(MenuHandler handler, std::filesystem::path icon_dir, std::function<void(PredefinedItem)> on_predefined = {});
  ~GtkTrays() override;

  Result<std::shared_ptr<plugins::TrayIcon>> create(plugins::TrayOptions options) override;
  std::shared_ptr<plugins::TrayIcon> get(std::string_view id) const override;

  class Icon;

 private:
  MenuHandler handler_;
  std::filesystem::path icon_dir_;
  std::function<void(PredefinedItem)> on_predefined_;
  std::map<std::string, std::shared_ptr<Icon>, std::less<>> icons_;
};

}  // namespace vantu::framework::gtk
