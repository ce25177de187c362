// Desktop entries read with GIO: the localised Name, the desktop's rule for what application lists show
// (NoDisplay, Hidden, OnlyShowIn and NotShowIn, TryExec).
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/desktop_apps.hpp"

namespace vantu::platform {

namespace {

class GioDesktopApps final : public DesktopApps {
 public:
  std::optional<std::string> shown_name(const std::filesystem::path& entry) override {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (info == nullptr) return std::nullopt;
    std::optional<std::string> name;
    if (g_app_info_should_show(G_APP_INFO(info))) {
      const char* shown = g_app_info_get_name(G_APP_INFO(info));
      if (shown != nullptr) name = shown;
    }
    g_object_unref(info);
    return name;
  }
};

}  // namespace

std::shared_ptr<DesktopApps> gio_desktop_apps() { return std::make_shared<GioDesktopApps>(); }

}  // namespace vantu::platform
