// The call island of the assembled application on the GTK backend, on a 1920 x 1080 Xvfb display with a
// compositor and dunst on a private session bus: where the pill comes up, how a notification banner pushes it
// left and back, and a drag with the pointer that is remembered. Screenshots of the island land in the
// screenshots folder.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/call_island.hpp"
#include "src/palette/call_start.hpp"
#include "src/palette/palette.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/dunst.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/private_pulse.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// A blank snapshot is a few hundred bytes; the small pill's is under 10 kB.
constexpr std::uintmax_t kPillBytes = 2000;

// What the island page shows.
std::string pill_probe(int seq) {
  return "window.__VANTU__.core.invoke('" + std::string(ReportPlugin::kCommand) + "', {seq: " + std::to_string(seq) +
         ", on: document.body.classList.contains('on'), name: document.getElementById('name').textContent, api: typeof "
         "window.__vantuCall, scripts: document.scripts.length, head: document.scripts[0] ? "
         "document.scripts[0].textContent.slice(0, 80) : ''})";
}

TEST(CallIslandE2E, ThePillStepsAsideForABannerAndComesBack) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  // The console's call takes the microphone; without one the call ends before the pill shows it.
  PrivatePulse pulse(/*tone=*/true);
  AssembledGtkApp e2e;
  Child compositor = Child::spawn({"xcompmgr"}, {}, e2e.tmp / "xcompmgr.out", e2e.tmp / "xcompmgr.err");
  Child dunst = Child::spawn({"dunst"}, env, e2e.tmp / "dunst.out", e2e.tmp / "dunst.err");
  ASSERT_TRUE(eventually([&] { return dunst_count(env, "displayed") == 0; }));
  ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
  ASSERT_NO_FATAL_FAILURE(e2e.build("call", "vantu://localhost/"));

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    if (!eventually(
            [&] {
              auto st = app.try_state<state::AppState>();
              return st && st->console_ready.load();
            },
            30s))
      return 1;
    palette::PaletteIndex index;
    index.agents = {{"a1", "Ari", std::nullopt, std::nullopt}};
    palette::store_index(app.state<palette::Palette>(), std::move(index));
    if (!palette::call_start(app, "a1")) return 2;

    const auto position = [&] {
      std::optional<framework::PhysicalPosition> out;
      app.run_on_main_sync([&] {
        if (auto w = app.get_window("call"); w && w->is_visible().value_or(false)) {
          if (auto p = w->outer_position()) out = *p;
        }
      });
      return out;
    };
    const auto at = [&](int x, int y) {
      return [&, x, y] {
        auto p = position();
        return p && p->x == x && p->y == y;
      };
    };
    if (!eventually(at(1580, 0), 15s)) {
      ADD_FAILURE() << "the island is not at (1580, 0)";
      return 3;
    }
    auto shown = e2e.await("call", "the pill showing the call", pill_probe,
                           [](const Json& r) { return r.value("on", false) && r.value("name", "") == "Ari"; });
    if (!shown) return 7;

    // A banner over the pill: the window moves until the pill ends 10 points left of it.
    (void)Child::spawn({"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                        "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify", "e2e",
                        "0", "", "알림", "배너", "[]", "{}", "20000"},
                       env)
        .wait();
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 4;
    if (!eventually(
            [&] {
              auto p = position();
              return p && p->x < 1580;
            },
            5s)) {
      ADD_FAILURE() << "the island did not step aside";
      return 5;
    }
    // The slide springs past its end and back: wait for where it rests, not for a time.
    EXPECT_TRUE(eventually(at(1253, 0), 10s))
        << "the pill's right edge 10 points left of a banner at 1591, not at " << (position() ? position()->x : -1);
    e2e.screenshot("call", "call-island-aside", VANTU_E2E_SCREENSHOT_DIR, kPillBytes);
    (void)dunstctl(env, {"close-all"});
    if (!eventually(at(1580, 0), 5s)) ADD_FAILURE() << "the island did not come back";
    std::this_thread::sleep_for(1s);
    e2e.screenshot("call", "call-island", VANTU_E2E_SCREENSHOT_DIR, kPillBytes);

    // A real drag of the pill towards the middle: its place is kept in settings.json under the monitor's key.
    const int press_x = 1580 + static_cast<int>(call::kPillX + call::kPillWidth / 2);
    const int press_y = static_cast<int>(call::kPillY + call::kPillHeight / 2);
    const auto drag = [&] {
      xdotool({"mousemove", "--sync", "5", "1000"});
      xdotool({"mousemove", "--sync", std::to_string(press_x), std::to_string(press_y), "mousedown", "1"});
      // A few points first, still over the pill, as a hand starts a drag; then a rest with the button down, which
      // must not end the drag, and the way to the middle.
      xdotool({"mousemove", std::to_string(press_x - 3), std::to_string(press_y + 1)});
      std::this_thread::sleep_for(100ms);
      xdotool({"mousemove", std::to_string(press_x - 8), std::to_string(press_y + 3)});
      std::this_thread::sleep_for(800ms);
      for (int step = 1; step <= 10; ++step) {
        xdotool({"mousemove", std::to_string(press_x - 80 * step), std::to_string(press_y + 50 * step)});
        std::this_thread::sleep_for(100ms);
      }
      xdotool({"mouseup", "1"});
    };
    const auto saved = [&]() -> std::optional<Json> {
      std::ifstream in(e2e.config_dir() / "settings.json");
      const Json settings = Json::parse(in, nullptr, false);
      if (settings.is_discarded() || !settings.contains("callIsland") || settings["callIsland"].empty())
        return std::nullopt;
      return settings["callIsland"];
    };
    // Under load the page may not have taken the press yet when the pointer moves on: the drag is made again
    // from wherever the island stands (only when nothing was saved, so a kept place is never dragged twice).
    bool kept = false;
    for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
      if (attempt > 0) {
        if (!eventually(at(1580, 0), 5s)) break;
      }
      drag();
      kept = eventually([&] { return saved().has_value(); }, 10s);
    }
    if (!kept) {
      ADD_FAILURE() << "no callIsland in settings.json after the drag";
      return 6;
    }
    std::string key;
    app.run_on_main_sync([&] { key = call::monitor_key(app.primary_monitor().value()); });
    const Json places = *saved();
    EXPECT_EQ(places.size(), 1u) << places.dump();
    EXPECT_TRUE(places.contains(key)) << key << " not in " << places.dump();
    std::this_thread::sleep_for(1s);
    const auto dropped = position();
    if (!dropped || !places.contains(key)) return 8;
    EXPECT_LT(dropped->x, 1400) << "the island stayed at the right edge";
    EXPECT_GT(dropped->y, 200) << "the island stayed at the top";
    EXPECT_EQ(places[key], Json::array({1920 - (dropped->x + 340), dropped->y}))
        << "the saved place is the window's distance from the right and the top";
    e2e.screenshot("call", "call-island-dragged", VANTU_E2E_SCREENSHOT_DIR, kPillBytes);

    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
