#pragma once
// The microphone: the default input's format, and 32-bit float capture in fixed-size buffers handed to a tap on
// the capture's own thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantu::platform {

// What the system says about the application's use of the microphone; NotAvailable where it keeps no such
// permission.
enum class MicPermission { Granted, Denied, Undetermined, NotAvailable };

struct AudioFormat {
  double sample_rate = 0;  // 0 or less: no usable input
  std::uint32_t channels = 0;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

struct AudioBuffer {
  // Interleaved 32-bit float samples, `frames` × `channels` of them; empty when the data is not float.
  std::vector<float> samples;
  std::uint32_t frames = 0;
  std::uint32_t channels = 1;
  // When its first frame was captured, counted from the start of the capture.
  std::chrono::nanoseconds time{0};
};

using AudioTap = std::function<void(const AudioBuffer&)>;

struct AudioStartError {
  std::int64_t code = 0;
  std::string message;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  virtual MicPermission permission() = 0;
  // Asks the user; the answer comes on another thread. Does nothing where no permission exists.
  virtual void request_permission(std::function<void(bool granted)> done) = 0;

  // The default input's format; a rate of 0 when there is no audio server or no input.
  virtual AudioFormat input_format() = 0;
  // Whether the default input is a device that hears the room: a sound server without a microphone offers the
  // monitor of its output as the default input, which web pages cannot capture from.
  virtual bool has_input_device() { return input_format().sample_rate > 0; }
  // Starts capturing from the default input in that format, `frames` frames a buffer, each handed to the tap on
  // the capture's thread. Replaces a capture still running. On failure nothing runs.
  virtual std::optional<AudioStartError> start(const AudioFormat& format, std::uint32_t frames, AudioTap tap) = 0;
  // Ends the capture; no buffer reaches the tap once it has returned.
  virtual void stop() = 0;
};

// Whether the application may take sound from the microphone now, as the permission list shows it and as the
// console's calls are allowed: the system's answer where it keeps a permission, else whether the audio server has a
// input device. May wait for the audio server.
enum class MicAccess { Granted, Denied, NotAsked };
inline MicAccess microphone_access(AudioInput& input) {
  switch (input.permission()) {
    case MicPermission::Granted: return MicAccess::Granted;
    case MicPermission::Denied: return MicAccess::Denied;
    case MicPermission::Undetermined: return MicAccess::NotAsked;
    case MicPermission::NotAvailable: break;
  }
  return input.has_input_device() ? MicAccess::Granted : MicAccess::NotAsked;
}

// The default input of the PulseAudio server (PipeWire's pulse server too). There is no microphone permission.
std::shared_ptr<AudioInput> pulse_audio_input();

}  // namespace vantu::platform
