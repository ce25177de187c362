/*
 * Probes addresses in turn and turns the result into a cause the connection page can show. `check`
 * asks the most specific address first, so a dead development console is told apart from a dead
 * platform, and `service_down` then tells a dead platform from a lost network. `watch_task` runs
 * the same check and passes the cause to the main thread as a page address.
 */
#include "src/console/connection.hpp"

#include <array>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/config/url.hpp"
#include "src/console/console.hpp"
#include "src/console/updater.hpp"
#include "src/console/windows.hpp"

namespace vantu::connection {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::connection";

// Indexed by the enum's number, so a new cause needs its name at the same position.
constexpr std::array<std::string_view, 4> kCauseNames = {"offline", "server", "console", "missing"};

// "server" when the identity server answers, "offline" when it does not either.
OfflineCause service_down(const http::Client& client, const state::Settings& settings) {
  return probe(client, settings.environment.keycloak_url) ? OfflineCause::Server : OfflineCause::Offline;
}

}  // namespace

std::string_view cause_name(OfflineCause cause) { return kCauseNames[static_cast<std::size_t>(cause)]; }

bool probe(const http::Client& client, const std::string& url) {
  if (!config::parse_absolute(url)) return false;
  // A redirect already proves that the server answers.
  return client.send(http::Request{.url = url, .timeout = kProbeTimeout, .redirects = http::Redirects::None}).ok();
}

std::optional<OfflineCause> check(const state::AppState& state) {
  const state::Settings settings = state::settings_snapshot(state);
  const http::Client& client = state.http;
  if (auto dev = console::dev_console_url(settings)) {
    if (probe(client, *dev)) return std::nullopt;
    if (probe(client, settings.environment.platform_url)) return OfflineCause::Console;
    return service_down(client, settings);
  }
  // An installed bundle settles the matter without a request, so the console also counts as
  // loadable with no network.
  if (updater::installed_bundle_dir(state.data_dir)) return std::nullopt;
  if (!probe(client, settings.environment.platform_url)) return service_down(client, settings);
  auto check = updater::check_console_update(state);
  // A failed update check is carried over as the install's error, so both failures share one log
  // line and end as `Missing`.
  auto installed =
      check ? updater::install_console_bundle(state, check->latest) : Result<updater::Installed>(check.error());
  if (!installed) {
    log::warn(kTarget, "console install failed: " + installed.error().text());
    return OfflineCause::Missing;
  }
  log::info(kTarget, "console installed after reconnect", {{"version", installed->version}});
  return std::nullopt;
}

void watch_task(framework::App& app) {
  auto cause = check(app.state<state::AppState>());
  if (!cause) return;
  log::warn(kTarget, "console unreachable — showing connection page", {{"cause", cause_name(*cause)}});
  auto url = console::offline_url(*cause);
  // The window is looked up when the task runs on the main thread; if it is gone by then, nothing
  // happens.
  app.run_on_main([&app, url = std::move(url)] {
    if (auto main = app.get_window(windows::kMainLabel)) (void)main->navigate(url);
  });
}

}  // namespace vantu::connection
