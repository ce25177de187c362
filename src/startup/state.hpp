#pragma once
// The one application-wide state record, and the settings store inside it: every area reads the settings
// through a snapshot and changes them only by handing a whole record to the writer, which writes settings.json
// first and swaps the record in memory afterwards.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/console/auth_session.hpp"
#include "src/startup/http_client.hpp"
#include "src/startup/settings.hpp"

namespace vantu::state {

// Why the user is back in the set-up window.
enum class Notice { SessionExpired, ConsoleSignedOut };
inline constexpr std::array<std::pair<std::string_view, Notice>, 2> kNotices{{
    {"sessionExpired", Notice::SessionExpired},
    {"consoleSignedOut", Notice::ConsoleSignedOut},
}};
// "sessionExpired", "consoleSignedOut", or null for none.
json::Value to_json(std::optional<Notice> notice);

// What the start-up load found.
struct LoadedSettings {
  Settings settings;
  // settings.json exists but could not be read or broke a rule; the defaults stand in for it.
  bool unreadable = false;
  std::string reason = {};  // why, when unreadable
};

// Reads settings.json: a missing file gives the defaults; so does any failure (flagged). Never fails.
LoadedSettings load_settings(const std::filesystem::path& settings_path);

// Each member that can change has its own lock or is atomic; no code holds two of these locks at once.
struct AppState {
  AppState(std::filesystem::path config_dir, std::filesystem::path data_dir, http::Client http,
           LoadedSettings loaded);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Reached only through settings_snapshot / save_settings / update_settings.
  mutable std::shared_mutex settings_mu;
  Settings settings;

  const std::filesystem::path settings_path;
  const std::filesystem::path config_dir;
  const std::filesystem::path data_dir;
  const http::Client http;

  std::mutex session_mu;
  std::optional<auth::AuthSession> session;

  // The running sign-in's cancel signal; firing it (set_value) ends that sign-in as cancelled.
  std::mutex login_cancel_mu;
  std::optional<std::promise<void>> login_cancel;

  // Where a sign-in waiting for its callback through a deep link receives the URL.
  std::mutex login_callback_mu;
  std::optional<std::promise<std::string>> login_callback;

  // Serialises session refreshes; the only lock held across network waits, so it is taken only by work that
  // may block (never on the main thread).
  std::mutex refresh_lock;

  std::mutex pending_route_mu;
  std::optional<std::string> pending_route;

  std::mutex console_features_mu;
  std::vector<std::string> console_features;

  std::atomic<std::uint64_t> console_loads{0};

  std::mutex notice_mu;
  std::optional<Notice> notice;

  std::atomic<bool> restoring{true};
  std::atomic<bool> startup_console_update{false};
  std::atomic<bool> new_console_pending{false};
  std::atomic<bool> console_ready{false};
  std::atomic<bool> titlebar_inline{false};

  // Settings writer: held from the file write to the swap, so overlapping saves cannot leave the file holding
  // one record and memory another.
  std::mutex save_mu;
  // settings.json existed at start but did not read; it is copied aside before the first save replaces it.
  bool settings_unreadable = false;  // under save_mu
};

// settings.json beside it: settings.json.tmp (the writer's temporary) and settings.json.invalid (an unreadable
// file kept aside).
std::filesystem::path settings_temp_path(const std::filesystem::path& settings_path);
std::filesystem::path settings_invalid_path(const std::filesystem::path& settings_path);

// A deep copy of the current record, taken under the read lock.
Settings settings_snapshot(const AppState& state);

// Writes the whole record to settings.json (through settings.json.tmp and one rename), then swaps it in memory.
// On failure neither the file nor memory changes and the error carries the system's reason.
Result<Settings> save_settings(AppState& state, Settings settings);

// For writers that change only their own keys: snapshot, change and save as one step, so that a save by someone
// else in between is not undone. The mutator must not wait for the main thread or for another save.
Result<Settings> update_settings(AppState& state, const std::function<void(Settings&)>& mutator);

}  // namespace vantu::state
