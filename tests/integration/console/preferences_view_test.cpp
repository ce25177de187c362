// The console's view of the preferences, built from the running application's settings and services.
#include <gtest/gtest.h>

#include "src/console/preferences_view.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

TEST(PreferencesViewTest, FillsEveryKeyFromTheSettingsAndTheServices) {
  StartupApp app;
  write_file(app.home.config() / "settings.json",
             R"({"launcherShortcut": null, "downloadDir": "/no/such/folder", "creditAlertBelow": 100})");
  std::filesystem::create_directories(app.home.path() / "Downloads");
  ASSERT_TRUE(app.start().ok());

  const state::Preferences view = bridge::preferences_view(*app.app);
  const json::Value written = state::to_json(view);
  EXPECT_EQ(written.size(), 22u);
  EXPECT_EQ(written["launcherShortcut"], "");
  EXPECT_EQ(written["launchAtLogin"], false);
  EXPECT_EQ(written["downloadDir"], (app.home.path() / "Downloads").string()) << "a missing folder falls back";
  EXPECT_EQ(written["doneSound"], "");
  EXPECT_EQ(json::dump_compact(written["creditAlertBelow"]), "100.0");

  // Launch at login that cannot be read is left absent and said in the log.
  std::filesystem::create_directories(app.home.path() / "autostart.desktop");
  const state::Preferences unreadable = bridge::preferences_view(*app.app);
  EXPECT_FALSE(unreadable.launch_at_login.has_value());
  EXPECT_EQ(state::to_json(unreadable)["launchAtLogin"], nullptr);
  EXPECT_TRUE(app.logged("launch-at-login state unavailable: "));
}

}  // namespace
}  // namespace vantu::testing
