/*
 * Registers the application state and the areas' records on a bare app, then looks each of them up
 * by its type. The screens record is registered by a separate, later call, so the test also checks
 * that it is absent until then.
 */
#include "src/startup/managed.hpp"

#include <gtest/gtest.h>

#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/downloads.hpp"
#include "src/capture/files.hpp"
#include "src/capture/local.hpp"
#include "src/console/app_update.hpp"
#include "src/console/screens.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/context.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/search.hpp"

namespace vantu::state {
namespace {

// Runs handed-over work at once on the calling thread and reports that thread as the main one, so
// registration needs no event loop. Emitted events are dropped.
class BareApp : public framework::App {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> task) override { task(); }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void run_on_main_sync(std::function<void()> fn) override { fn(); }
  bool is_main_thread() const override { return true; }
  void emit_to(std::string_view, std::string_view, const framework::Json&) override {}

 protected:
  framework::StateRegistry& states() const override { return registry_; }

 private:
  // Mutable so that the const accessor can return a registry that registration may change.
  mutable framework::StateRegistry registry_;
};

TEST(ManagedStateTest, RegistersFifteenThenScreens) {
  BareApp app;
  auto client = http::Client::create();
  ASSERT_TRUE(client);
  // "/d" is the data folder, from which the clipboard history's path below is derived.
  auto state = std::make_shared<AppState>("/c", "/d", *client, LoadedSettings{default_settings()});
  register_records(app, state);

  // Comparing addresses shows that the app hands back this very object and not a copy. It is the
  // first of the fifteen records; the lookups below cover the other fourteen.
  EXPECT_EQ(&app.state<AppState>(), state.get());
  app.state<app_update::AppUpdate>();
  EXPECT_EQ(app.state<menu::Zoom>().factor, 1.0);
  app.state<downloads::Downloads>();
  app.state<files::DroppedFiles>();
  app.state<search::SearchIndex>();
  app.state<local::LocalAccess>();
  app.state<palette::Palette>();
  app.state<call::Calls>();
  EXPECT_EQ(app.state<clipboard::ClipboardHistory>().dir, std::filesystem::path("/d/clipboard"));
  app.state<computer::ComputerUse>();
  app.state<context::Contexts>();
  app.state<outbox::Outbox>();
  app.state<tray::Tray>();
  app.state<gadget::Gadget>();

  // A missing record gives null here, so the same lookup can be made before and after the screens
  // are registered.
  EXPECT_EQ(app.try_state<screens::Screens>(), nullptr);
  register_screens(app, std::make_shared<screens::Screens>());
  EXPECT_NE(app.try_state<screens::Screens>(), nullptr);
}

}  // namespace
}  // namespace vantu::state
