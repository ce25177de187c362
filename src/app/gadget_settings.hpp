#pragma once
// The gadget's part of the user settings (the "gadget" object of settings.json): the menu-bar item, its title,
// the metric modules in order, the number of top processes, the command palette's sources and the palette chord
// kept aside while the palette shortcut is off.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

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

// The seven modules in table order, all on but "disk"; five top processes; every palette source on.
GadgetSettings default_settings();

// Readers: every key optional, left-out keys take their defaults one by one; unknown keys skipped.
Result<ModuleSetting> module_setting_from_json(json::Node node);
Result<PaletteSources> palette_sources_from_json(json::Node node);
Result<GadgetSettings> gadget_settings_from_json(json::Node node);

json::Value to_json(const ModuleSetting& m);
json::Value to_json(const PaletteSources& p);
json::Value to_json(const GadgetSettings& g);

}  // namespace vantu::gadget
