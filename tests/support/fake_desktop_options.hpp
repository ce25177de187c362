#pragma once
// The assembled application's options with stand-ins for what reaches the desktop, for programs that run it on
// the GTK backend (end-to-end tests, benchmarks): the keychain given, a fake tray and fake global shortcuts, no
// notification server, applications recorded instead of started; the single-instance socket and the autostart
// entry under `dir`. Link vantu_startup and vantu_test_support.

#include <filesystem>
#include <memory>

#include "platform/credential_store.hpp"
#include "src/startup/assembly.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/recording_app_launcher.hpp"

namespace vantu::testing {

inline main::Options fake_desktop_options(const std::filesystem::path& dir,
                                          std::shared_ptr<platform::CredentialStore> credentials) {
  main::Options options;
  options.services.credentials = std::move(credentials);
  options.services.trays = [](framework::App&) { return std::make_shared<framework::plugins::FakeTrays>(); };
  options.services.apps = std::make_shared<RecordingAppLauncher>();
  options.single_instance.dir = dir / "instance";
  options.single_instance.cwd = dir.root_path().string();
  options.autostart.entry = dir / "autostart.desktop";
  options.notifications =
      [](framework::plugins::MainDispatcher) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
    return Error("no notification server here");
  };
  options.global_shortcuts = [](framework::plugins::MainDispatcher, framework::plugins::GlobalShortcuts::Handler h)
      -> Result<std::unique_ptr<framework::plugins::GlobalShortcuts>> {
    return std::unique_ptr<framework::plugins::GlobalShortcuts>(
        std::make_unique<framework::plugins::FakeGlobalShortcuts>(std::move(h)));
  };
  return options;
}

}  // namespace vantu::testing
