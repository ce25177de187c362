#pragma once
// The whole application on the headless backend, assembled as the program assembles it, in a temporary HOME,
// with a fake keychain, fake tray, fake global shortcuts, a manual clock and the log caught in memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "platform/credential_store.hpp"
#include "platform/opener.hpp"
#include "tests/support/fake_sound_player.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"
#include "tests/support/fake_capture_services.hpp"
#include "tests/support/fake_desktop_services.hpp"
#include "tests/support/fake_on_screen_windows.hpp"
#include "tests/support/fake_owner_auth.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/recording_dock.hpp"
#include "tests/support/recording_app_launcher.hpp"
#include "tests/support/recording_files.hpp"
#include "tests/support/fake_system_hotkeys.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {

namespace fs = std::filesystem;

// A fresh HOME with no XDG overrides and no console address override, restored afterwards.
class TempHome {
 public:
  TempHome() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "VANTU_CONSOLE_URL"})
      ScopedEnv::set(v, nullptr);
    ScopedEnv::set("HOME", dir_.path().c_str());
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path config() const { return path() / ".config/io.vantu.desktop"; }
  fs::path data() const { return path() / ".local/share/io.vantu.desktop"; }

  // A console bundle of one page, installed as 1.0.0, for tests that need a console but not its behaviour.
  void install_console() const {
    write_file(data() / "console/versions/1.0.0/app.html", "<!doctype html><title>console</title>");
    write_file(data() / "console/current.json",
               R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})");
  }

 private:
  ScopedEnv env_{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "VANTU_CONSOLE_URL"};
  TempDir dir_{"vantu-startup"};
};

class StartupApp {
 public:
  explicit StartupApp(std::string filter = "vantu_desktop=info") {
    auto parsed = log::Filter::parse_strict(filter);
    std::vector<log::Output> outputs;
    outputs.push_back(log::Output{*parsed, false, sink_});
    pipeline_ = std::make_unique<log::testing::ScopedPipeline>(std::make_unique<log::Pipeline>(std::move(outputs)));
    backend = std::make_shared<framework::headless::HeadlessBackend>();
    backend->set_monitors({framework::Monitor{"HDMI-1", {0, 0}, {1920, 1080}, 1.0, {0, 0}, {1920, 1080}}});
  }

  ~StartupApp() {
    app.reset();
    backend.reset();
  }

  // Builds and starts the application; answers the set-up step's outcome.
  Status start(std::vector<std::string> args = {"vantu"}) {
    main::Options options;
    options.services.credentials = credentials;
    options.services.opener = opener;
    options.services.trays = [this](framework::App&) { return trays; };
    options.services.copy = copy;
    options.services.pasteboard = [this](framework::App&) { return pasteboard; };
    options.services.frontmost = frontmost;
    options.services.zone = zone;
    options.services.metrics = metrics;
    options.services.files = files;
    options.services.system_info = system_info;
    options.services.speech = speech;
    options.services.audio = audio;
    options.services.hotkeys = hotkeys;
    options.services.screen_windows = screen_windows;
    options.services.reduce_motion = [this] { return reduce_motion.load(); };
    options.services.searchable = searchable;
    options.services.sounds = sound_player ? sound_player : sounds;
    options.services.screen_capture = screen;
    options.services.accessibility = accessibility;
    options.services.text_recognizer = text_reader;
    options.services.color_sampler = sampler;
    options.services.apps = apps;
    options.services.calendar = calendar;
    options.services.dock = [this](framework::App&) { return dock; };
    options.services.owner_auth = owner_auth;
    options.services.palette_desktop = palette_desktop;
    options.single_instance.dir = home.path() / "run";
    options.single_instance.cwd = "/";
    options.autostart.entry = home.path() / "autostart.desktop";
    options.notifications = notifications;
    options.updater = updater;
    if (!options.notifications)
      options.notifications =
          [](framework::plugins::MainDispatcher) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
        return Error("no notification server in tests");
      };
    options.global_shortcuts = [this](framework::plugins::MainDispatcher,
                                      framework::plugins::GlobalShortcuts::Handler h)
        -> Result<std::unique_ptr<framework::plugins::GlobalShortcuts>> {
      auto fake = std::make_unique<framework::plugins::FakeGlobalShortcuts>(std::move(h));
      for (const auto& chord : taken_chords) {
        auto a = framework::plugins::parse_accelerator(chord);
        if (a) fake->set_taken(*a);
      }
      if (shortcuts_presses_only) fake->set_presses_only();
      shortcuts = fake.get();
      return std::unique_ptr<framework::plugins::GlobalShortcuts>(std::move(fake));
    };
    framework::Builder builder;
    const auto assembled = main::assemble(builder, std::move(options));
    builder.args(std::move(args));
    framework::RuntimeOptions runtime;
    runtime.async_threads = 2;
    runtime.blocking_threads = 1;
    runtime.scheduler = scheduler;
    builder.runtime(runtime);

