// The dev service fixture with the application on the headless backend: the application starts on the settings
// it wrote, finds the installed test console, and its own HTTP client reaches both listeners.

#include "src/console/console.hpp"
#include "src/console/updater.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {
namespace {

TEST(DevServiceHomeTest, TheApplicationStartsOnTheDevEnvironmentWithTheTestConsoleInstalled) {
  StartupApp app;
  DevServiceHome dev(app.home);
  ASSERT_TRUE(app.start().ok()) << app.log();

  const auto settings = state::settings_snapshot(app.state());
  EXPECT_EQ(settings.environment, (state::Environment{"dev", dev.service().service_url(), dev.service().identity_url(),
                                                      "vantu", "vantu-platform"}));
  EXPECT_EQ(settings.console_manifest_url, dev.service().manifest_url());
  EXPECT_EQ(app.log().find("WARN"), std::string::npos) << app.log();

  EXPECT_TRUE(console::is_available(app.state()));
  EXPECT_EQ(updater::installed_bundle_dir(app.state().data_dir), dev.console_dir() / "versions" / "1.0.0");
  auto installed = nlohmann::ordered_json::parse(read_file(dev.console_dir() / "current.json"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : installed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "dir", "installedAt", "source"}));
  EXPECT_EQ(installed["source"], dev.service().service_url() + "/desktop/console/bundle-1.0.0.tar.gz");
  const std::string app_html = read_file(dev.console_dir() / "versions/1.0.0/app.html");
  EXPECT_NE(app_html.find("content=\"1.0.0\""), std::string::npos);

  // What the installed record names is what the service publishes.
  const auto& http = app.state().http;
  for (const auto& url : {settings.environment.platform_url + "/", settings.environment.keycloak_url + "/"}) {
    auto probe = http.get(url);
    ASSERT_TRUE(probe) << probe.error().text();
    EXPECT_EQ(probe->status, 200) << url;
  }
  auto manifest = http.get(settings.console_manifest_url);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(nlohmann::json::parse(manifest->body)["version"], "1.0.0");
  auto bundle = http.get(installed["source"].get<std::string>());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->status, 200);
  EXPECT_EQ(bundle->header("content-type"), "application/gzip");
}

}  // namespace
}  // namespace vantu::testing
