#include "src/app/gadget_settings.hpp"

namespace vantu::gadget {

GadgetSettings default_settings() {
  GadgetSettings g;
  for (std::string_view id : {"cpu", "memory", "gpu", "network", "disk", "battery", "system"})
    g.modules.push_back({std::string(id), id != "disk"});
  return g;
}

Result<ModuleSetting> module_setting_from_json(json::Node node) { return kModuleSettingJson(node); }
Result<PaletteSources> palette_sources_from_json(json::Node node) { return kPaletteSourcesJson(node); }
Result<GadgetSettings> gadget_settings_from_json(json::Node node) { return kGadgetSettingsJson(node); }

json::Value to_json(const ModuleSetting& m) { return kModuleSettingJson.write(m); }
json::Value to_json(const PaletteSources& p) { return kPaletteSourcesJson.write(p); }
json::Value to_json(const GadgetSettings& g) { return kGadgetSettingsJson.write(g); }

}  // namespace vantu::gadget