    auto context = main::build_context_with(
        shell_assets ? std::make_shared<const assets::AssetTable>(assets::shell_assets()) : nullptr);
    if (!context) return context.error();
    auto built = builder.build(main::framework_context(*context, assembled), backend);
    if (!built) return built.error();
    app = std::move(*built);
    auto st = app->start(main::on_run_event);
    if (pump_after_start) backend->pump();
    return st;
  }

  state::AppState& state() { return app->state<state::AppState>(); }

  // Moves the manual clock; timers that fall due run on the pool and may post to the main thread.
  void advance(std::chrono::nanoseconds d) {
    scheduler->advance(d);
    settle();
  }
  // Waits for the start-up session restore and what it posts to the main thread (with no saved sign-in it brings
  // set-up forward, which takes the focus from any window a test showed meanwhile).
  void settle_restore() {
    ASSERT_TRUE(backend->pump_until([&] { return !app->state<console::ConsoleState>().restoring.load(); },
                                    std::chrono::seconds(30)));
    settle();
  }
  // Lets pool work and what it posts to the main thread finish.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      backend->pump();
    }
  }

  std::vector<std::string> lines() const { return sink_->lines(); }
  std::string log() const { return sink_->text(); }
  bool logged(const std::string& part) const { return log().find(part) != std::string::npos; }

  TempHome home;
  ManualClock clock;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock);
  std::shared_ptr<testing::MemoryCredentialStore> credentials = std::make_shared<testing::MemoryCredentialStore>();
  // The browser; none: the assembly's stand-in, which opens nothing.
  std::shared_ptr<platform::Opener> opener;
  std::shared_ptr<framework::plugins::FakeTrays> trays = std::make_shared<framework::plugins::FakeTrays>();
  app_update::CopyFn copy;
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeFrontmostWindow> frontmost = std::make_shared<FakeFrontmostWindow>();
  std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
  std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
  std::shared_ptr<FakeTextRecognizer> text_reader = std::make_shared<FakeTextRecognizer>();
  std::shared_ptr<FakeColorSampler> sampler = std::make_shared<FakeColorSampler>();
  std::shared_ptr<TimeZone> zone = fixed_time_zone(std::chrono::hours{9});
  std::shared_ptr<platform::SystemMetrics> metrics;   // null: this computer's
  std::shared_ptr<platform::SystemInfo> system_info;  // null: this computer's
  // The desktop's own chords: none unless a test sets some.
  std::shared_ptr<platform::SystemHotkeys> hotkeys = std::make_shared<FakeSystemHotkeys>();
  // The windows the call island's banner watch sees, and whether the desktop asks for less motion.
  std::shared_ptr<FakeOnScreenWindows> screen_windows = std::make_shared<FakeOnScreenWindows>();
  std::atomic<bool> reduce_motion{false};
  // The updater; the program's (switched off in this build) unless a test sets one.
  framework::plugins::UpdaterPlugin::Factory updater;
  std::shared_ptr<RecordingFileManager> files = std::make_shared<RecordingFileManager>();
  std::shared_ptr<platform::SpeechService> speech;  // null: this computer's (no recogniser)
  std::shared_ptr<platform::AudioInput> audio;      // null: this computer's
  // The desktop's search, made as set-up starts; empty: none.
  std::function<std::shared_ptr<platform::SearchableIndex>(framework::App&)> searchable;
  std::shared_ptr<FakeSoundPlayer> sounds = std::make_shared<FakeSoundPlayer>();
  std::shared_ptr<platform::SoundPlayer> sound_player;  // null: `sounds`
  // Applications started from their desktop entries: recorded, never started.
  std::shared_ptr<RecordingAppLauncher> apps = std::make_shared<RecordingAppLauncher>();
  std::shared_ptr<platform::CalendarStore> calendar;  // null: no calendar
  std::shared_ptr<RecordingDock> dock = std::make_shared<RecordingDock>();
  // The owner's password prompt: available, and the owner passes, unless a test says otherwise.
  std::shared_ptr<FakeOwnerAuth> owner_auth = std::make_shared<FakeOwnerAuth>();
  // The palette's file search, previews, applications and icons; empty: this desktop's (no icons).
  std::function<palette::Desktop(framework::App&)> palette_desktop;
  // The notification service; none (no server) unless a test sets one.
  framework::plugins::NotificationPlugin::Factory notifications;
  std::vector<std::string> taken_chords;
  bool shortcuts_presses_only = false;  // like a desktop service that reports no key releases
  bool shell_assets = false;            // the set-up window's embedded shell, as built with the program
  bool pump_after_start = true;         // false: what set-up posted to the main thread waits for the test
  framework::plugins::FakeGlobalShortcuts* shortcuts = nullptr;
  std::shared_ptr<framework::headless::HeadlessBackend> backend;
  std::shared_ptr<framework::App> app;

 private:
  std::shared_ptr<log::testing::CaptureSink> sink_ = std::make_shared<log::testing::CaptureSink>();
  std::unique_ptr<log::testing::ScopedPipeline> pipeline_;
};

}  // namespace vantu::testing
