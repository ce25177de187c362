#pragma once
// Short system sounds by name (the task-done sound). Playing never blocks the caller; what the player makes of
// the sound afterwards is its own business.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing the named sound and returns; an error only when the player could not be started.
  virtual Status play(std::string_view name) = 0;
};

// The task-done sound's names in their order, each with the file of the freedesktop sound theme that plays it
// here (one distinct file each).
struct ThemeSound {
  std::string_view name;
  std::string_view file;  // in the theme's stereo folder
};
inline constexpr std::array<ThemeSound, 14> kThemeSounds = {{
    {"Basso", "dialog-error.oga"},
    {"Blow", "service-logout.oga"},
    {"Bottle", "message-new-instant.oga"},
    {"Frog", "window-question.oga"},
    {"Funk", "suspend-error.oga"},
    {"Glass", "complete.oga"},
    {"Hero", "service-login.oga"},
    {"Morse", "audio-volume-change.oga"},
    {"Ping", "bell.oga"},
    {"Pop", "device-added.oga"},
    {"Purr", "message.oga"},
    {"Sosumi", "dialog-warning.oga"},
    {"Submarine", "dialog-information.oga"},
    {"Tink", "window-attention.oga"},
}};

struct PaplayOptions {
  std::string program = "paplay";                                         // looked up on PATH
  std::filesystem::path folder = "/usr/share/sounds/freedesktop/stereo";  // the theme's sounds
  // Called on the reaping thread with the player's exit status (tests).
  std::function<void(int status)> exited;
};

// paplay on the freedesktop theme's file of the name, as a child process without a shell whose standard streams
// go nowhere; a thread of its own waits for it, so nothing finished is left behind. A name outside the table
// plays nothing.
std::shared_ptr<SoundPlayer> paplay_sound_player(PaplayOptions options = {});

}  // namespace vantu::platform
