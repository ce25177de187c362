// The desktop settings from GSettings. A schema that is not installed must be looked up first: opening it
// directly would end the process.
#include "platform/desktop_settings.hpp"

#include <gio/gio.h>

namespace vantu::platform {

namespace {

std::optional<std::string> read_string(const char* schema_id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (schema == nullptr) return std::nullopt;
  const bool has_key = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!has_key) return std::nullopt;
  GSettings* settings = g_settings_new(schema_id);
  GVariant* value = g_settings_get_value(settings, key);
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_object_unref(settings);
  return out;
}

}  // namespace

std::optional<std::string> titlebar_double_click_action() {
  return read_string("org.gnome.desktop.wm.preferences", "action-double-click-titlebar");
}

}  // namespace vantu::platform
