// Previews through the desktop's previewer (org.gnome.NautilusPreviewer, started by the bus when installed),
// else the file's default application.
#include <gio/gio.h>

#include "platform/linux/session_call.hpp"
#include "platform/quick_look.hpp"

namespace vantu::platform {

namespace {

constexpr int kCallTimeoutMs = 2000;

// Frees `error` after copying its message; `fallback` serves when GLib gave no error.
Error take_error(GError* error, const char* fallback) {
  Error e(error != nullptr ? error->message : fallback);
  if (error != nullptr) g_error_free(error);
  return e;
}

class DesktopQuickLook final : public QuickLook {
 public:
  DesktopQuickLook(std::shared_ptr<Opener> opener, std::string bus_address)
      : opener_(std::move(opener)), bus_address_(std::move(bus_address)) {}

  Status preview(const std::filesystem::path& path) override {
    GError* error = nullptr;
    gchar* raw = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (raw == nullptr) return take_error(error, "not a file path");
    const std::string uri = raw;
    g_free(raw);
    // A failure of any kind, a timeout included, leads to the opener, and its error is dropped.
    // The caller sees only the opener's result.
    if (show_file(uri)) return {};
    if (!opener_) return Error("no previewer and no opener");
    return opener_->open(uri);
  }

 private:
  // Blocks the caller for up to kCallTimeoutMs, so a previewer that hangs delays the fallback by
  // about two seconds.
  Status show_file(const std::string& uri) const {
    return call_session_bus(bus_address_, "org.gnome.NautilusPreviewer", "/org/gnome/NautilusPreviewer",
                            "org.gnome.NautilusPreviewer", "ShowFile", g_variant_new("(sib)", uri.c_str(), 0, FALSE),
                            kCallTimeoutMs);
  }

  std::shared_ptr<Opener> opener_;
  std::string bus_address_;
};

}  // namespace

std::shared_ptr<QuickLook> linux_quick_look(std::shared_ptr<Opener> opener, std::string bus_address) {
  return std::make_shared<DesktopQuickLook>(std::move(opener), std::move(bus_address));
}

}  // namespace vantu::platform
