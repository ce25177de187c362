#pragma once
// Global shortcuts: the seven kinds bound at start, rebinding one chord, and the registration error of each
// kind that the gadget's status shows.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "framework/plugins/accelerator.hpp"
#include "framework/plugins/global_shortcuts.hpp"
#include "src/app/settings.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::shortcuts {

using state::ShortcutAction;

inline constexpr ShortcutAction kActions[] = {ShortcutAction::Launcher, ShortcutAction::Capture,
                                              ShortcutAction::Selection, ShortcutAction::Voice,
                                              ShortcutAction::Palette, ShortcutAction::Clipboard,
                                              ShortcutAction::Mini};
std::string_view action_name(ShortcutAction action);

// Unregisters `previous` and registers `next` (either may be none). On failure the previous chord is put
// back and the error reads "단축키 <chord> 를 쓸 수 없어요: <reason>".
Status rebind(framework::App& app, const std::optional<std::string>& previous, const std::optional<std::string>& next);

// The registration error of each kind, process-wide (none when registered).
void record_error(ShortcutAction action, std::optional<std::string> error);
std::optional<std::string> last_error(ShortcutAction action);

// Binds every kind from a settings snapshot; the clipboard kind only while the palette's clipboard source is
// on. One failure is logged and recorded and does not stop the others.
void register_all(framework::App& app);

// Every shortcut press and release (shortcut module; stand-in).
void handle_shortcut(framework::App& app, const framework::plugins::Accelerator& chord,
                     framework::plugins::KeyState state);

}  // namespace vantu::shortcuts
