#pragma once
// The one call the host keeps: started from the palette, followed through the console's reports, hung up or lost,
// and published to the palette and the call island after every change.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/events.hpp"
#include "platform/on_screen_windows.hpp"

namespace vantu::framework {
class App;
class Window;
}  // namespace vantu::framework

namespace vantu::call {

inline constexpr std::string_view kIslandLabel = "call";
inline constexpr std::string_view kCallEvent = "palette://call";
inline constexpr std::string_view kLevelEvent = "palette://call-level";
inline constexpr std::string_view kPaletteLabel = "palette";

// The picture the console chose for the agent.
struct CallCharacter {
  std::string state;  // one of the six character states
  std::string image_url;
  friend bool operator==(const CallCharacter&, const CallCharacter&) = default;
};

// The live call (its JSON form is the CallIslandState pages read).
struct LiveCall {
  std::string call_id;  // "call-" and 16 lower-case hex digits
  std::string agent_id;
  std::string agent_name;
  std::string avatar;
  std::optional<CallCharacter> character;
  bool automatic = false;  // the agent was chosen for "auto"
  std::string phase;
  std::optional<std::string> error;  // at most 120 characters
  std::optional<std::string> path;   // begins with "/" and not with "//"
  friend bool operator==(const LiveCall&, const LiveCall&) = default;
};

// One state report of the console.
struct ConsoleCallState {
  std::string call_id;
  std::string phase;
  std::optional<std::string> error;
  std::optional<std::string> path;
  std::optional<CallCharacter> character;
};

Result<CallCharacter> call_character_from_json(json::Node node);
Result<ConsoleCallState> console_call_state_from_json(json::Node node);

// Keys callId, agentId, agentName, avatar, character (state, imageUrl), auto, phase, error, path; absent ones
// left out. No call is null.
json::Value to_json(const LiveCall& call);
json::Value to_json(const std::optional<LiveCall>& call);

// One of the thirteen phases, compared exactly.
bool is_phase(std::string_view phase);
// "busy", "error", "ended" and "unavailable".
bool is_final_phase(std::string_view phase);

// The character when its state is known and its image address is an http(s) URL of at most 8192 bytes with a host
// and no user name or password; otherwise none.
std::optional<CallCharacter> checked_character(std::optional<CallCharacter> character);
// The path when it begins with "/" and not with "//" ("/" itself kept); otherwise none.
std::optional<std::string> checked_path(std::optional<std::string> path);
// The first 120 characters of the error.
std::optional<std::string> checked_error(std::optional<std::string> error);

// Applies a report whose phase is known and whose character was checked: it must name the stored call, may not
// bring a finished call back, and must change what would be stored. True when the record changed.
bool apply_report(std::optional<LiveCall>& live, const ConsoleCallState& report);

// "call-" and 16 hex digits of a random 64-bit number.
std::string new_call_id();

// "window.__vantuCall?.set(<call or null>)".
std::string state_script(const std::optional<LiveCall>& call);
// "window.__vantuCall?.level(<level with three decimals>)".
std::string level_script(double level);

// Where the island was last placed.
struct IslandScreen {
  std::string key;                             // the monitor key
  double x = 0, y = 0, width = 0, height = 0;  // the monitor's work area in points
};

// The call area's record. Each member has its own lock or is atomic; no code holds two of these locks at once,
// and none is held while emitting, logging, sending to the console or refreshing the island.
struct Calls {
  std::mutex live_mu;
  std::optional<LiveCall> live;

  std::mutex screen_mu;
  std::optional<IslandScreen> screen;
  std::mutex home_mu;
  std::optional<std::pair<double, double>> home;  // the island's resting top-left, in points
  std::mutex nudge_mu;
  double nudge = 0;  // points the island stands left of `home`, clear of banners

  // Rises with every island refresh; delayed island work acts only while it still matches.
  std::atomic<std::uint64_t> generation{0};
  // Set while the user drags the island (between the page's drag start and the drag's end).
  std::atomic<bool> dragging{false};
  // Counts the island's moves during a drag; only the newest move's timer ends the drag.
  std::atomic<std::uint64_t> drag_generation{0};
  // The palette has taken the island's place (it hid the island while it is open).
  std::atomic<bool> palette_open{false};
  // The island's banner watch is running.
  std::atomic<bool> watching{false};
};

// What the island needs of the desktop (managed by start-up).
struct IslandServices {
  std::shared_ptr<platform::OnScreenWindows> screen_windows;  // null: the island never steps aside
  std::function<bool()> reduce_motion;                        // empty: motion allowed
};

// A finished call stays this long after the island last showed it.
inline constexpr std::chrono::milliseconds kFinalClear{2600};
// The drag has ended when no move came for this long.
inline constexpr std::chrono::milliseconds kDragSettle{300};

// A copy of the live call.
std::optional<LiveCall> current(framework::App& app);

// None when a call may be placed now, else the text to show (Korean or English by the locale).
std::optional<std::string> check_can_call(framework::App& app);

// The console's report, taken only from `main`: known phase, checked character, stored call, no revival, a
// change. Then "consent" hides the palette and shows `main`, and the call is published.
void report_state(framework::App& app, std::string_view window_label, ConsoleCallState report);

// The voice level of the live call (from `main`, finite, not over), clamped to 0..1: to the palette while it
// shows the call, else to the island.
void report_level(framework::App& app, std::string_view window_label, std::string_view call_id, double level);

// The user hung up: a live call ends, the console is told, and the call is published.
void hang_up(framework::App& app);

// The console page went away: a live call ends as lost, without telling the console.
void mark_lost(framework::App& app);

// Sends the call (or null) to the palette and refreshes the island.
void publish(framework::App& app);

// The island refresh: a new generation; a finished call is dropped kFinalClear later unless the island was
// refreshed again meanwhile.
void show_island(framework::App& app);

// The island's page leaves; the panel goes kClearHide later unless the island was refreshed meanwhile.
inline constexpr std::chrono::milliseconds kClearHide{480};
void clear_island(framework::App& app, std::uint64_t generation);

// The island page's load hook: a finished load gets the live call unless the palette shows it.
void eval_island_script(framework::Window& window, const framework::PageLoadEvent& event);

// The page began to drag the island.
void drag_start(framework::App& app);
// The page's drag call came back. The desktop's window drag may still be going on (GTK's returns at once), so
// the drag ends kDragSettle after this or after the last move, whichever comes later.
void drag_end(framework::App& app);
// After kDragSettle on the application's scheduler, calls finish_drag when `generation` is still current and the
// pointer's button is up; while it is held, looks again kDragSettle later.
void schedule_drag_end(framework::App& app, std::uint64_t generation);
// Once per drag: the island kept inside the monitor under its pill, its place saved for that monitor, then slid
// there.
void finish_drag(framework::App& app);
// Back to the default place of the island's monitor; the saved place is forgotten.
void reset_island(framework::App& app);

// Banner watch and slides.
inline constexpr std::chrono::milliseconds kBannerTick{200};
inline constexpr std::chrono::milliseconds kBannerReturn{600};
inline constexpr std::chrono::milliseconds kSlideStep{16};

}  // namespace vantu::call
