#pragma once
// The recording indicator: the island at the top centre of the screen that shows what push-to-talk is doing
// (listening with a live level wave, received, an error, or nothing). Voice input drives it; every state change
// supersedes the delayed hides of earlier ones through the generation counter.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace vantu::recording {

struct RecordingState {
  enum class Kind { Listening, Received, Error, Hidden };
  Kind kind = Kind::Hidden;
  std::string error;  // the voice error kind, for Error

  static RecordingState listening() { return {Kind::Listening, {}}; }
  static RecordingState received() { return {Kind::Received, {}}; }
  static RecordingState failed(std::string kind) { return {Kind::Error, std::move(kind)}; }
  static RecordingState hidden() { return {Kind::Hidden, {}}; }
  friend bool operator==(const RecordingState&, const RecordingState&) = default;
};

// The indicator's record. Starts hidden, with no window and generation 0.
struct Indicator {
  std::mutex mu;
  RecordingState state;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> panel_configured{false};
};

inline constexpr std::string_view kLabel = "recording";
inline constexpr double kWidth = 360;
inline constexpr double kHeight = 72;
// The page's fold-up animation; the window is ordered out when it is over.
inline constexpr std::chrono::milliseconds kFoldDelay{420};

// Stores the state and shows it; answers this change's generation. Any thread. A visible state builds the window
// on first use and places it at the top centre of the pointer's monitor; hidden only tells an existing page and
// orders the window out kFoldDelay later, unless another change came meanwhile.
std::uint64_t set_state(framework::App& app, RecordingState state);
// After the delay, hides the indicator unless the state changed since `generation`. Returns at once.
void hide_later(framework::App& app, std::uint64_t generation, std::chrono::nanoseconds delay);
RecordingState current_state(framework::App& app);

// The script that tells the page about a state.
std::string state_script(const RecordingState& state);

// Main thread: the first show gives the window its panel flags; then it comes to the front without the focus.
void show_panel(framework::App& app);
// Main thread: takes the window off the screen.
void hide_panel(framework::App& app);

// The window's page-load hook: a finished load gets the current state.
void eval_state_script(framework::Window& window, const framework::PageLoadEvent& event);

}  // namespace vantu::recording
