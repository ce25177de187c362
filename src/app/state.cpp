#include "src/app/state.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/log.hpp"

namespace vantu::state {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "vantu_desktop::state";
}  // namespace

LoadedSettings load_settings(const fs::path& settings_path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(settings_path, ec))) return {default_settings(), false, {}, true};
  auto bytes = atomic_file::read(settings_path);
  if (!bytes) return {default_settings(), true, bytes.error().text()};
  auto settings = read_settings(*bytes);
  if (!settings) return {default_settings(), true, settings.error().text()};
  return {std::move(*settings), false, {}};
}

AppState::AppState(fs::path config, fs::path data, http::Client client, LoadedSettings loaded)
    : settings(std::move(loaded.settings)),
      settings_path(config / "settings.json"),
      config_dir(std::move(config)),
      data_dir(std::move(data)),
      http(std::move(client)),
      first_start(loaded.first_start),
      settings_unreadable(loaded.unreadable) {}

fs::path settings_temp_path(const fs::path& settings_path) {
  fs::path p = settings_path;
  return p.replace_extension("json.tmp");
}

fs::path settings_invalid_path(const fs::path& settings_path) {
  fs::path p = settings_path;
  return p.replace_extension("json.invalid");
}

Settings settings_snapshot(const AppState& state) {
  std::shared_lock lock(state.settings_mu);
  return state.settings;
}

namespace {

// The unreadable file is the user's only copy of their settings: keep it before it is replaced. A copy needs
// to read it; when that cannot be done (no read permission, a folder, a dangling link), it is moved aside by
// rename instead, which needs neither. The latest unreadable file replaces one kept earlier.
Status keep_unreadable_file(AppState& state) {
  if (!state.settings_unreadable) return {};
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(state.settings_path, ec))) {
    state.settings_unreadable = false;
    return {};
  }
  const fs::path aside = settings_invalid_path(state.settings_path);
  auto bytes = atomic_file::read(state.settings_path);
  Status kept = bytes ? atomic_file::write(aside, *bytes) : Status(bytes.error());
  if (kept) {
    log::warn(kTarget, "unreadable settings file kept aside before saving", {{"path", aside.string()}});
  } else {
    fs::rename(state.settings_path, aside, ec);
    // Probed with an error code of its own: the rename's failure must survive the probe.
    std::error_code probe;
    if (ec && fs::exists(fs::symlink_status(aside, probe))) {
      // rename puts neither a folder over a file nor anything over a folder.
      fs::remove_all(aside, ec);
      fs::rename(state.settings_path, aside, ec);
    }
    if (ec) {
      return Error("cannot save the settings: " + state.settings_path.string() +
                       " cannot be read and cannot be moved aside; make it readable or remove it",
                   Error(kept.error().text(), Error(ec.message())));
    }
    log::warn(kTarget, "unreadable settings file moved aside before saving",
              {{"path", aside.string()}, {"reason", kept.error().text()}});
  }
  state.settings_unreadable = false;
  return {};
}

// Under save_mu.
Result<Settings> save_locked(AppState& state, Settings settings) {
  if (auto s = keep_unreadable_file(state); !s) return s.error();
  const std::string text = settings_file_text(settings);
  atomic_file::Options options;
  options.temp_name = settings_temp_path(state.settings_path).filename().string();
  if (auto s = atomic_file::write(state.settings_path, text, options); !s) return s.error();
  Settings copy = settings;
  {
    std::unique_lock lock(state.settings_mu);
    std::swap(state.settings, copy);
  }
  for (const auto& observer : state.settings_observers) observer(settings);
  return settings;  // `copy` (the old record) is released outside the lock
}

}  // namespace

Result<Settings> save_settings(AppState& state, Settings settings) {
  std::lock_guard lock(state.save_mu);
  return save_locked(state, std::move(settings));
}

Result<Settings> update_settings(AppState& state, const std::function<void(Settings&)>& mutator) {
  return try_update_settings(state, [&mutator](Settings& settings) -> Status {
    mutator(settings);
    return {};
  });
}

Result<Settings> try_update_settings(AppState& state, const std::function<Status(Settings&)>& mutator) {
  std::lock_guard lock(state.save_mu);
  Settings settings = settings_snapshot(state);
  if (auto st = mutator(settings); !st) return st.error();
  return save_locked(state, std::move(settings));
}

void observe_settings(AppState& state, std::function<void(const Settings&)> observer) {
  std::lock_guard lock(state.save_mu);
  state.settings_observers.push_back(std::move(observer));
}

}  // namespace vantu::state
