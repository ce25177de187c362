#include "platform/system_hotkeys.hpp"

#include <array>
#include <utility>

namespace vantu::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Modifier names as GTK writes and reads them, each to the name the application's chords use.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModifiers{{
    {"control", "Control"},
    {"ctrl", "Control"},
    {"ctl", "Control"},
    {"primary", "Control"},
    {"alt", "Alt"},
    {"mod1", "Alt"},
    {"shift", "Shift"},
    {"super", "Super"},
    {"mod4", "Super"},
}};

}  // namespace

std::optional<std::string> desktop_accelerator_text(std::string_view accelerator) {
  std::string out;
  while (!accelerator.empty() && accelerator.front() == '<') {
    const auto close = accelerator.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string name = lower(accelerator.substr(1, close - 1));
    accelerator.remove_prefix(close + 1);
    std::string_view mapped;
    for (const auto& [gtk, ours] : kModifiers)
      if (gtk == name) mapped = ours;
    // Meta rides on the Super key here, as X servers usually map it.
    if (name == "meta") mapped = "Super";
    if (mapped.empty()) return std::nullopt;
    out.append(mapped).push_back('+');
  }
  if (accelerator.empty()) return std::nullopt;
  out.append(accelerator);
  return out;
}

}  // namespace vantu::platform
