// Global shortcuts of the assembled application through the X server's key grabs on a private display: the voice
// chord held and let go reaches voice once each way, and a chord another X client holds makes the preferences
// command fail while the old chord still works.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "framework/plugins/plugins.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Waits until the application has logged `part` at least `times` times.
bool wait_logged(const AssembledGtkApp& e2e, std::string_view part, std::size_t times) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (count(e2e.log(), part) >= times) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Sends the preferences once from the console page and reports how the call ended.
std::string set_voice_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  if (!api) return;
  window.__prefs = window.__prefs || api.core
      .invoke('host_preferences_set', { preferences: { voiceShortcut: 'Control+Alt+KeyJ' } })
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
  window.__prefs.then((result) => api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', { seq: )JS" + std::to_string(seq) + R"JS(, result }));
})();)JS";
}

TEST(ShortcutsE2E, VoiceHearsPressAndReleaseAndATakenChordKeepsTheOldOne) {
  AssembledGtkApp e2e("vantu_desktop=debug");
  e2e.x11_shortcuts = true;
  fs::create_directories(e2e.config_dir());
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"onboardingCompleted": true})";
  const fs::path bundle = e2e.data_dir() / "console";
  fs::create_directories(bundle / "versions" / "1.0.0");
  std::ofstream(bundle / "versions" / "1.0.0" / "app.html") << "<!doctype html><title>console</title>";
  std::ofstream(bundle / "current.json")
      << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
  ASSERT_TRUE(e2e.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
  ASSERT_NO_FATAL_FAILURE(e2e.build("main", "vantu://localhost/"));

  const int code = e2e.run([&]() -> int {
    auto* shortcuts = e2e.app->plugin<framework::plugins::GlobalShortcutPlugin>();
    if (shortcuts == nullptr) return 2;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!shortcuts->is_registered("Alt+Shift+V") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(shortcuts->is_registered("Alt+Shift+V")) << "start-up binds the voice chord";

    // Held past the keyboard's repeat delay: one press, then one release.
    xdotool({"keydown", "alt+shift+v"});
    EXPECT_TRUE(wait_logged(e2e, "voice press", 1));
    std::this_thread::sleep_for(800ms);
    xdotool({"keyup", "alt+shift+v"});
    EXPECT_TRUE(wait_logged(e2e, "voice release", 1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count(e2e.log(), "voice press"), 1u);
    EXPECT_EQ(count(e2e.log(), "voice release"), 1u);

    // Another X client holds the chord the console asks for.
    auto other = framework::plugins::X11GlobalShortcuts::open(
        [](std::function<void()>) {}, [](const framework::plugins::Accelerator&, framework::plugins::KeyState) {});
    EXPECT_TRUE(other.ok());
    if (!other) return 3;
    EXPECT_TRUE((*other)->register_shortcut("Control+Alt+KeyJ").ok());
    auto report = e2e.await("main", "the preferences call settled", set_voice_probe,
                            [](const Json& r) { return r.contains("result"); });
    if (!report) return 4;
    const Json& result = (*report)["result"];
    EXPECT_EQ(result.value("ok", true), false) << result.dump();
    const std::string error = result.value("error", "");
    EXPECT_NE(error.find("단축키 Ctrl+Alt+J 를 쓸 수 없어요: "), std::string::npos) << error;

    // The old chord still fires, and the settings still hold it.
    xdotool({"key", "alt+shift+v"});
    EXPECT_TRUE(wait_logged(e2e, "voice press", 2));
    EXPECT_TRUE(shortcuts->is_registered("Alt+Shift+V"));
    EXPECT_FALSE(shortcuts->is_registered("Control+Alt+KeyJ"));
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
