#pragma once
// Chords the desktop itself keeps for its own use, as far as they matter to the application's choice of global
// shortcuts: the ones that switch the keyboard's input source.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::platform {

class SystemHotkeys {
 public:
  virtual ~SystemHotkeys() = default;
  // The chords that switch the input source, forward and backward, as "Modifier+...+key" texts ("Super+space");
  // empty when the desktop keeps none or cannot be asked.
  virtual std::vector<std::string> input_source_chords() const = 0;
};

// A desktop accelerator ("<Shift><Super>space", "<Primary>a") as a "Modifier+key" text ("Shift+Super+space");
// none for an empty text or a modifier this application cannot bind (Hyper, Mod3, Mod5).
std::optional<std::string> desktop_accelerator_text(std::string_view accelerator);

// The window manager's keybindings in GSettings (switch-input-source and switch-input-source-backward of
// org.gnome.desktop.wm.keybindings). `schema_dir` given: the compiled schemas of that folder alone, instead of the
// system's. No schema, no chords.
std::shared_ptr<SystemHotkeys> linux_system_hotkeys(std::optional<std::filesystem::path> schema_dir = std::nullopt);

}  // namespace vantu::platform
