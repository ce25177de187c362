// The plugin services inside a headless application, as the program assembles them.

#include "framework/plugins/plugins.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;
using headless::HeadlessBackend;

// One headless application with its own backend. Plugins go into `builder` first, then start()
// builds and starts, then open() makes windows; open() dereferences `app`, which is null until
// build() has run.
struct TestApp {
  std::shared_ptr<HeadlessBackend> backend = std::make_shared<HeadlessBackend>();
  Builder builder;
  std::shared_ptr<App> app;

  // Stops short of starting, so a test can call run() on the result itself and read its exit
  // status, as the later launches do.
  std::shared_ptr<App> build(std::vector<std::string> args) {
    Context c;
    c.product_name = "vantu";
    c.identifier = "io.vantu.desktop";
    c.version = "0.1.0";
    // Refuses every capability: the tests call the plugins from C++, and none of them needs a
    // grant.
    c.capability_check = [](std::string_view, std::string_view, std::string_view) { return false; };
    builder.args(std::move(args));
    auto built = builder.build(std::move(c), backend);
    EXPECT_TRUE(built.ok()) << built.error().text();
    app = std::move(*built);
    return app;
  }
  App& start(std::vector<std::string> args = {"vantu"}) {
    build(std::move(args));
    auto st = app->start();
    EXPECT_TRUE(st.ok()) << st.error().text();
    return *app;
  }
  // Pumps once after creating the window, so that work queued by the creation has had its turn
  // before the caller looks at the window's state. Returns null when creation failed.
  WindowPtr open(const std::string& label) {
    WindowOptions o;
    o.label = label;
    o.url = WebviewUrl::url("vantu://localhost/");
    auto w = app->create_window(o);
    EXPECT_TRUE(w.ok());
    backend->pump();
    return w.ok() ? *w : nullptr;
  }
};

class PluginsTest : public ::testing::Test {
 protected:
  // Declared before `dir_`, which is initialised from it; members are initialised in declaration
  // order.
  vantu::testing::TempDir tmp_{"vantu-plugins"};
  fs::path dir_ = tmp_.path();
};

