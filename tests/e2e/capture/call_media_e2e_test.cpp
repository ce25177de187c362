// A call that reaches the microphone: the assembled application on the GTK backend, a private PulseAudio server
// whose default source is a 440 Hz tone, and the test console in `main`. The palette's call start makes the
// console open the microphone; its track is live, the levels it reports move the island's wave, and the hang-up
// ends the track. A frame of another origin in the same console window gets no microphone.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/palette/call_start.hpp"
#include "src/palette/palette.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/private_pulse.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";
constexpr std::string_view kIsland = "call";

std::string report(int seq, const std::string& fields) {
  return "window.__VANTU__.core.invoke('" + std::string(ReportPlugin::kCommand) + "', {seq: " + std::to_string(seq) +
         ", " + fields + "})";
}

// What the console's call side did, and what a foreign frame told it.
std::string console_call_probe(int seq) {
  return "(() => { const c = window.__testConsoleCall; if (!c) return; " +
         report(seq,
                "phase: c.phase, error: c.error, track: c.track ? c.track.readyState : null, levels: c.levels, "
                "lastLevel: c.lastLevel, foreign: window.__foreign || null, "
                "ownDevices: typeof navigator.mediaDevices") +
         "; })()";
}

// What the island shows: its phase, its text and its tallest wave bar.
std::string island_probe(int seq) {
  return report(
      seq,
      "phase: document.body.getAttribute('data-phase'), text: document.getElementById('state').textContent, "
      "bar: Math.max(0, ...[...document.getElementById('wave').children].map((b) => parseFloat(b.style.height) "
      "|| 0)), devices: typeof navigator.mediaDevices");
}

// A page of another origin, framed by the console with the microphone delegated: it tells its parent what it has,
// and what a blank frame of its own would have.
constexpr std::string_view kForeignPage = R"(<!doctype html>
<meta charset="utf-8">
<script>
(async () => {
  const out = { origin: self.origin, devices: typeof navigator.mediaDevices, gum: 'absent', nested: 'absent' };
  if (navigator.mediaDevices) {
    try { await navigator.mediaDevices.getUserMedia({ audio: true }); out.gum = 'granted'; }
    catch (e) { out.gum = e.name; }
  }
  const blank = document.createElement('iframe');
  document.documentElement.appendChild(blank);
  const md = blank.contentWindow.navigator.mediaDevices;
  if (md) {
    try { await md.getUserMedia({ audio: true }); out.nested = 'granted'; }
    catch (e) { out.nested = e.name; }
  }
  parent.postMessage(out, '*');
})();
</script>)";

TEST(CallMediaE2E, AConsoleCallHearsTheMicrophoneAndOtherOriginsDoNot) {
  PrivatePulse pulse(/*tone=*/true);
  httplib::Server foreign;
  foreign.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kForeignPage), "text/html; charset=utf-8");
  });
  const int port = foreign.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { foreign.listen_after_bind(); });

  AssembledGtkApp e2e("vantu_desktop=debug");
  e2e.also_reporting = {std::string(kIsland)};
  ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    auto ready = e2e.await(kMain, "the console ready", &AssembledGtkApp::console_probe, [&](const Json& r) {
      return r.value("ready", 0) == 1 && app.state<state::AppState>().console_ready.load();
    });
    if (!ready) return 1;

    palette::PaletteIndex index;
    index.agents = {{"a1", "Ari", std::nullopt, std::nullopt}};
    palette::store_index(app.state<palette::Palette>(), std::move(index));
    auto started = palette::call_start(app, "a1");
    if (!started) {
      ADD_FAILURE() << started.error().text();
      return 2;
    }

    // The console hears the tone.
    auto hearing = e2e.await(kMain, "the console's live microphone", console_call_probe, [](const Json& r) {
      return r.value("phase", "") == "listening" && r.value("track", "") == "live" && r.value("lastLevel", 0.0) > 0;
    });
    if (!hearing) return 3;
    if (!eventually([&] { return call::current(app) && call::current(app)->phase == "listening"; }, 10s)) return 4;
    auto island = e2e.await(kIsland, "the island listening, its wave up", island_probe, [](const Json& r) {
      return r.value("phase", "") == "listening" && r.value("bar", 0.0) > 2;
    });
    if (!island) return 5;
    EXPECT_TRUE(island->at("text") == "듣고 있어요" || island->at("text") == "Listening") << *island;
    EXPECT_EQ(island->at("devices"), "undefined") << "a window that is not a console has no media";
    const std::string log = e2e.log();
    for (const char* phase : {"preparing", "listening"})
      EXPECT_NE(log.find("call state phase=\"" + std::string(phase) + "\""), std::string::npos) << phase << log;
    EXPECT_NE(log.find(R"(media request allowed origin="vantu://localhost" kind="audio")"), std::string::npos) << log;
    e2e.screenshot(kIsland, "call-media-island", VANTU_E2E_SCREENSHOT_DIR, 2000, 4);

    // The hang-up lets the microphone go.
    call::hang_up(app);
    if (!e2e.await(kMain, "the console's track ended", console_call_probe,
                   [](const Json& r) { return r.value("track", "") == "ended"; }))
      return 6;
    if (!e2e.await(kIsland, "the island ended", island_probe,
                   [](const Json& r) { return r.value("phase", "") == "ended"; }))
      return 7;

    // Another origin framed by the console, the microphone delegated to it: it gets none.
    const std::string frame = "http://127.0.0.1:" + std::to_string(port) + "/";
    app.run_on_main_sync([&] {
      (void)app.get_window(kMain)->eval(
          "window.addEventListener('message', (e) => { window.__foreign = e.data; });"
          "const f = document.createElement('iframe'); f.allow = 'microphone'; f.src = '" +
          frame + "'; document.body.appendChild(f);");
    });
    auto refused = e2e.await(kMain, "the foreign frame's answer", console_call_probe,
                             [](const Json& r) { return r.contains("foreign") && r["foreign"].is_object(); });
    if (!refused) return 8;
    const Json& f = refused->at("foreign");
    EXPECT_EQ(f.value("origin", ""), "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(f.value("devices", ""), "undefined") << f;
    EXPECT_EQ(f.value("gum", ""), "absent") << f;
    EXPECT_EQ(f.value("nested", ""), "absent") << f;
    EXPECT_EQ(refused->at("ownDevices"), "object") << "the console itself keeps its microphone";
    return 0;
  });
  EXPECT_EQ(code, 0);
  foreign.stop();
  listener.join();
}

}  // namespace
}  // namespace vantu::testing
