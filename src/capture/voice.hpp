#pragma once
// Push-to-talk voice input: while the voice chord is held the microphone feeds the speech recogniser, every
// transcription goes to the quick launcher, and the recording indicator follows along. Permissions not yet given
// are asked for on a first press, and the user presses again once they are.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "platform/audio_input.hpp"
#include "platform/speech.hpp"

namespace vantu::voice {

// The recording of one press: the microphone, the request it feeds and the recognition.
struct Session {
  std::shared_ptr<platform::SpeechRequest> request;
  std::shared_ptr<platform::SpeechTask> task;
};

// Push-to-talk's record. The flags may be read anywhere; the two slots belong to the main thread.
struct Voice {
  std::atomic<bool> received{false};  // non-blank text came since the last press
  std::atomic<bool> active{false};    // the chord is held and nothing failed since the press
  // Counts presses; results of an older press's recognition are dropped.
  std::atomic<std::uint64_t> press_count{0};
  std::optional<Session> active_session;            // main thread
  std::shared_ptr<platform::SpeechTask> finishing;  // main thread: the released recording's recognition
};

// A transcription is shown as received for this long; an error for kErrorShown.
inline constexpr std::chrono::milliseconds kReceivedShown{1100};
inline constexpr std::chrono::milliseconds kErrorShown{2600};
inline constexpr std::uint32_t kBufferFrames = 1024;
// Level updates to the indicator come at most this often.
inline constexpr std::chrono::milliseconds kLevelInterval{50};

// The voice chord went down: the launcher comes up listening and a recording starts on the main thread.
void press(framework::App& app);
// The voice chord came up: listening ends; the recognition may still deliver its final text.
void release(framework::App& app);

// Main thread: ends what a previous press left running, checks the permissions and starts a recording.
void start_native(framework::App& app);
// Main thread: ends the active recording's audio and answers its recognition (still running), if any.
std::shared_ptr<platform::SpeechTask> stop_audio(framework::App& app);
// Main thread: makes the session the active one.
void store_session(framework::App& app, Session session);

// A failure of the kind: the launcher and the indicator say so; `code` is the system's, when it gave one.
void fail(framework::App& app, std::string_view kind, std::optional<std::int64_t> code = std::nullopt);

platform::MicPermission mic_permission(framework::App& app);
void request_mic_permission(framework::App& app);

// The services' answers.
void on_speech_permission(framework::App& app, platform::SpeechAuthorization status);
void on_mic_permission(framework::App& app, bool granted);
// A recognition's result or error; `press` is the press whose recording it belongs to.
void on_result(framework::App& app, std::uint64_t press, const std::optional<platform::SpeechResult>& result,
               const std::optional<platform::SpeechError>& error);

// The input level of the samples, 0 to 1: their RMS over a 50 dB range (−50 dBFS and below 0, 0 dBFS 1).
float level(std::span<const float> samples);
// The failure kind of a recogniser error code; none for the codes that are no failure.
std::optional<std::string_view> error_kind(std::int64_t code);
// The language the recogniser is asked for.
std::string locale(framework::App& app);

}  // namespace vantu::voice
