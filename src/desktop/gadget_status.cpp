/*
 * Gathers a snapshot of the gadget's settings and surroundings, turns it into JSON, and applies
 * patches to those settings. One snapshot works from a single copy of the settings, so the
 * shortcuts and switches in it agree with each other, while the probe results come from a cache
 * kept in the Gadget state under its own mutex. A patch runs inside one settings update with an
 * undo log beside it; after the save the menu bar item is refreshed, the gadget window is told,
 * and a fresh snapshot is returned. A snapshot tolerates absent application state, but a patch
 * without it is an error.
 */
#include "src/desktop/gadget_status.hpp"

#include <cstdlib>
#include <system_error>

#include "framework/app.hpp"
#include "framework/plugins/tray.hpp"
#include "src/app/state.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/selection.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/metrics.hpp"
#include "src/desktop/shortcuts.hpp"

namespace vantu::gadget {

namespace fs = std::filesystem;

namespace {

// Only the error code decides, so a plain file of that name counts as much as a folder.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// Fills the cache on first use and answers from it afterwards. The lock is held during the probes,
// so two early callers cannot both run them. Without SystemMetrics the map stays empty, which
// leaves a later call free to probe.
std::map<std::string, bool, std::less<>> availability(framework::App& app) {
  auto gadget = app.try_state<Gadget>();
  auto system = app.try_state<platform::SystemMetrics>();
  if (!gadget) return {};
  std::lock_guard lock(gadget->available_mu);
  if (gadget->available.empty() && system) {
    auto& a = gadget->available;
    // Whether a reading came back is what counts, not its value: a CPU reading of zero ticks still
    // means available.
    a["cpu"] = metrics::cpu_ticks(*system).has_value();
    a["memory"] = metrics::memory(*system).has_value();
    a["gpu"] = metrics::gpu(*system).has_value();
    a["battery"] = metrics::battery(*system).has_value();
    a["network"] = true;
    a["disk"] = true;
    a["system"] = true;
  }
  // The copy is made before the lock is released, so callers never share the guarded map.
  return gadget->available;
}

}  // namespace

std::vector<std::string> installed_ctrl_space_apps(const fs::path& root, const std::optional<fs::path>& home,
                                                   const std::vector<desktop_entries::Entry>& entries) {
  std::vector<std::string> out;
  // Results follow the order of kCtrlSpaceApps, one at most per name. "Zed" is looked for as
  // Applications/Zed.app under the root, then under the home folder, then as an entry named
  // exactly "Zed".
  for (std::string_view name : kCtrlSpaceApps) {
    const std::string bundle = std::string(name) + ".app";
    const bool found = metadata_readable(root / "Applications" / bundle) ||
                       (home && metadata_readable(*home / "Applications" / bundle)) ||
                       std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    if (found) out.emplace_back(name);
  }
  return out;
}

GadgetStatus status(framework::App& app, const StatusPaths& paths) {
  GadgetStatus out;
  state::Settings settings;
  if (auto app_state = app.try_state<state::AppState>()) settings = state::settings_snapshot(*app_state);
  out.settings = filter_modules(settings.gadget);
  out.available = availability(app);
  // No desktop here keeps a system search shortcut of that kind.
  out.spotlight_shortcut = std::nullopt;

  const auto palette = state::shortcut_for(shortcuts::ShortcutAction::Palette, settings);
  // No chord becomes "", which also means the launcher is off; its error and the list of competing
  // applications then stay empty.
  out.launcher.shortcut = palette.value_or("");
  out.launcher.on = !out.launcher.shortcut.empty();
  if (out.launcher.on) {
    out.launcher.error = shortcuts::last_error(shortcuts::ShortcutAction::Palette);
    if (shortcuts::same_accelerator(out.launcher.shortcut, "Control+Space")) {
      std::optional<fs::path> home;
      // An empty HOME counts as none; otherwise the search would use "Applications" relative to
      // the working directory.
      if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') home = fs::path(h);
      out.ctrl_space_apps = installed_ctrl_space_apps(paths.root, home, *desktop_entries::shared());
    }
  }

  out.accessibility = selection::ax_trusted(app, false);

  if (auto trays = app.try_state<framework::plugins::Trays>()) {
    std::shared_ptr<framework::plugins::TrayIcon> icon;
    // The lambda writes to a local variable by reference, which works because the call waits for
    // the main thread.
    app.run_on_main_sync([&] { icon = trays->get(kItemId); });
    if (icon) out.menu_bar_shown = icon->shown();
  }

  out.clipboard.on = settings.gadget.palette.clipboard;
  out.clipboard.shortcut = state::shortcut_for(shortcuts::ShortcutAction::Clipboard, settings).value_or("");
  if (out.clipboard.on) out.clipboard.error = shortcuts::last_error(shortcuts::ShortcutAction::Clipboard);
  if (auto history = app.try_state<clipboard::ClipboardHistory>())
    out.clipboard.items = clipboard::clip_count(*history);
  return out;
}

json::Value to_json(const GadgetStatus& s) {
  json::Value out = to_json(s.settings);
  json::Value available = json::Value::object();
  for (const auto& [id, on] : s.available) available[id] = on;
  out["available"] = std::move(available);
  out["spotlightShortcut"] = s.spotlight_shortcut ? json::Value(*s.spotlight_shortcut) : json::Value(nullptr);
  json::Value launcher = json::Value::object();
  launcher["on"] = s.launcher.on;
  launcher["shortcut"] = s.launcher.shortcut;
  if (s.launcher.error) launcher["error"] = *s.launcher.error;
  out["launcher"] = std::move(launcher);
  out["ctrlSpaceApps"] = s.ctrl_space_apps;
  out["accessibility"] = s.accessibility;
  out["menuBarShown"] = s.menu_bar_shown ? json::Value(*s.menu_bar_shown) : json::Value(nullptr);
  json::Value clipboard = json::Value::object();
  clipboard["on"] = s.clipboard.on;
  clipboard["shortcut"] = s.clipboard.shortcut;
  if (s.clipboard.error) clipboard["error"] = *s.clipboard.error;
  clipboard["items"] = s.clipboard.items;
  out["clipboard"] = std::move(clipboard);
  return out;
}

}  // namespace vantu::gadget

