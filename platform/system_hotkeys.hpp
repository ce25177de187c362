#pragma once
// Chords the running desktop keeps for itself: its window manager's, shell's and media keys, its custom
// keybindings, KDE's global shortcuts, and the input methods' switch keys. A global shortcut on one of them either
// never fires or takes the desktop's own function away, so the application checks against them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::platform {

// A chord the desktop holds, as a "Modifier+...+key" text ("Alt+space"), and what holds it in the desktop's own
// words ("Activate the window menu", "KRunner: KRunner", "fcitx5 입력기 전환").
struct HeldChord {
  std::string chord;
  std::string holder;
  friend bool operator==(const HeldChord&, const HeldChord&) = default;
};

// The name the input-source switch goes by, whichever program keeps it.
inline constexpr std::string_view kInputSourceSwitch = "입력 소스 전환";

class SystemHotkeys {
 public:
  virtual ~SystemHotkeys() = default;
  // Every chord the desktop holds now, read afresh on each call; empty when nothing can be read.
  virtual std::vector<HeldChord> held_chords() const = 0;
};

// A desktop accelerator ("<Shift><Super>space", "<Primary>a") as a "Modifier+key" text ("Shift+Super+space");
// none for an empty text or a modifier this application cannot bind (Hyper, Mod3, Mod5).
std::optional<std::string> desktop_accelerator_text(std::string_view accelerator);

// fcitx5's main configuration ("config" in its folder): the chords of its trigger, enumerate and
// activate/deactivate keys.
std::vector<HeldChord> fcitx5_chords(std::string_view config_text);
// fcitx5's own default trigger keys, in force while it runs without a configuration file.
std::vector<HeldChord> fcitx5_default_chords();

// KDE's kglobalshortcutsrc: every action's current keys (not its defaults), named "Component: Action" with the
// friendly names the file keeps.
std::vector<HeldChord> kde_shortcut_file_chords(std::string_view file_text);

struct SystemHotkeysOptions {
  // Compiled GSettings schemas to read instead of the system's (searched in order); empty: the system's.
  std::vector<std::filesystem::path> schema_dirs;
  // The user's configuration folder (fcitx5/config, kglobalshortcutsrc); empty: $XDG_CONFIG_HOME or ~/.config.
  std::filesystem::path config_home;
  // Whether fcitx5 is the input method in use (its defaults count when it has no file); none: from the
  // environment (GTK_IM_MODULE, QT_IM_MODULE, XMODIFIERS).
  std::optional<bool> fcitx5_active;
  // Ask KDE's global shortcut service on the session bus (falling back to the file when it is not running).
  bool ask_kde_service = true;
};

// This desktop's tables: GNOME's keybindings (org.gnome.desktop.wm.keybindings, org.gnome.shell.keybindings,
// org.gnome.mutter.keybindings, org.gnome.mutter.wayland.keybindings, org.gnome.settings-daemon.plugins.media-keys
// and its custom keybindings, except the application's own), KDE's global shortcuts, IBus's hot keys
// (org.freedesktop.ibus.general.hotkey) and fcitx5's keys. A table whose schema or file is missing adds nothing.
std::shared_ptr<SystemHotkeys> linux_system_hotkeys(SystemHotkeysOptions options = {});

// The GSettings path under which the application keeps its own custom keybindings; entries there are not the
// desktop's.
inline constexpr std::string_view kOwnKeybindingPath = "/io/vantu/desktop/keybindings/";

}  // namespace vantu::platform
