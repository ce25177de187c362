#pragma once
// The set-up step: turns the empty application into the running one, once, on the main thread, before the
// first window shows. Its failure ends start-up ("Failed to setup app: " and the error).

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "base/local_time.hpp"
#include "framework/app.hpp"
#include "framework/plugins/tray.hpp"
#include "platform/accessibility.hpp"
#include "platform/app_launcher.hpp"
#include "platform/audio_input.hpp"
#include "platform/calendar_store.hpp"
#include "platform/color_sampler.hpp"
#include "platform/credential_store.hpp"
#include "platform/dock.hpp"
#include "platform/file_manager.hpp"
#include "platform/opener.hpp"
#include "platform/owner_auth.hpp"
#include "platform/system_info.hpp"
#include "platform/frontmost_window.hpp"
#include "platform/handoff.hpp"
#include "platform/pasteboard.hpp"
#include "platform/screen_capture.hpp"
#include "platform/searchable_index.hpp"
#include "platform/sound_player.hpp"
#include "platform/speech.hpp"
#include "platform/system_hotkeys.hpp"
#include "platform/on_screen_windows.hpp"
#include "platform/system_metrics.hpp"
#include "platform/text_recognizer.hpp"
#include "src/console/app_update.hpp"
#include "src/palette/panel.hpp"

namespace vantu::main {

// Every platform service the areas reach through the application: the program leaves most of them empty and gets
// this desktop's, the tests put fakes in. Each member says what an empty one stands for.
struct Services {
  std::shared_ptr<platform::CredentialStore> credentials;
  std::shared_ptr<platform::Opener> opener;
  // Made on the main thread when the set-up step starts (the platform's tray needs its toolkit running).
  std::function<std::shared_ptr<framework::plugins::Trays>(framework::App&)> trays;
  app_update::CopyFn copy;  // empty: the system copy
  // Made when the set-up step starts (it works through the application's main thread); empty: no clipboard.
  std::function<std::shared_ptr<platform::Pasteboard>(framework::App&)> pasteboard;
  std::shared_ptr<platform::FrontmostWindow> frontmost;       // null: no window is ever known
  std::shared_ptr<TimeZone> zone;                             // null: the system's
  std::shared_ptr<platform::SystemMetrics> metrics;           // null: this computer's
  std::shared_ptr<platform::FileManager> files;               // null: the desktop's
  std::shared_ptr<platform::SystemInfo> system_info;          // null: this computer's, without an accent colour
  std::shared_ptr<platform::SpeechService> speech;            // null: this computer's
  std::shared_ptr<platform::AudioInput> audio;                // null: this computer's
  std::shared_ptr<platform::SystemHotkeys> hotkeys;           // null: this desktop's
  std::shared_ptr<platform::OnScreenWindows> screen_windows;  // null: this display's
  std::function<bool()> reduce_motion;                        // empty: the desktop's setting
  // Made when the set-up step starts (it hands opened items to the main thread); empty: no desktop search.
  std::function<std::shared_ptr<platform::SearchableIndex>(framework::App&)> searchable;
  std::shared_ptr<platform::SoundPlayer> sounds;              // null: this computer's
  std::shared_ptr<platform::AppLauncher> apps;                // null: this desktop's
  std::shared_ptr<platform::CalendarStore> calendar;          // null: no calendar
  std::shared_ptr<platform::HandoffSink> handoff;             // null: none (this desktop has no hand-off)
  std::shared_ptr<platform::ScreenCapture> screen_capture;    // null: no pictures of the screen
  std::shared_ptr<platform::Accessibility> accessibility;     // null: other applications are never read
  std::shared_ptr<platform::TextRecognizer> text_recognizer;  // null: no text is ever read from a picture
  std::shared_ptr<platform::ColorSampler> color_sampler;      // null: no colour can be picked
  // Made when the set-up step starts (its quick list reports choices on the main thread); empty: no dock.
  std::function<std::shared_ptr<platform::Dock>(framework::App&)> dock;
  std::shared_ptr<platform::OwnerAuth> owner_auth;  // null: the owner can never be asked
  // Made when the set-up step starts; its missing members (or all, when empty) are this desktop's.
  std::function<palette::Desktop(framework::App&)> palette_desktop;
};

// Makes the services reachable from the application (managed records); an empty one gets what its member says.
void install_services(framework::App& app, const Services& services);

Status setup(framework::App& app);

// Starts loading the hidden panels' pages, one at a time as the program is idle, the palette first (a panel shown
// earlier has started already). Start-up builds them without loading; this runs once the first window's page has
// drawn its content. Main thread.
void load_panels(framework::App& app);

}  // namespace vantu::main
