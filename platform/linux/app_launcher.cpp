/*
 * Starts a program through GIO from its desktop entry file and turns a failure into an Error,
 * keeping no state between calls.
 */
#include <gio/gdesktopappinfo.h>

#include "platform/app_launcher.hpp"

namespace vantu::platform {

namespace {

class DesktopAppLauncher final : public AppLauncher {
 public:
  Status launch(const std::filesystem::path& desktop_entry) override {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktop_entry.c_str());
    if (info == nullptr) return Error("읽을 수 없는 앱 항목이에요");
    GError* error = nullptr;
    const gboolean started = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    if (started) return {};
    // The message text belongs to the GError, so it is read before g_error_free.
    Error e(error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return e;
  }
};

}  // namespace

std::shared_ptr<AppLauncher> desktop_app_launcher() { return std::make_shared<DesktopAppLauncher>(); }

}  // namespace vantu::platform
