// A call of the assembled application on the GTK backend: the test console in `main` says it can take calls, a
// start from the palette reaches it as "call-start", and its state report through the real bridge changes the
// host's call. The console's list of what it received lands in the screenshots folder.
#include <gtest/gtest.h>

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

TEST(CallE2E, ThePaletteStartsACallThatTheConsoleReceivesAndReportsOn) {
  // The console's call takes the microphone; without one it ends the call while the test reports on it.
  PrivatePulse pulse(/*tone=*/true);
  AssembledGtkApp e2e;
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
    const std::string id = started->call_id;
    auto received =
        e2e.await(kMain, "the console received call-start", &AssembledGtkApp::console_probe, [&](const Json& r) {
          for (const auto& a : r.value("actions", Json::array()))
            if (a.value("action", "") == "call-start") return true;
          return false;
        });
    if (!received) return 3;
    EXPECT_EQ(received->at("actions").back(), (Json{{"action", "call-start"}, {"callId", id}, {"agentId", "a1"}}));

    // The console reports through the bridge; the host's call follows.
    app.run_on_main_sync([&] {
      (void)app.get_window(kMain)->eval("window.__VANTU__.core.invoke('host_call_state', {state: {callId: '" + id +
                                        "', phase: 'speaking'}})");
    });
    if (!eventually([&] { return call::current(app) && call::current(app)->phase == "speaking"; }, 10s)) return 4;

    std::this_thread::sleep_for(300ms);
    e2e.screenshot(kMain, "call-console", VANTU_E2E_SCREENSHOT_DIR);
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
