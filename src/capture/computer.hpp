#pragma once
// Computer use: while an agent controls an application, the outside agent runtime records the session here, binds
// Control+Alt+Escape and opens click-through border windows ("computer-border-<n>") showing the border page. This
// program reports the session and stops it, from that shortcut or from the console.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::computer {

struct Session {
  std::string requester;  // who asked for the control
  std::string name;       // the controlled application's name
  std::optional<std::string> bundle_id;
  std::int32_t pid = 0;
};

// The computer-use session. Starts with none.
struct ComputerUse {
  std::mutex mu;
  std::optional<Session> session;
};

// The chord that stops a session, as the runtime binds it.
inline constexpr std::string_view kStopChord = "Control+Alt+Escape";
inline constexpr std::string_view kBorderLabelPrefix = "computer-border-";
inline constexpr std::string_view kBorderPath = "/__vantu/computer-border";

// "computer-border-" followed by a decimal number.
bool is_border_label(std::string_view label);

// {"pid", "name", "bundleId" (null when none)}, or null with no session.
json::Value status(ComputerUse& use);

// Ends the session, if any: unbinds the chord, closes the border windows on the main thread (not waiting), audits
// "computer-stopped" with the reason ("shortcut" or "settings") and logs it. With no session it does nothing.
void stop(framework::App& app, std::string_view reason);
// stop() with "shortcut" on the blocking pool; the shortcut handler does not wait for it.
void stop_thread(framework::App& app);
// On the main thread: destroys every border window; a failure leaves that one.
void close_borders(framework::App& app);

// The border page: a glowing outline and one label naming the application of the query parameter "app".
std::string_view border_page();

}  // namespace vantu::computer