namespace vantu::shortcuts {

Result<gadget::GadgetStatus> apply_gadget_settings(framework::App& app, const gadget::GadgetPatch& patch) {
  auto app_state = app.try_state<state::AppState>();
  if (!app_state) return Error("no application state");
  UndoLog undo;
  auto saved = state::try_update_settings(*app_state, [&](state::Settings& s) -> Status {
    if (patch.launcher)
      if (auto st = apply_palette_switch(app, s, *patch.launcher, undo); !st) return st;
    // Taken after the palette switch, so the clipboard binding compares against settings that
    // already include it.
    const state::Settings before = s;
    if (patch.title) s.gadget.title = *patch.title;
    if (patch.menu_bar) s.gadget.menu_bar = *patch.menu_bar;
    if (patch.modules) s.gadget.modules = *patch.modules;
    if (patch.top_processes) s.gadget.top_processes = *patch.top_processes;
    if (patch.palette) s.gadget.palette = *patch.palette;
    // Filtering comes after the patch so that the modules it brings are filtered too.
    s.gadget = gadget::filter_modules(std::move(s.gadget));
    apply_clipboard_binding(app, before, s, undo);
    return {};
  });
  if (!saved) {
    // Chords changed above must agree with the settings that stay.
    undo.undo(app);
    return saved.error();
  }
  gadget::update_menu_bar_item(app);
  if (auto window = app.get_window("gadget")) (void)window->emit("gadget://config", json::Value());
  return gadget::status(app);
}

}  // namespace vantu::shortcuts
