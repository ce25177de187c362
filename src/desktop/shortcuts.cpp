// Holds stand-ins: the desktop area's shortcut handling will answer here.
#include "src/desktop/shortcuts.hpp"

#include <array>
#include <mutex>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"

namespace vantu::shortcuts {

namespace plugins = framework::plugins;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::shortcuts";

std::mutex g_errors_mu;
std::array<std::optional<std::string>, std::size(kActions)> g_errors;

Status chord_error(const std::string& chord, const Error& reason) {
  return Error("단축키 " + chord + " 를 쓸 수 없어요: " + reason.text());
}

}  // namespace

std::string_view action_name(ShortcutAction action) {
  switch (action) {
    case ShortcutAction::Launcher: return "launcher";
    case ShortcutAction::Capture: return "capture";
    case ShortcutAction::Selection: return "selection";
    case ShortcutAction::Voice: return "voice";
    case ShortcutAction::Palette: return "palette";
    case ShortcutAction::Clipboard: return "clipboard";
    case ShortcutAction::Mini: return "mini";
  }
  return "";
}

Status rebind(framework::App& app, const std::optional<std::string>& previous, const std::optional<std::string>& next) {
  if (!previous && !next) return {};
  auto* plugin = app.plugin<plugins::GlobalShortcutPlugin>();
  if (!next) {
    if (plugin) (void)plugin->unregister_shortcut(*previous);
    return {};
  }
  if (!plugin) return chord_error(*next, Error("global shortcuts are not available"));
  if (previous) (void)plugin->unregister_shortcut(*previous);
  if (auto st = plugin->register_shortcut(*next); !st) {
    if (previous) (void)plugin->register_shortcut(*previous);
    return chord_error(*next, st.error());
  }
  return {};
}

void record_error(ShortcutAction action, std::optional<std::string> error) {
  std::lock_guard lock(g_errors_mu);
  g_errors[static_cast<std::size_t>(action)] = std::move(error);
}

std::optional<std::string> last_error(ShortcutAction action) {
  std::lock_guard lock(g_errors_mu);
  return g_errors[static_cast<std::size_t>(action)];
}

void register_all(framework::App& app) {
  auto settings = state::settings_snapshot(app.state<state::AppState>());
  for (ShortcutAction action : kActions) {
    std::optional<std::string> accelerator = state::shortcut_for(action, settings);
    if (action == ShortcutAction::Clipboard && !settings.gadget.palette.clipboard) accelerator.reset();
    if (auto st = rebind(app, std::nullopt, accelerator); !st) {
      log::warn(kTarget, "shortcut unavailable: " + st.error().text(), {{"action", action_name(action)}});
      record_error(action, st.error().text());
    } else {
      record_error(action, std::nullopt);
    }
  }
}

void handle_shortcut(framework::App&, const plugins::Accelerator& chord, plugins::KeyState state) {
  log::debug(kTarget, "shortcut stand-in",
             {{"chord", chord.text()}, {"pressed", state == plugins::KeyState::Pressed}});
}

}  // namespace vantu::shortcuts
