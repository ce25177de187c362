#include "src/app/gadget_settings.hpp"

namespace vantu::gadget {

GadgetSettings default_settings() {
  GadgetSettings g;
  for (std::string_view id : {"cpu", "memory", "gpu", "network", "disk", "battery", "system"})
    g.modules.push_back({std::string(id), id != "disk"});
  return g;
}

Result<ModuleSetting> module_setting_from_json(json::Node node) {
  json::ObjectReader r(node, "struct ModuleSetting");
  ModuleSetting m;
  r.required("id", m.id, json::as_string).required("on", m.on, json::as_bool);
  return r.finish(std::move(m));
}

Result<PaletteSources> palette_sources_from_json(json::Node node) {
  json::ObjectReader r(node, "struct PaletteSources");
  PaletteSources p;
  r.with_default("apps", p.apps, json::as_bool)
      .with_default("files", p.files, json::as_bool)
      .with_default("settings", p.settings, json::as_bool)
      .with_default("calculator", p.calculator, json::as_bool)
      .with_default("web", p.web, json::as_bool)
      .with_default("clipboard", p.clipboard, json::as_bool);
  return r.finish(p);
}

Result<GadgetSettings> gadget_settings_from_json(json::Node node) {
  json::ObjectReader r(node, "struct GadgetSettings");
  GadgetSettings g = default_settings();
  r.with_default("menuBar", g.menu_bar, json::as_bool)
      .with_default("title", g.title, json::as_enum(kGadgetTitles))
      .with_default("modules", g.modules, json::as_array(module_setting_from_json))
      .with_default("topProcesses", g.top_processes, json::as_int<std::uint8_t>)
      .with_default("palette", g.palette, palette_sources_from_json)
      .with_default("paletteSavedShortcut", g.palette_saved_shortcut, json::as_optional(json::as_string));
  return r.finish(std::move(g));
}

json::Value to_json(const ModuleSetting& m) {
  json::Value v = json::Value::object();
  v["id"] = m.id;
  v["on"] = m.on;
  return v;
}

json::Value to_json(const PaletteSources& p) {
  json::Value v = json::Value::object();
  v["apps"] = p.apps;
  v["files"] = p.files;
  v["settings"] = p.settings;
  v["calculator"] = p.calculator;
  v["web"] = p.web;
  v["clipboard"] = p.clipboard;
  return v;
}

json::Value to_json(const GadgetSettings& g) {
  json::Value v = json::Value::object();
  v["menuBar"] = g.menu_bar;
  v["title"] = std::string(json::enum_name(kGadgetTitles, g.title));
  json::Value modules = json::Value::array();
  for (const auto& m : g.modules) modules.push_back(to_json(m));
  v["modules"] = std::move(modules);
  v["topProcesses"] = g.top_processes;
  v["palette"] = to_json(g.palette);
  v["paletteSavedShortcut"] = json::or_null(g.palette_saved_shortcut);
  return v;
}

}  // namespace vantu::gadget
