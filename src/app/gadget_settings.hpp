#pragma once
// The gadget's part of the user settings (the "gadget" object of settings.json): the menu-bar item, its title,
// the metric modules in order, the number of top processes, the command palette's sources and the palette chord
// kept aside while the palette shortcut is off. Also the partial update the console sends for it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"

namespace vantu::gadget {

enum class GadgetTitle { Icon, Cpu, Memory, CpuMemory };
inline constexpr std::array<std::pair<std::string_view, GadgetTitle>, 4> kGadgetTitles{{
    {"icon", GadgetTitle::Icon},
    {"cpu", GadgetTitle::Cpu},
    {"memory", GadgetTitle::Memory},
    {"cpuMemory", GadgetTitle::CpuMemory},
}};

// One metric module of the gadget page; both keys are required in JSON.
struct ModuleSetting {
  std::string id;
  bool on = false;
  friend bool operator==(const ModuleSetting&, const ModuleSetting&) = default;
};

// The command palette's result sources; a switch left out of a JSON object counts as on.
struct PaletteSources {
  bool apps = true;
  bool files = true;
  bool settings = true;
  bool calculator = true;
  bool web = true;
  bool clipboard = true;  // also gates the clipboard watcher and the clipboard shortcut
  friend bool operator==(const PaletteSources&, const PaletteSources&) = default;
};

struct GadgetSettings {
  bool menu_bar = false;
  GadgetTitle title = GadgetTitle::Icon;
  std::vector<ModuleSetting> modules;
  std::uint8_t top_processes = 5;
  PaletteSources palette;
  std::optional<std::string> palette_saved_shortcut;
  friend bool operator==(const GadgetSettings&, const GadgetSettings&) = default;
};

// The seven metric modules in table order: the default order, and the order missing ones are appended in.
inline constexpr std::array<std::string_view, 7> kModuleIds{"cpu",  "memory",  "gpu",   "network",
                                                            "disk", "battery", "system"};
inline constexpr std::uint8_t kMaxTopProcesses = 8;

// The seven modules in table order, all on but "disk"; five top processes; every palette source on.
GadgetSettings default_settings();

// The record as its users read it: unknown and repeated module ids dropped (the first one wins, order kept),
// each missing module appended switched on, at most eight top processes.
GadgetSettings filter_modules(GadgetSettings settings);

// True when the list has the module switched on.
bool module_enabled(const std::vector<ModuleSetting>& modules, std::string_view id);

// A partial update from the console: a member left out or null leaves the setting as it is; `palette` replaces
// all six switches; `launcher` switches the palette shortcut on or off.
struct GadgetPatch {
  std::optional<bool> menu_bar;
  std::optional<GadgetTitle> title;
  std::optional<std::vector<ModuleSetting>> modules;
  std::optional<std::uint8_t> top_processes;
  std::optional<PaletteSources> palette;
  std::optional<bool> launcher;
  friend bool operator==(const GadgetPatch&, const GadgetPatch&) = default;
};

// The JSON forms, one table each (the settings record nests them). A key left out takes its default, one by one;
// the two keys of a module are required.
inline constexpr auto kModuleSettingJson =
    json::record<ModuleSetting>("struct ModuleSetting", json::required("id", &ModuleSetting::id, json::text),
                                json::required("on", &ModuleSetting::on, json::boolean));

inline constexpr auto kPaletteSourcesJson =
    json::record<PaletteSources>("struct PaletteSources", json::field("apps", &PaletteSources::apps, json::boolean),
                                 json::field("files", &PaletteSources::files, json::boolean),
                                 json::field("settings", &PaletteSources::settings, json::boolean),
                                 json::field("calculator", &PaletteSources::calculator, json::boolean),
                                 json::field("web", &PaletteSources::web, json::boolean),
                                 json::field("clipboard", &PaletteSources::clipboard, json::boolean));

inline constexpr auto kGadgetSettingsJson = json::record<GadgetSettings>(
    "struct GadgetSettings", default_settings, json::field("menuBar", &GadgetSettings::menu_bar, json::boolean),
    json::field("title", &GadgetSettings::title, json::enumeration(kGadgetTitles)),
    json::field("modules", &GadgetSettings::modules, json::array_of(kModuleSettingJson)),
    json::field("topProcesses", &GadgetSettings::top_processes, json::integer<std::uint8_t>),
    json::field("palette", &GadgetSettings::palette, kPaletteSourcesJson),
    json::field("paletteSavedShortcut", &GadgetSettings::palette_saved_shortcut, json::nullable(json::text)));

inline constexpr auto kGadgetPatchJson =
    json::record<GadgetPatch>("struct GadgetPatch", json::optional("menuBar", &GadgetPatch::menu_bar, json::boolean),
                              json::optional("title", &GadgetPatch::title, json::enumeration(kGadgetTitles)),
                              json::optional("modules", &GadgetPatch::modules, json::array_of(kModuleSettingJson)),
                              json::optional("topProcesses", &GadgetPatch::top_processes, json::integer<std::uint8_t>),
                              json::optional("palette", &GadgetPatch::palette, kPaletteSourcesJson),
                              json::optional("launcher", &GadgetPatch::launcher, json::boolean));

// Readers: unknown keys skipped.
Result<ModuleSetting> module_setting_from_json(json::Node node);
Result<PaletteSources> palette_sources_from_json(json::Node node);
Result<GadgetSettings> gadget_settings_from_json(json::Node node);
Result<GadgetPatch> gadget_patch_from_json(json::Node node);

json::Value to_json(const ModuleSetting& m);
json::Value to_json(const PaletteSources& p);
json::Value to_json(const GadgetSettings& g);

}  // namespace vantu::gadget
