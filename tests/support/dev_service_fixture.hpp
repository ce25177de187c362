#pragma once
// The loopback dev service for one test's temporary HOME: it runs in-process, the HOME's settings.json points the
// application at its two listeners, and the test console is installed as 1.0.0 without network. Use it with
// StartupApp: construct it on the app's `home` before `start()`.

#include <stdexcept>

#include "tests/integration/startup/startup_fixture.hpp"
#include "tools/devservice/bundle.hpp"
#include "tools/devservice/dev_service.hpp"

namespace vantu::testing {

class DevServiceHome {
 public:
  static constexpr const char* kEnvironment = "dev";

  explicit DevServiceHome(const TempHome& home, devservice::Options options = {}) : home_(home) {
    auto started = devservice::DevService::start(std::move(options));
    if (!started) {
      ADD_FAILURE() << "the dev service did not start: " << started.error().text();
      return;
    }
    service_ = std::move(*started);
    write_settings();
    install_console();
  }

  devservice::DevService& service() {
    if (!service_) throw std::runtime_error("the dev service did not start");
    return *service_;
  }

  // Saves a sign-in of `user` that the service knows, so the start-up restore keeps the application in `main`.
  void save_sign_in(platform::CredentialStore& credentials, const std::string& user = "u1") {
    auto token = service().issue_refresh_token(user);
    ASSERT_TRUE(token.ok()) << token.error().text();
    ASSERT_TRUE(credentials.set("io.vantu.desktop", std::string("refresh-token:") + kEnvironment, *token).ok());
  }

  // The environment that names the two listeners, as settings.json holds it.
  nlohmann::json environment() {
    return {{"name", kEnvironment},
            {"platformUrl", service().service_url()},
            {"keycloakUrl", service().identity_url()},
            {"keycloakRealm", devservice::kRealm},
            {"keycloakClientId", devservice::kClientId}};
  }

  // Writes settings.json: the environment and the manifest address, with `more` on top.
  void write_settings(const nlohmann::json& more = nlohmann::json::object()) {
    nlohmann::json settings{{"environment", environment()}, {"consoleManifestUrl", service().manifest_url()}};
    settings.update(more);
    write_file(home_.config() / "settings.json", settings.dump(2));
  }

  fs::path console_dir() const { return home_.data() / "console"; }

 private:
  // As an install from the service would leave it: versions/1.0.0/ and current.json.
  void install_console() {
    const std::string version(devservice::kFirstVersion);
    auto written = devservice::write_console(console_dir() / "versions" / version, version);
    if (!written) ADD_FAILURE() << written.error().text();
    nlohmann::ordered_json installed;
    installed["version"] = version;
    installed["dir"] = version;
    installed["installedAt"] =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    installed["source"] = service().service_url() + "/desktop/console/bundle-" + version + ".tar.gz";
    write_file(console_dir() / "current.json", installed.dump(2));
  }

  const TempHome& home_;
  std::unique_ptr<devservice::DevService> service_;
};

}  // namespace vantu::testing
