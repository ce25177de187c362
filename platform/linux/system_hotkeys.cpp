// The input-source chords from the window manager's keybindings in GSettings.
#include <gio/gio.h>

#include "platform/system_hotkeys.hpp"

namespace vantu::platform {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.wm.keybindings";
constexpr const char* kKeys[] = {"switch-input-source", "switch-input-source-backward"};

class GSettingsHotkeys final : public SystemHotkeys {
 public:
  explicit GSettingsHotkeys(std::optional<std::filesystem::path> schema_dir) : schema_dir_(std::move(schema_dir)) {}

  std::vector<std::string> input_source_chords() const override {
    std::vector<std::string> out;
    GSettingsSchema* schema = lookup();
    if (schema == nullptr) return out;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    for (const char* key : kKeys) {
      if (!g_settings_schema_has_key(schema, key)) continue;
      gchar** values = g_settings_get_strv(settings, key);
      for (gchar** v = values; v != nullptr && *v != nullptr; ++v)
        if (auto text = desktop_accelerator_text(*v)) out.push_back(std::move(*text));
      g_strfreev(values);
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return out;
  }

 private:
  // A new reference to the schema, or null when it is not installed.
  GSettingsSchema* lookup() const {
    if (!schema_dir_) {
      GSettingsSchemaSource* source = g_settings_schema_source_get_default();
      return source != nullptr ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    }
    GSettingsSchemaSource* source =
        g_settings_schema_source_new_from_directory(schema_dir_->c_str(), nullptr, FALSE, nullptr);
    if (source == nullptr) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, FALSE);
    g_settings_schema_source_unref(source);
    return schema;
  }

  std::optional<std::filesystem::path> schema_dir_;
};

}  // namespace

std::shared_ptr<SystemHotkeys> linux_system_hotkeys(std::optional<std::filesystem::path> schema_dir) {
  return std::make_shared<GSettingsHotkeys>(std::move(schema_dir));
}

}  // namespace vantu::platform
