#pragma once
// What the console's gadget screen reads and changes: the gadget settings with what this computer can sample, the
// palette and clipboard shortcuts with their last registration errors, the applications that also want
// Control+Space, and whether the gadget's item is actually shown; and the patch that changes them.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/app/gadget_settings.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::gadget {

struct LauncherStatus {
  bool on = false;
  std::string shortcut;              // "" when none
  std::optional<std::string> error;  // the palette chord's last registration error
};

struct ClipboardStatus {
  bool on = false;
  std::string shortcut;
  std::optional<std::string> error;  // only while on
  std::size_t items = 0;
};

struct GadgetStatus {
  GadgetSettings settings;  // normalised
  std::map<std::string, bool, std::less<>> available;
  std::optional<bool> spotlight_shortcut;
  LauncherStatus launcher;
  std::vector<std::string> ctrl_space_apps;
  bool accessibility = false;
  std::optional<bool> menu_bar_shown;
  ClipboardStatus clipboard;
};

// The development tools that take Control+Space for themselves, in the order they are listed.
inline constexpr std::array<std::string_view, 18> kCtrlSpaceApps{
    "Visual Studio Code", "Cursor",   "Xcode",          "IntelliJ IDEA",
    "IntelliJ IDEA CE",   "WebStorm", "PyCharm",        "PyCharm CE",
    "RustRover",          "DataGrip", "GoLand",         "CLion",
    "PhpStorm",           "Rider",    "Android Studio", "Zed",
    "Sublime Text",       "Eclipse"};

// Those installed: an "<name>.app" folder under `root`/Applications or under HOME's Applications, or a desktop
// entry of that Name.
std::vector<std::string> installed_ctrl_space_apps(const std::filesystem::path& root,
                                                   const std::optional<std::filesystem::path>& home,
                                                   const std::vector<desktop_entries::Entry>& entries);

// Where the status looks for applications ("/" here; tests give a folder of their own).
struct StatusPaths {
  std::filesystem::path root = "/";
};

// Never fails: what cannot be read takes its fallback. Probes what this computer can sample the first time only.
GadgetStatus status(framework::App& app, const StatusPaths& paths = {});

// Compact JSON in the console's order: the six settings, available, spotlightShortcut, launcher, ctrlSpaceApps,
// accessibility, menuBarShown, clipboard; an absent error is left out, other absent values are null.
json::Value to_json(const GadgetStatus& status);

}  // namespace vantu::gadget

namespace vantu::shortcuts {

// `host_gadget_set`: the palette switch, the patch, the clipboard chord and the save as one step — on any failure
// nothing is saved and every chord is bound as before — then the item, "gadget://config" and the fresh status.
Result<gadget::GadgetStatus> apply_gadget_settings(framework::App& app, const gadget::GadgetPatch& patch);

}  // namespace vantu::shortcuts
