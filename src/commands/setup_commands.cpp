// The set-up window's commands.
#include "src/commands/handlers.hpp"
#include "src/config/app_config.hpp"
#include "src/console/auth.hpp"
#include "src/console/console.hpp"
#include "src/console/windows.hpp"
#include "src/startup/state.hpp"

namespace vantu::commands {

// Lets call.arg read a state::Settings. It must stand before settings_save, the first use, or the
// primary template would be instantiated instead.
template <>
struct ArgValue<state::Settings> {
  static Result<state::Settings> read(const Json& v) { return state::settings_from_value(v); }
};

namespace {

// Callers keep the result in a local, so its shared_ptr holds the state alive while they use a
// plain reference to it.
Result<std::shared_ptr<state::AppState>> app_state_of(Call& call) { return call.state<state::AppState>("state"); }

}  // namespace

Result<Json> app_state(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  state::AppState& s = **state;

  // One snapshot serves both the identity lookup and the reply, so user and environment agree even
  // if settings change meanwhile.
  const state::Settings settings = state::settings_snapshot(s);
  auto user = auth::session_identity(s, settings.environment.name);
  const bool restoring = s.restoring.load();
  std::optional<state::Notice> notice;
  {
    // Copied under the lock and turned into JSON after it, which keeps the lock short.
    std::lock_guard lock(s.notice_mu);
    notice = s.notice;
  }

  Json out = Json::object();
  out["user"] = user ? auth::to_json(*user) : Json(nullptr);
  out["restoring"] = restoring;
  out["notice"] = state::to_json(notice);
  out["onboardingCompleted"] = settings.onboarding_completed;
  out["environment"] = settings.environment.name;
  out["platform"] = config::kPlatform;
  out["version"] = config::kVersionText;
  return out;
}

Result<Json> settings_get(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  return state::to_json(state::settings_snapshot(**state));
}

Result<Json> settings_save(Call& call) {
  auto settings = call.arg<state::Settings>("settings");
  if (!settings) return settings.error();
  auto state = app_state_of(call);
  if (!state) return state.error();

  state::AppState& s = **state;
  // Compared before saving: afterwards the snapshot would hold the new environment and the
  // argument would be moved from.
  const bool environment_changed = !(state::settings_snapshot(s).environment == settings->environment);
  auto saved = state::save_settings(s, std::move(*settings));
  if (!saved) return Error(saved.error().text());
  // Only once the new record is in force: a failed write leaves the old environment, and its session, in place.
  if (environment_changed) auth::clear_session(s);
  return state::to_json(*saved);
}

Result<Json> auth_login(Call& call) {
  return not_available(call);
}

Result<Json> auth_cancel_login(Call& call) {
  return not_available(call);
}

Result<Json> console_status(Call& call) {
  return not_available(call);
}

Result<Json> console_check_update(Call& call) {
  return not_available(call);
}

Result<Json> console_install_update(Call& call) {
  return not_available(call);
}

Result<Json> setup_complete(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  state::AppState& s = **state;

  // Both conditions are checked before anything is written, so a refusal leaves
  // onboarding_completed as it was.
  if (!auth::session_identity(s, state::settings_snapshot(s).environment.name)) return Error("먼저 로그인해 주세요");
  if (!console::is_available(s)) return Error("콘솔을 먼저 받아 주세요");

  // Stored before the window is built, so a failed build returns its error with the flag already
  // saved.
  auto saved = state::update_settings(s, [](state::Settings& settings) { settings.onboarding_completed = true; });
  if (!saved) return Error(saved.error().text());
  {
    // The lock ends before the wait on the main thread; holding it there could deadlock with
    // main-thread code that wants it.
    std::lock_guard lock(s.notice_mu);
    s.notice.reset();
  }

  framework::App& app = *call.app();
  Status built;
  // This command runs as a runtime task, so the window is built over on the main thread. The call
  // waits for the lambda, which makes capturing built by reference valid.
  app.run_on_main_sync([&] {
    auto window = windows::build_main_window(app);
    if (!window) built = window.error();
  });
  if (!built) return Error(built.error().text());
  return Json(nullptr);
}

}  // namespace vantu::commands
