#pragma once
// The one record of user settings: its 31 keys in declaration order (the order of settings.json and of the
// settings reply), the nested records and enumerations, the defaults and the shortcut accessors.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "src/app/gadget_settings.hpp"

namespace vantu::state {

// The development deployment, the default server set.
inline constexpr std::string_view kDevPlatformUrl = "https://app.dev.vantu.io";
inline constexpr std::string_view kDevKeycloakUrl = "https://auth.dev.vantu.io";
inline constexpr std::string_view kDevConsoleManifestUrl = "https://console.dev.vantu.io/desktop/console/manifest.json";

// The deployment's own hosts, whose links open without asking: the public web site's two names, matched exactly,
// and the domains of the servers above, each matching itself and every name under it.
inline constexpr std::array<std::string_view, 2> kOwnHosts = {"vantu.io", "www.vantu.io"};
inline constexpr std::array<std::string_view, 3> kOwnDomains = {"app.dev.vantu.io", "auth.dev.vantu.io",
                                                                "console.dev.vantu.io"};

// The server set the application talks to. All five texts are required in JSON.
struct Environment {
  std::string name;
  std::string platform_url;
  std::string keycloak_url;
  std::string keycloak_realm;
  std::string keycloak_client_id;
  // Same environment: all five texts equal byte for byte.
  friend bool operator==(const Environment&, const Environment&) = default;
};

enum class AuthRedirect { Loopback, DeepLink };
// Only these spellings; "deep-link" (the environment variable's) is not one of them.
inline constexpr std::array<std::pair<std::string_view, AuthRedirect>, 2> kAuthRedirects{{
    {"loopback", AuthRedirect::Loopback},
    {"deepLink", AuthRedirect::DeepLink},
}};

// The seven kinds of global shortcut; kind n is bound by the accelerator key 7 + n of Settings.
enum class ShortcutAction : std::uint8_t { Launcher, Capture, Selection, Voice, Palette, Clipboard, Mini };

struct Settings {
  Environment environment;
  bool onboarding_completed = false;
  std::string console_manifest_url;
  bool console_auto_update = true;
  std::optional<std::string> console_dev_url;
  std::string console_start_path;
  bool close_to_tray = true;
  std::optional<std::string> launcher_shortcut;
  std::optional<std::string> capture_shortcut;
  std::optional<std::string> selection_shortcut;
  std::optional<std::string> voice_shortcut;
  std::optional<std::string> palette_shortcut;
  std::optional<std::string> clipboard_shortcut;
  std::optional<std::string> mini_shortcut;
  AuthRedirect auth_redirect = AuthRedirect::Loopback;
  std::optional<std::string> download_dir;
  bool download_ask = false;
  std::optional<std::string> download_tag;
  std::optional<std::string> done_sound;
  bool local_write_touch_id = false;
  bool confirm_new_hosts = false;
  bool meeting_briefing = false;
  bool watch_downloads = false;
  std::optional<double> credit_alert_below;
  bool work_island = false;
  std::optional<std::string> app_update_url;
  bool follow_accent = false;
  bool spotlight_index = false;
  std::optional<double> titlebar_inline_height;
  gadget::GadgetSettings gadget;
  // Call-island position per monitor key, x then y; std::map keeps the keys in byte order.
  std::map<std::string, std::pair<double, double>> call_island;

  friend bool operator==(const Settings&, const Settings&) = default;
};

Environment default_environment();
Settings default_settings();

// A copy of the accelerator of that kind, or none.
std::optional<std::string> shortcut_for(ShortcutAction kind, const Settings& settings);
// Replaces the accelerator of that kind in a caller's copy; none clears it. Does not save.
void set_shortcut(ShortcutAction kind, Settings& settings, std::optional<std::string> accelerator);

// JSON. Reading: unknown keys skipped, a key left out takes its default (inside `gadget` and `palette` one by
// one), a wrong type or a known key given twice fails the whole record.
Result<Environment> environment_from_json(json::Node node);
Result<Settings> settings_from_json(json::Node node);
// The value of settings_save's argument.
Result<Settings> settings_from_value(const json::Value& value);
// The bytes of settings.json: strict text rules on top of the record rules.
Result<Settings> read_settings(std::string_view bytes);

json::Value to_json(const Environment& e);
// The reply form: all 31 keys; a non-finite number becomes null when written.
json::Value to_json(const Settings& s);
// The file form: as to_json, but call-island entries that are not finite are left out, so that the file always
// reads back.
json::Value to_file_json(const Settings& s);
// settings.json's exact text: pretty, two-space indent, no final line feed.
std::string settings_file_text(const Settings& s);

}  // namespace vantu::state
