/*
 * Follows one voice call through the console's reports and passes its state on to the palette and
 * the island. Reports are filtered by phase, character, path and error, then merged into the
 * shared Calls record under live_mu; a report that changes nothing goes no further. Hanging up and
 * losing the console page end the call through a common helper, then publish as well. publish
 * locks live_mu again through current, so its callers must have released that lock first. Sound
 * levels leave the record untouched and go straight to one of the two windows.
 */
#include "src/capture/call.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>

#include "base/ids.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/console.hpp"
#include "src/console/windows.hpp"
#include "src/palette/palette_panel.hpp"

namespace vantu::call {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::call";

// The final phases must stand here too, because report_state drops a phase missing from this list
// before apply_report can see it.
constexpr std::array<std::string_view, 13> kPhases = {"connecting", "consent",  "preparing", "listening", "holding",
                                                      "working",    "speaking", "attention", "asking",    "unavailable",
                                                      "busy",       "error",    "ended"};
constexpr std::array<std::string_view, 4> kFinalPhases = {"busy", "error", "ended", "unavailable"};
constexpr std::array<std::string_view, 6> kCharacterStates = {"idle",     "error",    "waiting",
                                                              "speaking", "thinking", "listening"};

constexpr std::size_t kMaxImageUrl = 8192;
constexpr std::size_t kMaxError = 120;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The size is checked first, so an overlong text is not parsed at all. The absolute-URI grammar
// has no fragment, so an address ending in "#part" is refused along with relative ones.
bool is_character_url(std::string_view text) {
  if (text.size() > kMaxImageUrl) return false;
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return false;
  const auto& url = *parsed;
  const auto scheme = url.scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
  if (!url.has_authority() || url.encoded_host().empty()) return false;
  // The second test is needed for an address with an empty user name that still carries a
  // password.
  return url.encoded_user().empty() && !url.has_password();
}

// Sets "ended" on a live call that is not over; the copy when it did.
std::optional<LiveCall> end_live(Calls& calls) {
  std::lock_guard lock(calls.live_mu);
  if (!calls.live || is_final_phase(calls.live->phase)) return std::nullopt;
  calls.live->phase = "ended";
  return calls.live;
}

}  // namespace

Result<CallCharacter> call_character_from_json(json::Node node) {
  json::ObjectReader r(node, "struct CallCharacter");
  CallCharacter c;
  r.required("state", c.state, json::as_string);
  r.required("imageUrl", c.image_url, json::as_string);
  return r.finish(std::move(c));
}

Result<ConsoleCallState> console_call_state_from_json(json::Node node) {
  json::ObjectReader r(node, "struct ConsoleCallState");
  ConsoleCallState s;
  r.required("callId", s.call_id, json::as_string);
  r.required("phase", s.phase, json::as_string);
  r.optional("error", s.error, json::as_string);
  r.optional("path", s.path, json::as_string);
  r.optional("character", s.character, &call_character_from_json);
  return r.finish(std::move(s));
}

json::Value to_json(const LiveCall& call) {
  json::Value out = json::Value::object();
  out["callId"] = call.call_id;
  out["agentId"] = call.agent_id;
  out["agentName"] = call.agent_name;
  out["avatar"] = call.avatar;
  if (call.character) {
    json::Value character = json::Value::object();
    character["state"] = call.character->state;
    character["imageUrl"] = call.character->image_url;
    out["character"] = std::move(character);
  }
  out["auto"] = call.automatic;
  out["phase"] = call.phase;
  if (call.error) out["error"] = *call.error;
  if (call.path) out["path"] = *call.path;
  return out;
}

json::Value to_json(const std::optional<LiveCall>& call) { return call ? to_json(*call) : json::Value(nullptr); }

bool is_phase(std::string_view phase) { return one_of(kPhases, phase); }

bool is_final_phase(std::string_view phase) { return one_of(kFinalPhases, phase); }

std::optional<CallCharacter> checked_character(std::optional<CallCharacter> character) {
  if (!character || !one_of(kCharacterStates, character->state) || !is_character_url(character->image_url))
    return std::nullopt;
  return character;
}

std::optional<std::string> checked_path(std::optional<std::string> path) {
  // A browser reads "//name/x" as a path on another host, so the second slash matters: "/a"
  // passes, "//a" does not.
  if (!path || !path->starts_with('/') || path->starts_with("//")) return std::nullopt;
  return path;
}

std::optional<std::string> checked_error(std::optional<std::string> error) {
  if (!error) return std::nullopt;
  return std::string(unicode::first_scalars(*error, kMaxError));
}

