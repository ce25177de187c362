// The main window of the assembled application in a real web view: the test console, installed as 1.0.0, loads
// from vantu://localhost/home, says it is ready, receives a console action, and is not ready again after a load
// until it says so again. A screenshot of the console lands in the screenshots folder. The page tells the test
// what it shows through the harness's report command.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "src/app/state.hpp"
#include "src/console/windows.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";

class ConsoleWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console()); }

  bool ready() const { return e2e.app->state<state::AppState>().console_ready.load(); }
  std::optional<Json> await(const std::string& what, const std::function<bool(const Json&)>& want) {
    return e2e.await(kMain, what, &AssembledGtkApp::console_probe, want);
  }
  void on_main(std::function<void(framework::App&)> fn) {
    e2e.app->run_on_main([a = e2e.app.get(), fn = std::move(fn)] { fn(*a); });
  }

  AssembledGtkApp e2e;
};

TEST_F(ConsoleWindowE2E, TheConsoleLoadsTakesActionsAndIsReadyOncePerLoad) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    // The installed console at its start path, ready and asking the host who it is.
    auto home = await("the console ready at /home", [&](const Json& r) {
      return r.value("href", "") == "vantu://localhost/home" && r.value("ready", 0) == 1 && ready() &&
             r.value("fonts", "") == "loaded";
    });
    if (!home) return 1;
    EXPECT_EQ((*home)["version"], "1.0.0");
    EXPECT_EQ((*home)["title"], "홈");
    EXPECT_EQ((*home)["hostInfo"].value("consoleVersion", ""), "1.0.0");
    EXPECT_EQ((*home)["hostInfo"].value("platform", ""), "linux");
    EXPECT_EQ(e2e.app->get_window("setup"), nullptr);

    // An action sent once the page is ready arrives and is shown.
    on_main([](framework::App& a) { windows::send_console_action(a, windows::action::Search{}); });
    auto searched = await("the search action", [](const Json& r) {
      return r["actions"] == Json::parse(R"([{"action":"search"}])") && r["listed"].size() == 1;
    });
    if (!searched) return 2;
    EXPECT_EQ((*searched)["listed"][0], R"({"action":"search"})");
    if (!e2e.screenshot(kMain, "console-home", VANTU_E2E_SCREENSHOT_DIR)) return 3;

    // A page that never says it is ready: the load alone clears readiness, and actions wait for the page.
    on_main([](framework::App& a) { (void)a.get_window(kMain)->navigate("vantu://localhost/agents/7?ready=off"); });
    auto silent = await("the console loaded without saying it is ready", [](const Json& r) {
      return r.value("href", "") == "vantu://localhost/agents/7?ready=off" && !r["hostInfo"].is_null();
    });
    if (!silent) return 4;
    EXPECT_FALSE(ready());
    EXPECT_EQ((*silent)["ready"], 0);
    on_main([](framework::App& a) { windows::send_console_action(a, windows::action::Search{}); });
    std::this_thread::sleep_for(500ms);
    auto still = await("the same page", [](const Json& r) { return r.value("ready", -1) == 0; });
    if (!still) return 5;
    EXPECT_TRUE((*still)["actions"].empty()) << "no action reaches a page that is not ready";

    // The next page that says it is ready: ready again once it called.
    on_main([](framework::App& a) { (void)a.get_window(kMain)->navigate("vantu://localhost/tasks/42"); });
    auto again = await("the console ready again", [&](const Json& r) {
      return r.value("href", "") == "vantu://localhost/tasks/42" && r.value("ready", 0) == 1 && ready();
    });
    if (!again) return 6;
    EXPECT_EQ((*again)["title"], "작업 42");
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
