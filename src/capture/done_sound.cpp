/*
 * Compares two successive lists of recent tasks and plays the configured sound once if at least
 * one of them went from running to not running. on_tray_feed checks the lists first, then the
 * setting, then the main window, and hands the stored value to play, which maps it to the sound
 * table's spelling before the player sees it. An unset sound, an unknown name, a missing window or
 * an absent player ends the call silently.
 */
#include "src/capture/done_sound.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "platform/sound_player.hpp"
#include "src/app/state.hpp"

namespace vantu::done_sound {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::done_sound";

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::optional<std::string_view> sound_name(std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  for (const auto& sound : platform::kThemeSounds)
    if (ascii_equal_ignoring_case(trimmed, sound.name)) return sound.name;
  return std::nullopt;
}

void play(framework::App& app, std::string_view value) {
  const auto name = sound_name(value);
  if (!name) return;
  auto player = app.try_state<platform::SoundPlayer>();
  if (!player) return;
  if (auto st = player->play(*name); !st) log::debug(kTarget, "done sound: " + st.error().text());
}

std::size_t finished_count(const std::vector<tray::RecentTask>& previous, const std::vector<tray::RecentTask>& next) {
  std::size_t count = 0;
  // A path listed twice as running before counts twice; on_tray_feed only asks whether the result
  // is zero.
  for (const auto& before : previous) {
    if (!before.running) continue;
    for (const auto& now : next) {
      if (now.path == before.path && !now.running) {
        ++count;
        break;
      }
    }
  }
  return count;
}

void on_tray_feed(framework::App& app, const std::vector<tray::RecentTask>& previous,
                  const std::vector<tray::RecentTask>& next) {
  if (finished_count(previous, next) == 0) return;
  const auto sound = state::settings_snapshot(app.state<state::AppState>()).done_sound;
  if (!sound) return;
  auto main = app.get_window("main");
  if (!main) return;
  auto state = main->state();
  // A window state that cannot be read counts as not watching.
  if (!state || !state->visible || !state->focused) return;
  play(app, *sound);
}

}  // namespace vantu::done_sound