// Three applications share the folder `instance`: the first holds it, and the other two find it
// taken and hand their launch over. `seen` collects both the link events and the callback's runs,
// so it also shows their order.
TEST_F(PluginsTest, SecondLaunchReachesTheFirstWithLinksTakenFirst) {
  std::vector<std::string> seen;
  TestApp first;
  first.builder
      .plugin(std::make_shared<SingleInstancePlugin>(
          [&](App&, const std::vector<std::string>& args, const std::string& cwd) {
            std::string line = "second";
            for (const auto& a : args) line += " " + a;
            seen.push_back(line + " @" + cwd);
          },
          SingleInstancePlugin::Options{dir_ / "instance", "/start", nullptr}))
      .plugin(std::make_shared<DeepLinkPlugin>());
  // The first launch carries a link itself. It is kept as a current link and is not replayed to a
  // listener added after the start, which is why `seen` is still empty below.
  App& app = first.start({"vantu", "vantu://launch"});
  // As the set-up step does: listen for later links, then ask for the launch links.
  auto* deep = app.plugin<DeepLinkPlugin>();
  deep->listen([&](const Json& urls) { seen.push_back("event " + urls.dump()); });
  EXPECT_EQ(deep->links().current(), std::vector<std::string>{"vantu://launch"});
  EXPECT_TRUE(seen.empty());

  // A second application in the same user session hands over and ends its start with status 0.
  TestApp second;
  bool second_called = false;
  second.builder.plugin(std::make_shared<SingleInstancePlugin>(
      [&](App&, const std::vector<std::string>&, const std::string&) { second_called = true; },
      SingleInstancePlugin::Options{dir_ / "instance", "/work", nullptr}));
  // run() gives the exit status that start() would not. The link and the plain argument travel
  // together, so the first application has to part them.
  EXPECT_EQ(second.build({"vantu", "vantu://x", "--y"})->run(), 0);

  // The hand-over only shows once the first application's queue is pumped. The link event comes
  // first; the callback then gets the arguments without the link, giving "second vantu --y
  // @/work". The folder is the one from the second application's options, not the test's working
  // folder.
  ASSERT_TRUE(first.backend->pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{R"(event ["vantu://x"])", "second vantu --y @/work"}));
  EXPECT_FALSE(second_called);

  // A launch that carries only a link is answered by the link alone: the callback, which would bring the main
  // window forward over the user's, is not run.
  seen.clear();
  TestApp third;
  third.builder.plugin(std::make_shared<SingleInstancePlugin>(
      [&](App&, const std::vector<std::string>&, const std::string&) { second_called = true; },
      SingleInstancePlugin::Options{dir_ / "instance", "/work", nullptr}));
  EXPECT_EQ(third.build({"vantu", "vantu://palette"})->run(), 0);
  ASSERT_TRUE(first.backend->pump_until([&] { return !seen.empty(); }));
  // One more pump after the event has arrived, so that a callback wrongly queued behind it would
  // run and show up in the comparison.
  first.backend->pump();
  EXPECT_EQ(seen, (std::vector<std::string>{R"(event ["vantu://palette"])"}));
}

// Two filters act together: "palette" is stopped by the denylist, "computer-border-1" by the
// prefix test in `keep`, and "main" passes both.
WindowStateOptions app_options(const fs::path& file) {
  WindowStateOptions o;
  o.file = file;
  o.denylist = {"setup", "launcher", "palette", "recording", "gadget", "call"};
  o.keep = [](std::string_view label) { return !label.starts_with("computer-border-"); };
  return o;
}

TEST_F(PluginsTest, WindowStateIsSavedOnCloseAndRestoredForKeptLabelsOnly) {
  const fs::path file = dir_ / ".window-state.json";
  {
    // The inner scope ends the first application before the file is read and before a second one
    // starts on it.
    TestApp t;
    t.builder.plugin(std::make_shared<WindowStatePlugin>(app_options(file)));
    t.start();
    for (const char* label : {"main", "palette", "computer-border-1"}) {
      t.open(label);
      // All three windows get the same size and place, so a difference in what is saved can only
      // come from the label filters.
      t.backend->user_resize(label, PhysicalSize{900, 700});
      t.backend->user_move(label, PhysicalPosition{120, 80});
    }
    t.backend->user_close("main");
    t.backend->pump();
  }
  // A missing or empty file makes parse() throw, which fails the test here.
  auto saved = nlohmann::json::parse(std::ifstream(file));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved["main"]["width"], 900);
  EXPECT_EQ(saved["main"]["x"], 120);

  TestApp t;
  t.builder.plugin(std::make_shared<WindowStatePlugin>(app_options(file)));
  t.start();
  t.open("main");
  t.open("palette");
  EXPECT_EQ(t.backend->window("main").state.inner_size, (PhysicalSize{900, 700}));
  EXPECT_EQ(t.backend->window("main").state.outer_position, (PhysicalPosition{120, 80}));
  // The palette had this very place in the first run, so finding it there again would mean that it
  // had been saved and restored.
  EXPECT_NE(t.backend->window("palette").state.outer_position, (PhysicalPosition{120, 80}));
}

TEST_F(PluginsTest, SavedPlaceOffEveryMonitorIsNotRestored) {
  const fs::path file = dir_ / ".window-state.json";
  // The place lies beyond the single monitor set below, which ends at 1920 by 1080. Size and place
  // are judged apart: 800 by 600 is still restored while 5000, 5000 is dropped.
  std::ofstream(file) << R"({"main":{"width":800,"height":600,"x":5000,"y":5000,"maximized":false,
    "visible":true,"decorated":true,"fullscreen":false}})";
  TestApp t;
  t.builder.plugin(std::make_shared<WindowStatePlugin>(app_options(file)));
  // Set before the window is opened, since the saved place is checked against the monitors known
  // at that time.
  t.backend->set_monitors({Monitor{"one", {0, 0}, {1920, 1080}, 1.0, {0, 0}, {1920, 1040}}});
  t.start();
  t.open("main");
  EXPECT_EQ(t.backend->window("main").state.inner_size, (PhysicalSize{800, 600}));
  EXPECT_NE(t.backend->window("main").state.outer_position, (PhysicalPosition{5000, 5000}));
}

TEST_F(PluginsTest, ShortcutsReachTheHandlerOnTheMainThreadAndMissingDisplayIsNotFatal) {
  FakeGlobalShortcuts* fake = nullptr;
  std::vector<std::string> events;
  TestApp t;
  auto plugin = std::make_shared<GlobalShortcutPlugin>(
      [&](App& app, const Accelerator& chord, KeyState state) {
        EXPECT_TRUE(app.is_main_thread());
        events.push_back((state == KeyState::Pressed ? "down " : "up ") + chord.text());
      },
      [&](MainDispatcher dispatch, GlobalShortcuts::Handler handler) -> Result<std::unique_ptr<GlobalShortcuts>> {
        // The fake calls this on whichever thread presses. It only posts to the dispatcher, and
        // `[=]` copies the handler, chord and state because the posted work runs after this call
        // has returned.
        auto f = std::make_unique<FakeGlobalShortcuts>(
            [dispatch, handler](const Accelerator& c, KeyState s) { dispatch([=] { handler(c, s); }); });
        // The raw pointer is taken before ownership moves to the plugin, and is good only while
        // the plugin keeps the object.
        fake = f.get();
        return std::unique_ptr<GlobalShortcuts>(std::move(f));
      });
  t.builder.plugin(plugin);
  t.start();
  ASSERT_TRUE(plugin->register_shortcut("Alt+Shift+V").ok());
  // Pressing from another thread makes the main-thread check in the handler meaningful. `events`
  // needs no lock, as it is filled only while the main thread pumps.
  std::thread([&] {
    fake->press(*parse_accelerator("Alt+Shift+V"), KeyState::Pressed);
    fake->press(*parse_accelerator("Alt+Shift+V"), KeyState::Released);
  }).join();
  ASSERT_TRUE(t.backend->pump_until([&] { return events.size() == 2; }));
  // The chord comes back in its normal form: "V" was registered, "KeyV" is reported.
  EXPECT_EQ(events, (std::vector<std::string>{"down Alt+Shift+KeyV", "up Alt+Shift+KeyV"}));

  TestApp headless;
  auto none = std::make_shared<GlobalShortcutPlugin>(
      [](App&, const Accelerator&, KeyState) {},
      [](MainDispatcher, GlobalShortcuts::Handler) -> Result<std::unique_ptr<GlobalShortcuts>> {
        // A factory that fails does not fail the start; its error is kept and returned when a
        // shortcut is registered.
        return Error("global shortcuts: cannot open the X display");
      });
  headless.builder.plugin(none);
  headless.start();
  auto refused = none->register_shortcut("Alt+Space");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "global shortcuts: cannot open the X display");
}

