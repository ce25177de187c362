#pragma once
// The application-wide state record: what several areas read. The settings store inside it: every area reads
// the settings through a snapshot and changes them only by handing a whole record to the writer, which writes
// settings.json first and swaps the record in memory afterwards. State that one area alone uses lives in a
// record of that area.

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
#include "src/app/http_client.hpp"
#include "src/app/settings.hpp"

namespace vantu::state {

// What the start-up load found.
struct LoadedSettings {
  Settings settings;
  // settings.json exists but could not be read or broke a rule; the defaults stand in for it.
  bool unreadable = false;
  std::string reason = {};  // why, when unreadable
  // There was no settings.json: this is the first start.
  bool first_start = false;
};

// Reads settings.json: a missing file gives the defaults; so does any failure (flagged). Never fails.
LoadedSettings load_settings(const std::filesystem::path& settings_path);

// Each member that can change has its own lock or is atomic; no code holds two of these locks at once.
struct AppState {
  AppState(std::filesystem::path config_dir, std::filesystem::path data_dir, http::Client http, LoadedSettings loaded);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Reached only through settings_snapshot / save_settings / update_settings.
  mutable std::shared_mutex settings_mu;
  Settings settings;

  const std::filesystem::path settings_path;
  const std::filesystem::path config_dir;
  const std::filesystem::path data_dir;
  const http::Client http;
  // settings.json did not exist when this process started.
  const bool first_start;

  // Whether the console page said it is ready, and the features it declared; the console writes them, the
  // palette and launcher read them before handing work to it.
  std::atomic<bool> console_ready{false};
  std::mutex console_features_mu;
  std::vector<std::string> console_features;

  // Settings writer: held from the file write to the swap, so overlapping saves cannot leave the file holding
  // one record and memory another.
  std::mutex save_mu;
  // settings.json existed at start but did not read; it is copied aside before the first save replaces it.
  bool settings_unreadable = false;  // under save_mu
  // Told of every record saved, after the swap, under save_mu: they must be quick and must not save.
  std::vector<std::function<void(const Settings&)>> settings_observers;  // under save_mu
};

// Adds an observer of saved settings.
void observe_settings(AppState& state, std::function<void(const Settings&)> observer);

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
// The same for a change that may fail: when the mutator fails nothing is saved and its error is the answer.
Result<Settings> try_update_settings(AppState& state, const std::function<Status(Settings&)>& mutator);

}  // namespace vantu::state
