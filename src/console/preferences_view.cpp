/*
 * Builds the preferences record of a reply from one settings snapshot, so its stored values belong
 * to the same moment. Two values are worked out on the spot: the download folder, derived from
 * that snapshot, and the launch-at-login state, asked of the autostart plugin.
 */
#include "src/console/preferences_view.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/capture/downloads.hpp"
#include "src/app/state.hpp"

namespace vantu::bridge {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::bridge";

// An empty result means the state is unknown, which is not the same as false; a missing plugin and
// a failed query both end here, each with its own warning.
std::optional<bool> launch_at_login(framework::App& app) {
  auto* plugin = app.plugin<framework::plugins::AutostartPlugin>();
  if (plugin == nullptr) {
    log::warn(kTarget, "launch-at-login state unavailable: no launch-at-login facility");
    return std::nullopt;
  }
  auto enabled = plugin->launch_at_login().is_enabled();
  if (!enabled) {
    log::warn(kTarget, "launch-at-login state unavailable: " + enabled.error().text());
    return std::nullopt;
  }
  return *enabled;
}
}  // namespace

state::Preferences preferences_view(framework::App& app) {
  const state::Settings s = state::settings_snapshot(app.state<state::AppState>());
  // Unset and empty text both come out as "", so the record cannot tell them apart.
  const auto text = [](const std::optional<std::string>& v) { return v.value_or(""); };
  state::Preferences p;
  p.console_auto_update = s.console_auto_update;
  p.launch_at_login = launch_at_login(app);
  p.close_to_tray = s.close_to_tray;
  p.launcher_shortcut = text(s.launcher_shortcut);
  p.capture_shortcut = text(s.capture_shortcut);
  p.selection_shortcut = text(s.selection_shortcut);
  p.voice_shortcut = text(s.voice_shortcut);
  p.palette_shortcut = text(s.palette_shortcut);
  p.clipboard_shortcut = text(s.clipboard_shortcut);
  p.mini_shortcut = text(s.mini_shortcut);
  p.download_dir = downloads::download_dir(s).string();
  p.download_ask = s.download_ask;
  p.download_tag = text(s.download_tag);
  p.done_sound = text(s.done_sound);
  p.local_write_touch_id = s.local_write_touch_id;
  p.confirm_new_hosts = s.confirm_new_hosts;
  p.meeting_briefing = s.meeting_briefing;
  p.watch_downloads = s.watch_downloads;
  // An unset threshold and a stored 0 look the same in the record.
  p.credit_alert_below = s.credit_alert_below.value_or(0.0);
  p.work_island = s.work_island;
  p.follow_accent = s.follow_accent;
  p.spotlight_index = s.spotlight_index;
  return p;
}

}  // namespace vantu::bridge
