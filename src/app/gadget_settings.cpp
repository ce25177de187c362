/*
 * Supplies the gadget's default settings, repairs a record that was read, and turns the records
 * into JSON and back through the tables declared in the header. Reading JSON does not repair
 * anything: a parsed record can still hold unknown or repeated modules until it goes through
 * filter_modules.
 */
#include "src/app/gadget_settings.hpp"

#include <algorithm>

namespace vantu::gadget {

GadgetSettings default_settings() {
  GadgetSettings g;
  for (std::string_view id : kModuleIds) g.modules.push_back({std::string(id), id != "disk"});
  return g;
}

GadgetSettings filter_modules(GadgetSettings settings) {
  std::vector<ModuleSetting> kept;
  kept.reserve(kModuleIds.size());
  auto has = [&kept](std::string_view id) {
    return std::any_of(kept.begin(), kept.end(), [id](const ModuleSetting& m) { return m.id == id; });
  };
  // With gpu off, gpu on and an unknown id coming in, only the first gpu survives, still off, and
  // the other six modules follow it switched on.
  for (ModuleSetting& m : settings.modules) {
    const bool known = std::find(kModuleIds.begin(), kModuleIds.end(), m.id) != kModuleIds.end();
    // The duplicate test must run before the move, which may leave m.id empty.
    if (known && !has(m.id)) kept.push_back(std::move(m));
  }
  for (std::string_view id : kModuleIds)
    if (!has(id)) kept.push_back({std::string(id), true});
  settings.modules = std::move(kept);
  // Only the upper end is limited: 12 becomes 8, 0 stays 0.
  settings.top_processes = std::min(settings.top_processes, kMaxTopProcesses);
  return settings;
}

bool module_enabled(const std::vector<ModuleSetting>& modules, std::string_view id) {
  return std::any_of(modules.begin(), modules.end(), [id](const ModuleSetting& m) { return m.id == id && m.on; });
}

Result<ModuleSetting> module_setting_from_json(json::Node node) { return kModuleSettingJson(node); }
Result<PaletteSources> palette_sources_from_json(json::Node node) { return kPaletteSourcesJson(node); }
Result<GadgetSettings> gadget_settings_from_json(json::Node node) { return kGadgetSettingsJson(node); }
Result<GadgetPatch> gadget_patch_from_json(json::Node node) { return kGadgetPatchJson(node); }

json::Value to_json(const ModuleSetting& m) { return kModuleSettingJson.write(m); }
json::Value to_json(const PaletteSources& p) { return kPaletteSourcesJson.write(p); }
json::Value to_json(const GadgetSettings& g) { return kGadgetSettingsJson.write(g); }

}  // namespace vantu::gadget
