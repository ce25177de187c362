// The desktop settings from GSettings. A schema that is not installed must be looked up first: opening it
// directly would end the process.
#include "platform/desktop_settings.hpp"

#include <gio/gio.h>

namespace vantu::platform {

namespace {

// The key's value (to be unreferenced), or null when the schema or the key is not installed.
GVariant* read_value(const char* schema_id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (schema == nullptr) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!has_key) return nullptr;
  GSettings* settings = g_settings_new(schema_id);
  GVariant* value = g_settings_get_value(settings, key);
  g_object_unref(settings);
  return value;
}

std::optional<bool> read_bool(const char* schema_id, const char* key) {
  GVariant* value = read_value(schema_id, key);
  if (value == nullptr) return std::nullopt;
  std::optional<bool> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  return out;
}

}  // namespace

std::optional<std::string> desktop_string_setting(const char* schema_id, const char* key) {
  GVariant* value = read_value(schema_id, key);
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return out;
}

// The desktop's switch behind GTK's gtk-enable-animations; read from any thread, unlike GtkSettings.
bool reduce_motion() { return !read_bool("org.gnome.desktop.interface", "enable-animations").value_or(true); }

std::optional<std::string> titlebar_double_click_action() {
  return desktop_string_setting("org.gnome.desktop.wm.preferences", "action-double-click-titlebar");
}

}  // namespace vantu::platform
