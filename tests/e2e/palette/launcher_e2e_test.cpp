// The quick launcher of the assembled application on a private display: the launcher chord, grabbed from the X
// server, shows it centred on the pointer's monitor a quarter down; typed text and Enter reach the test console in
// `main` as a "launch-task" action, through the loopback dev service. A screenshot of the launcher lands in the
// screenshots folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "framework/plugins/plugins.hpp"
#include "src/app/state.hpp"
#include "src/capture/files.hpp"
#include "src/palette/launcher.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"
#include "tools/devservice/bundle.hpp"
#include "tools/devservice/dev_service.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// What the launcher's page shows.
std::string launcher_probe(int seq) {
  // Reports nothing until both the API object and the input exist, so an attempt made before the
  // page has loaded goes unanswered instead of throwing. The sequence number passed in goes back
  // with the report.
  return R"JS((() => {
  const api = window.__VANTU__;
  const input = document.getElementById('input');
  if (!api || !input) return;
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    value: input.value,
    focused: document.activeElement === input,
    hint: document.getElementById('hint').textContent,
    height: window.innerHeight,
    rows: [...document.querySelectorAll('#list .row .title')].map((e) => e.textContent),
  });
})();)JS";
}

TEST(LauncherE2E, TheShortcutShowsItAtItsPlaceAndTypedTextReachesTheConsole) {
  AssembledGtkApp e2e("vantu_desktop=debug");
  auto service = devservice::DevService::start({});
  ASSERT_TRUE(service) << service.error().text();
  fs::create_directories(e2e.config_dir());
  // Settings, console bundle and refresh token are all laid down before build() assembles the
  // application. The environment's name matters beyond this object: "dev" is also the ending of
  // the credential key "refresh-token:dev" set below.
  Json settings = {{"onboardingCompleted", true},
                   {"consoleManifestUrl", (*service)->manifest_url()},
                   {"environment",
                    {{"name", "dev"},
                     {"platformUrl", (*service)->service_url()},
                     {"keycloakUrl", (*service)->identity_url()},
                     {"keycloakRealm", devservice::kRealm},
                     {"keycloakClientId", devservice::kClientId}}}};
  std::ofstream(e2e.config_dir() / "settings.json") << settings.dump(2);
  const fs::path console = e2e.data_dir() / "console";
  // The version folder written here and the "dir" in current.json have to agree: both are 1.0.0.
  ASSERT_TRUE(devservice::write_console(console / "versions" / "1.0.0", "1.0.0").ok());
  std::ofstream(console / "current.json")
      << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
  auto token = (*service)->issue_refresh_token("u1");
  ASSERT_TRUE(token) << token.error().text();
  ASSERT_TRUE(e2e.credentials->set("io.vantu.desktop", "refresh-token:dev", *token).ok());

  e2e.x11_shortcuts = true;
  e2e.also_reporting = {"launcher"};
  // A C locale: the launcher reads Korean, as the native texts do.
  ScopedEnv env{"LC_ALL"};
  ScopedEnv::set("LC_ALL", "C.UTF-8");
  ASSERT_NO_FATAL_FAILURE(e2e.build("main", "vantu://localhost/"));

  // The steps run in a lambda that returns an int, where gtest's ASSERT macros cannot be used.
  // Each step that the rest depends on returns its own code instead, so the number names the step
  // that failed; the codes do not follow the order of the steps.
  const int code = e2e.run([&]() -> int {
    auto ready = e2e.await("main", "the console ready", &AssembledGtkApp::console_probe, [&](const Json& r) {
      // Both sides must agree: the page reports itself ready, and the application's own flag is
      // set.
      return r.value("ready", 0) == 1 && e2e.app->state<state::AppState>().console_ready.load();
    });
    if (!ready) return 1;
    auto* shortcuts = e2e.app->plugin<framework::plugins::GlobalShortcutPlugin>();
    // A chord sent before the grab is registered would bring up nothing, so the registration is
    // awaited first.
    if (shortcuts == nullptr || !eventually([&] { return shortcuts->is_registered("Alt+Space"); }, 20s)) return 2;
    // The launcher's page loads once the first window has painted, and asks how voice is heard as it starts.
    if (!eventually([&] { return e2e.log().find("launcher speech recognition") != std::string::npos; }, 30s)) return 3;

    // The pointer has to be in place before the chord, since the launcher goes to the pointer's
    // monitor; --sync makes xdotool wait until the move has happened.
    xdotool({"mousemove", "--sync", "200", "300"});
    xdotool({"key", "alt+space"});
    auto launcher = e2e.app->get_window(launcher::kLabel);
    if (!launcher || !eventually([&] { return launcher->is_visible().value_or(false); }, 10s)) return 4;
    std::optional<framework::Monitor> monitor;
    e2e.app->run_on_main_sync([&] { monitor = e2e.app->primary_monitor(); });
    if (!monitor) return 5;
    // The expected place comes from the launcher's own function, so the check compares the window
    // with that calculation and not with fixed numbers. The casts drop fractions: a place of 640.5
    // is compared as 640.
    const auto place = launcher::place_on(*monitor);
    EXPECT_TRUE(eventually(
        [&] {
          auto at = launcher->outer_position();
          return at && at->x == static_cast<int>(place.x) && at->y == static_cast<int>(place.y);
        },
        5s))
        << "at " << place.x << ", " << place.y;

    // What the console published: one row for the typed text.
    search::replace_items(e2e.app->state<search::SearchIndex>(),
                          {search::Item{"conversation", "summarise the notes of Monday", std::nullopt, "/c/1",
                                        std::nullopt, std::nullopt}});
    // xdotool types into whatever holds the keyboard, so the text is sent only once the page says
    // its input has the focus.
    auto focused = e2e.await("launcher", "the input focused", launcher_probe,
                             [](const Json& r) { return r.value("focused", false); });
    if (!focused) return 6;
    xdotool({"type", "--delay", "30", "summarise the notes"});
    // One row makes the page 62 + 2 + 40 + 14 = 118 high, against 62 + 2 = 64 when it is empty, as
    // checked at the end. Waiting for text, row and height together keeps the screenshot from
    // catching a half-resized window.
    auto typed = e2e.await("launcher", "the typed text and its row", launcher_probe, [](const Json& r) {
      return r.value("value", "") == "summarise the notes" && r["rows"].size() == 1 &&
             r.value("height", 0) == 62 + 2 + 40 + 14;
    });
    if (!typed) return 7;
    EXPECT_EQ((*typed)["hint"], "↵ 시작 · esc 닫기");
    EXPECT_EQ((*typed)["rows"][0], "summarise the notes of Monday");
    if (!e2e.screenshot("launcher", "launcher-typed", VANTU_E2E_SCREENSHOT_DIR, 2000, 6)) return 8;

    xdotool({"key", "Return"});
    auto handed = e2e.await("main", "the launch-task action", &AssembledGtkApp::console_probe, [](const Json& r) {
      for (const auto& a : r["actions"])
        if (a.value("action", "") == "launch-task") return true;
      return false;
    });
    if (!handed) return 9;
    Json action;
    for (const auto& a : (*handed)["actions"])
      if (a.value("action", "") == "launch-task") action = a;
    // The whole object is compared, so an extra key would fail too. The text is what was typed,
    // not the title of the row found for it.
    EXPECT_EQ(action, Json::parse(R"({"action":"launch-task","text":"summarise the notes"})"));
    // A failed query counts as visible here, and so fails the check; while waiting for the
    // launcher to appear, it counted as hidden.
    EXPECT_FALSE(launcher->is_visible().value_or(true)) << "a submit hides the launcher";
    // A file handed over is read by the console once, by its token, as bytes.
    const fs::path note = e2e.tmp / "note.txt";
    std::ofstream(note) << "안녕 bytes";
    const auto handed_files = files::register_paths(e2e.app->state<files::DroppedFiles>(), {note.string()});
    if (handed_files.size() != 1) return 12;
    const std::string token = handed_files[0].token;
    // The probe may run several times, but the token is good for one read. The promise is
    // therefore kept on the window: the first run invokes the command, and later runs only report
    // its result under their own sequence number.
    const auto read_probe = [&token](int seq) {
      return R"JS((() => {
  const api = window.__VANTU__;
  if (!api) return;
  const report = (r) => api.core.invoke(')JS" +
             std::string(ReportPlugin::kCommand) + R"JS(', Object.assign({ seq: )JS" + std::to_string(seq) +
             R"JS( }, r));
  window.__read = window.__read || api.core.invoke('host_read_dropped_file', { token: ')JS" +
             token + R"JS(' }).then(
      (b) => ({ binary: b instanceof ArrayBuffer, text: new TextDecoder().decode(b) }), (e) => ({ error: String(e) }));
  window.__read.then(report);
})();)JS";
    };
    // A refused read reports "error" and no "text", so it never satisfies this wait and ends as
    // code 13.
    auto read = e2e.await("main", "the file's bytes", read_probe, [](const Json& r) { return r.contains("text"); });
    if (!read) return 13;
    EXPECT_EQ((*read)["text"], "안녕 bytes");
    EXPECT_EQ((*read)["binary"], true);

    // Shown again: an empty page at the bar's height.
    xdotool({"key", "alt+space"});
    // The fallback "x" keeps a report without a value from passing as an empty input.
    auto emptied = e2e.await("launcher", "the page reset to the bar alone", launcher_probe, [](const Json& r) {
      return r.value("value", "x").empty() && r["rows"].empty() && r.value("height", 0) == 62 + 2;
    });
    if (!emptied) return 10;
    // EXPECT failures do not stop the steps above; this turns them into a code other than 0.
    return ::testing::Test::HasFailure() ? 11 : 0;
  });
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
