#pragma once
// The permissions vantu uses on this computer: what each is for, its state read from the service behind it, the
// desktop's settings pane where one exists, and the summary dialog of the menu. The owner's password check that
// the console asks for before a sensitive step is here too (bridge::local_authenticate).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "platform/audio_input.hpp"
#include "platform/owner_auth.hpp"
#include "platform/speech.hpp"

namespace vantu::framework {
class App;
namespace plugins {
class Notifications;
}
}  // namespace vantu::framework

namespace vantu::permissions {

struct PermissionRow {
  std::string key;
  std::string label;
  std::string state;  // "granted", "denied", "notAsked" or "unknown"
  std::string used_for;
  std::optional<std::uint64_t> count;  // the folders row only
};

// The raw answers of the services, before they become rows.
struct Readings {
  bool screen_recording = false;            // the capture preflight
  bool accessibility = false;               // selection::ax_trusted without a prompt
  std::string microphone;                   // already a state (microphone_state)
  std::string speech;                       // already a state (speech_state)
  int calendar = 0;                         // the calendar store's status
  std::string notifications;                // already a state (notification_state)
  std::uint64_t folders = 0;                // connected folders
  std::optional<std::string> screen_needs;  // what the desktop's capture asks of the user (the portal's way)
};

// The seven rows in their fixed order.
std::vector<PermissionRow> build_rows(const Readings& readings);
// Reads every service (microphone and speech first) and builds the rows. Blocks for at most about a second.
std::vector<PermissionRow> rows(framework::App& app);
// The reply of host_permissions: "count" only on the folders row.
json::Value to_json(const std::vector<PermissionRow>& rows);

// What the system says, else whether the audio server has a default input: "granted" or "notAsked" (or
// "denied" where a system keeps a refusal).
std::string microphone_state(platform::AudioInput& input);
// "unknown" while there is no recogniser at all; else the authorisation's state.
std::string speech_state(platform::SpeechService& speech);
// 3 "granted", 0 "notAsked", anything else "denied".
std::string calendar_state(int status);
// Outside an installed prefix "unknown" at once; else whether the notification server answers within `limit`
// ("granted") or not ("unknown").
std::string notification_state(framework::plugins::Notifications* server, bool installed,
                               std::chrono::milliseconds limit = std::chrono::seconds(1));

// The summary dialog's text for these rows.
std::string summary_text(const std::vector<PermissionRow>& rows);
// The menu's "permissions": the rows in a dialog whose first button opens the privacy pane. Run on a thread of
// its own; it does not wait for the answer.
void summary_dialog(framework::App& app);

// Opens a settings address in the desktop's settings; the palette's pane table by default. A managed record so
// that tests can watch what is opened.
struct PaneOpener {
  std::function<Status(std::string_view url)> open;
};
// The settings address of a permission key ("privacy" and the six panes); none for any other key.
std::optional<std::string_view> pane_address(std::string_view key);
// "모르는 권한이에요: <key>" for an unknown key; else the opener's answer.
Status open_pane(const PaneOpener& opener, std::string_view key);
// The keyboard settings.
Status open_keyboard_settings(const PaneOpener& opener);

}  // namespace vantu::permissions

namespace vantu::bridge {
// The longest reason the prompt is given, in scalar values.
inline constexpr std::size_t kReasonLimit = 120;
// Trims the reason and keeps its first 120 scalar values (a valid UTF-8 text).
std::string reason_for_prompt(std::string_view reason);
// Asks the owner with the reason (trimmed again): true when they passed; false when they refused, cancelled or
// the prompt never answered. Errors: an empty reason, no way to ask here, no owner check at all.
Result<bool> local_authenticate(platform::OwnerAuth* auth, std::string_view reason);
}  // namespace vantu::bridge