bool apply_report(std::optional<LiveCall>& live, const ConsoleCallState& report) {
  // A late report of an earlier call carries another id and is dropped.
  if (!live || live->call_id != report.call_id) return false;
  // A change between two final phases still passes: a call stored as "ended" may become "error",
  // but not "speaking".
  if (is_final_phase(live->phase) && !is_final_phase(report.phase)) return false;
  // Compared as it would be stored, so a console repeating a long error or a refused path changes nothing.
  auto error = checked_error(report.error);
  auto path = checked_path(report.path);
  if (live->phase == report.phase && live->character == report.character && live->error == error && live->path == path)
    return false;
  // The report replaces these four fields as a whole, so one without an error or path clears what
  // was stored before. The call id and the agent's fields stay.
  live->phase = report.phase;
  live->character = report.character;
  live->error = std::move(error);
  live->path = std::move(path);
  return true;
}

std::string new_call_id() { return "call-" + random_hex(8); }

// The "?." makes the script do nothing on a page that has not defined the object yet;
// eval_island_script sends the state again once the page has loaded.
std::string state_script(const std::optional<LiveCall>& call) {
  return "window.__vantuCall?.set(" + json::dump_compact(to_json(call)) + ")";
}

// Expects a finite level, as report_level ensures; 0.25 gives "level(0.250)".
std::string level_script(double level) { return fmt::format("window.__vantuCall?.level({:.3f})", level); }

std::optional<LiveCall> current(framework::App& app) {
  auto& calls = app.state<Calls>();
  std::lock_guard lock(calls.live_mu);
  return calls.live;
}

std::optional<std::string> check_can_call(framework::App& app) {
  const bool ko = console::prefers_korean();
  auto& state = app.state<state::AppState>();
  // The feature list counts only once the main window exists and the console is marked ready.
  // Before that the caller gets the "isn't ready" text instead of the advice to update.
  if (app.get_window(windows::kMainLabel) && state.console_ready.load()) {
    bool callable = false;
    {
      std::lock_guard lock(state.console_features_mu);
      callable = std::find(state.console_features.begin(), state.console_features.end(), "call") !=
                 state.console_features.end();
    }
    if (callable) return std::nullopt;
    return ko ? "이 콘솔은 아직 통화를 몰라요 — 콘솔을 업데이트해 주세요."
              : "This console can't place calls yet — please update it.";
  }
  return ko ? "vantu 창이 아직 준비되지 않았어요. 잠시 뒤 다시 걸어 주세요."
            : "vantu isn't ready yet. Try calling again in a moment.";
}

void report_state(framework::App& app, std::string_view window_label, ConsoleCallState report) {
  if (window_label != windows::kMainLabel || !is_phase(report.phase)) return;
  // Checked before the comparison in apply_report, so a console that repeats a refused character
  // counts as no change. It also keeps the URL parsing outside the lock.
  report.character = checked_character(std::move(report.character));
  auto& calls = app.state<Calls>();
  {
    std::lock_guard lock(calls.live_mu);
    if (!apply_report(calls.live, report)) return;
  }
  log::info(kTarget, "call state", {{"phase", report.phase}});
  if (report.phase == "consent") {
    palette::hide_palette(app);
    windows::show_main_window(app);
  }
  publish(app);
}

void report_level(framework::App& app, std::string_view window_label, std::string_view call_id, double level) {
  if (window_label != windows::kMainLabel || !std::isfinite(level)) return;
  auto& calls = app.state<Calls>();
  {
    std::lock_guard lock(calls.live_mu);
    if (!calls.live || calls.live->call_id != call_id || is_final_phase(calls.live->phase)) return;
  }
  // A level of 1.7 goes out as 1 and -0.2 as 0. The test for finite values above keeps NaN from
  // quietly turning into 0 here.
  level = std::min(1.0, std::max(0.0, level));
  // Each level has one receiver at most: with the palette closed and no island window, it is
  // dropped.
  if (calls.palette_open.load()) {
    app.emit_to(kPaletteLabel, kLevelEvent, json::Value(level));
  } else if (auto island = app.get_window(kIslandLabel)) {
    (void)island->eval(level_script(level));
  }
}

void hang_up(framework::App& app) {
  // A second hang-up finds the call already finished and stops here, so the console is not told
  // twice.
  auto ended = end_live(app.state<Calls>());
  if (!ended) return;
  log::info(kTarget, "call end");
  (void)windows::send_console_action_quiet(app, windows::action::CallEnd{ended->call_id});
  publish(app);
}

void mark_lost(framework::App& app) {
  auto calls = app.try_state<Calls>();
  if (!calls || !end_live(*calls)) return;
  log::info(kTarget, "call lost (console reloaded)");
  publish(app);
}

void publish(framework::App& app) {
  app.emit_to(kPaletteLabel, kCallEvent, to_json(current(app)));
  show_island(app);
}

}  // namespace vantu::call
