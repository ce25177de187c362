// Notifications of the assembled application on the GTK backend, shown by a real dunst on a private bus: a button
// shows, a click opens the console at the notification's path, a dismissal does nothing, a withdrawal leaves
// nothing displayed, and a body with markup characters reaches dunst escaped without a markup warning.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "src/app/state.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/notify.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/dunst.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class NotifyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());

    // Markup on, and a context menu that only writes down what it was offered.
    std::ofstream(e2e.tmp / "dunstrc") << "[global]\n    markup = full\n    dmenu = /bin/cp /dev/stdin "
                                       << (e2e.tmp / "menu.txt").string() << "\n";
    dunst = Child::spawn({"dunst", "-config", (e2e.tmp / "dunstrc").string()}, env, e2e.tmp / "dunst.out",
                         e2e.tmp / "dunst.err");
    ASSERT_TRUE(eventually([&] { return dunst_count(env, "displayed") == 0; }));
    e2e.notifications =
        [address = bus.address()](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch), {.bus_address = address});
      if (!n) return n.error();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
    };
  }

  template <class F>
  auto on_main(F fn) {
    decltype(fn(*e2e.app)) out{};
    e2e.app->run_on_main_sync([&] { out = fn(*e2e.app); });
    return out;
  }
  bool main_visible() {
    return on_main([](framework::App& a) { return a.get_window(kMain)->is_visible().value_or(false); });
  }
  bool hide_main() {
    return on_main([](framework::App& a) { return a.get_window(kMain)->hide().ok(); });
  }
  notify::NotifyOutcome post(const std::string& id, const std::string& path) {
    return on_main([&](framework::App& a) {
      notify::HostNotification n;
      n.id = id;
      n.title = "vantu";
      n.body = "a < b & <i>c</i>";
      n.path = path;
      n.actions = {{"a", "확인", false}};
      return notify::send_notification(a, std::move(n));
    });
  }
  bool dunstctl_ok(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"dunstctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Child::spawn(argv, env).wait() == 0;
  }

  PrivateBus bus;
  std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  Child dunst;
  AssembledGtkApp e2e;
};

TEST_F(NotifyE2E, DunstShowsTheButtonRoutesTheClickAndTakesBackWhatIsWithdrawn) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    auto ready = e2e.await(kMain, "the console ready at /home", &AssembledGtkApp::console_probe, [&](const Json& r) {
      return r.value("href", "") == "vantu://localhost/home" && r.value("ready", 0) == 1 &&
             e2e.app->state<state::AppState>().console_ready.load();
    });
    if (!ready) return 1;

    // Out of sight: a test notification keeps its button.
    if (!hide_main()) return 2;
    const auto first = post("vantu-test:e2e", "/agents/7");
    EXPECT_TRUE(first.shown);
    EXPECT_TRUE(first.actions);
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 3;
    EXPECT_TRUE(dunstctl_ok({"context"}));
    EXPECT_TRUE(eventually([&] {
      return read_file(e2e.tmp / "menu.txt").find("#확인 (vantu) [") != std::string::npos;
    })) << read_file(e2e.tmp / "menu.txt");

    // A click opens the console at the notification's path.
    EXPECT_TRUE(dunstctl_ok({"action", "0"}));
    auto opened = e2e.await(kMain, "the console at the notification's path", &AssembledGtkApp::console_probe,
                            [](const Json& r) { return r.value("href", "") == "vantu://localhost/agents/7"; });
    if (!opened) return 4;
    EXPECT_TRUE(main_visible());
    EXPECT_TRUE(dunstctl_ok({"close-all"}));
    if (!eventually([&] { return dunst_count(env, "displayed") == 0; })) return 5;

    // A dismissal does nothing: the window stays hidden and the console where it was.
    if (!hide_main()) return 6;
    (void)post("e2e-2", "/tasks/1");
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 7;
    EXPECT_TRUE(dunstctl_ok({"close"}));
    if (!eventually([&] { return dunst_count(env, "displayed") == 0; })) return 8;
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(main_visible());
    auto still = e2e.await(kMain, "the console where it was", &AssembledGtkApp::console_probe,
                           [](const Json& r) { return !r.value("href", "").empty(); });
    if (!still) return 9;
    EXPECT_EQ((*still)["href"], "vantu://localhost/agents/7");

    // A withdrawal leaves nothing displayed.
    (void)post("e2e-3", "/tasks/3");
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 10;
    on_main([](framework::App& a) {
      notify::withdraw(a, {" e2e-3 "});
      return true;
    });
    EXPECT_TRUE(eventually([&] { return dunst_count(env, "displayed") == 0; }));

    // The body reached dunst escaped, so it drew the characters and warned about nothing.
    const std::string history = dunstctl(env, {"history"});
    EXPECT_NE(history.find(R"("data" : "a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;")"), std::string::npos) << history;
    EXPECT_EQ(history.find(R"("data" : "a < b & <i>c</i>")"), std::string::npos) << history;
    EXPECT_EQ(read_file(e2e.tmp / "dunst.err").find("Unable to parse markup"), std::string::npos)
        << read_file(e2e.tmp / "dunst.err");
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
