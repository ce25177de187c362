// How fast the palette page follows typing, on the assembled application on an X display, while slow answers are
// pending: an index of 10,000 items, a service whose searches answer after 3 s and a file search that never ends.
// It shows the palette, types 20 characters (Latin and Hangul) through XTest 30 ms apart and reads, from the marks
// the page keeps, the time from each keystroke's search to the drawing of its rows.
// Run by hand:  scripts/with-xvfb build/default/bench/gtk/palette_typing
//   Aim: p95 at most 50 ms and no keystroke over 100 ms.
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/file_search.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/panel.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::bench {
namespace {

using framework::Json;
using namespace std::chrono_literals;
using testing::AssembledGtkApp;
using testing::ReportPlugin;

constexpr const char* kTyped = "meeting 회의록 notes 요약";  // 20 characters

palette::PaletteIndex big_index() {
  const char* latin[] = {"Slack", "Sales", "Support", "Design", "Research", "Writer", "Coder", "Meeting", "Notes"};
  const char* korean[] = {"비서", "회의록", "번역", "마케팅", "개발", "요약", "기획", "정리", "일정"};
  palette::PaletteIndex index;
  for (int i = 0; i < 4000; ++i)
    index.agents.push_back({"ag" + std::to_string(i),
                            std::string(latin[i % 9]) + " " + korean[(i / 9) % 9] + " " + std::to_string(i),
                            "agent-" + std::to_string(i), std::nullopt});
  for (int i = 0; i < 4000; ++i)
    index.conversations.push_back({"cv" + std::to_string(i), "ag" + std::to_string(i),
                                   std::string(korean[i % 9]) + " " + latin[(i / 9) % 9] + " " + std::to_string(i),
                                   i % 5 == 0, false});
  for (int i = 0; i < 2000; ++i)
    index.spaces.push_back(
        {"sp" + std::to_string(i), std::string(latin[(i + 3) % 9]) + " " + std::to_string(i), std::nullopt});
  return index;
}

std::string timings_probe(int seq) {
  return "(() => { const d = []; for (const r of performance.getEntriesByType('mark')) {"
         " const m = /^palette-rows-(\\d+)$/.exec(r.name); if (!m) continue;"
         " const i = performance.getEntriesByName('palette-input-' + m[1])[0]; if (i) d.push(r.startTime - "
         "i.startTime); }"
         " window.__VANTU__.core.invoke('" +
         std::string(ReportPlugin::kCommand) + "', {seq: " + std::to_string(seq) +
         ", value: document.getElementById('q').value, durations: d}); })()";
}

int run() {
  // The service answers every search 3 s late.
  httplib::Server service;
  service.Get(R"(/api/v1/.*)", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(3s);
    res.set_content(R"({"data":{"items":[]}})", "application/json");
  });
  const int port = service.bind_to_any_port("127.0.0.1");
  std::thread server([&] { service.listen_after_bind(); });

  AssembledGtkApp e2e("error");
  testing::Child compositor = testing::Child::spawn({"xcompmgr"});
  e2e.install_signed_in_console();
  std::ofstream(e2e.config_dir() / "settings.json")
      << R"({"onboardingCompleted": true, "environment": {"name": "dev", "platformUrl": "http://127.0.0.1:)" << port
      << R"(", "keycloakUrl": "http://127.0.0.1:9", "keycloakRealm": "r", "keycloakClientId": "c"}})";
  const auto silent = e2e.tmp / "silent-find";
  std::ofstream(silent) << "#!/bin/sh\nexec sleep 60\n";
  ::chmod(silent.c_str(), 0755);
  e2e.adjust = [&](main::Options& options) {
    options.services.palette_desktop = [&](framework::App&) {
      palette::Desktop desktop;
      desktop.file_search = platform::linux_file_search({"", silent.string()});
      return desktop;
    };
  };
  e2e.build("palette", "vantu://localhost/__vantu/palette");

  std::vector<double> durations;
  std::string typed;
  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    if (!testing::eventually(
            [&] {
              auto console = app.try_state<console::ConsoleState>();
              return console && !console->restoring.load();
            },
            30s))
      return 1;
    {
      auto& console = app.state<console::ConsoleState>();
      std::lock_guard lock(console.session_mu);
      console.session =
          auth::AuthSession{"at", "u1", std::nullopt, std::nullopt, "dev", std::chrono::steady_clock::now() + 1h};
    }
    auto& state = app.state<palette::Palette>();
    palette::store_index(state, big_index());
    {
      std::lock_guard lock(state.loaded_mu);
      state.index_loaded_at = app.clock().mono() + 1h;
    }
    app.run_on_main_sync([&] { palette::show_palette(app, std::nullopt, std::nullopt); });
    std::this_thread::sleep_for(2s);
    // Only the keystrokes count, not the showing's own search.
    app.run_on_main_sync([&] { (void)app.get_window("palette")->eval("performance.clearMarks()"); });
    std::this_thread::sleep_for(200ms);
    testing::Child::spawn({"xdotool", "type", "--delay", "30", kTyped}).wait();
    // The web view passes a window its keys one at a time, each once the page has handled the one before: under
    // load the last may arrive well after xdotool has typed it. Read once the field has the whole text, and the
    // last keystroke's rows have had time to be drawn.
    auto report = e2e.await(
        "palette", "the whole typed text in the field", timings_probe,
        [](const Json& r) { return r.value("value", "") == kTyped; }, 60s);
    if (!report) return 2;
    std::this_thread::sleep_for(1s);
    report = e2e.await("palette", "the typed text and its timings", timings_probe,
                       [](const Json& r) { return r.contains("durations"); });
    if (!report) return 2;
    typed = report->value("value", "");
    for (const auto& d : (*report)["durations"]) durations.push_back(d.get<double>());
    return 0;
  });
  service.stop();
  server.join();
  if (code != 0 || durations.empty()) {
    std::fprintf(stderr, "the run failed (%d)\n%s\n", code, e2e.log().c_str());
    return 1;
  }
  std::sort(durations.begin(), durations.end());
  auto at = [&](double q) {
    return durations[std::min(durations.size() - 1, static_cast<std::size_t>(q * durations.size()))];
  };
  const auto over = std::count_if(durations.begin(), durations.end(), [](double d) { return d > 100; });
  std::printf("typed \"%s\" (%zu renders)\n", typed.c_str(), durations.size());
  std::printf("  keystroke to rows: p50 %.1f ms, p95 %.1f ms, max %.1f ms (aim: p95 <= 50 ms)\n", at(0.5), at(0.95),
              durations.back());
  std::printf("  keystrokes over 100 ms: %ld (aim: none)\n", static_cast<long>(over));
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main() { return vantu::bench::run(); }