TEST_F(PluginsTest, DialogsGoThroughTheApplicationsBackend) {
  TestApp t;
  t.builder.plugin(std::make_shared<DialogPlugin>());
  App& app = t.start();
  // Answers yes only if the confirm label arrived unchanged, so lost or swapped labels would turn
  // the answer into false.
  t.backend->answer_message_dialogs([](const MessageDialog& d) { return d.ok_label == "되돌리기"; });
  // Empty until the callback runs, which tells "not answered yet" from "answered no".
  std::optional<bool> answer;
  app.plugin<DialogPlugin>()->dialogs().message(MessageKind::Warning, "vantu", "되돌릴까요?", "되돌리기", "취소",
                                                [&](bool ok) { answer = ok; });
  ASSERT_TRUE(t.backend->pump_until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  ASSERT_EQ(t.backend->message_dialogs().size(), 1u);
  EXPECT_EQ(t.backend->message_dialogs()[0].cancel_label, "취소");
}

TEST_F(PluginsTest, LaunchAtLoginUsesTheProductNameAndUpdaterStaysOffWithoutAKey) {
  TestApp t;
  // The empty `app_name` makes the entry fall back to the context's product name, "vantu". `entry`
  // points into the temporary folder, so enabling leaves the user's own autostart entries alone.
  auto autostart = std::make_shared<AutostartPlugin>(
      AutostartOptions{.app_name = {}, .executable = "/usr/bin/vantu", .args = {}, .entry = dir_ / "a.desktop"});
  auto updater = std::make_shared<UpdaterPlugin>();
  t.builder.plugin(autostart).plugin(updater);
  t.start();
  ASSERT_TRUE(autostart->launch_at_login().enable().ok());
  // The newline is part of the match, so a longer name that merely begins with "vantu" would not
  // pass.
  EXPECT_NE(autostart->launch_at_login().entry_text().find("Name=vantu\n"), std::string::npos);
  EXPECT_FALSE(updater->updater().enabled());
}

}  // namespace
}  // namespace vantu::framework::plugins
