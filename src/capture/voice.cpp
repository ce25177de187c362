/*
 * Runs push-to-talk speech input around one shared record. A press marks the record active and
 * queues the start on the main thread, which checks both permissions, opens the microphone and
 * attaches a recognition. Audio buffers then feed the request on the capture's thread while
 * transcriptions go to the launcher. A release queues the stop and parks the recognition so that
 * it can still deliver its last text. The next press cancels what is parked, and the press counter
 * drops results that arrive late all the same. Failures go through one routine that clears the
 * active flag and tells launcher and indicator.
 */
#include "src/capture/voice.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "src/capture/recording.hpp"
#include "src/palette/launcher.hpp"

namespace vantu::voice {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::voice";
constexpr std::string_view kDefaultLocale = "ko-KR";

Voice& record(framework::App& app) { return app.state<Voice>(); }

// The level meter of one recording's audio: when the last level went out, in milliseconds from the capture's start
// (0: none yet). Only the capture's thread touches it.
struct Meter {
  // Zero doubles as the mark for no level sent, so a real time of 0 is stored as 1.
  std::int64_t last_ms = 0;
};

// Text that is not valid UTF-8 is judged on a lossy copy.
bool blank(const std::string& text) {
  return text::is_utf8(text) ? text::trim(text).empty() : text::trim(text::utf8_lossy(text)).empty();
}

// Called by release when text came while the chord was held, and by on_result when the first text
// comes after it.
void show_received(framework::App& app) {
  const std::uint64_t generation = recording::set_state(app, recording::RecordingState::received());
  recording::hide_later(app, generation, kReceivedShown);
}

// Every buffer of the capture, on its thread: a level for the indicator now and then, and the audio for the
// recogniser always.
void on_audio_buffer(framework::App& app, Meter& meter, platform::SpeechRequest& request,
                     const platform::AudioBuffer& buffer) {
  if (!buffer.samples.empty()) {
    const std::size_t stride = buffer.channels == 0 ? 1 : buffer.channels;
    // Samples are interleaved, so the first channel is every stride-th value. The smaller count
    // keeps the index inside the data: 1024 stated frames with 1500 stereo samples give 750.
    const std::size_t frames = std::min<std::size_t>(buffer.frames, buffer.samples.size() / stride);
    std::vector<float> first(frames);
    for (std::size_t i = 0; i < frames; ++i) first[i] = buffer.samples[i * stride];

    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(buffer.time).count();
    // With a last level at 120 ms the next is due from 170 ms on. The time is recorded even when
    // the indicator is not listening and gets nothing.
    const bool due = meter.last_ms == 0 || meter.last_ms + kLevelInterval.count() <= now;
    if (due) {
      meter.last_ms = now == 0 ? 1 : now;
      const float value = level(first);
      if (recording::current_state(app).kind == recording::RecordingState::Kind::Listening) {
        if (auto window = app.get_window(recording::kLabel))
          (void)window->eval(fmt::format("window.__vantuRecording?.level({:.3f})", value));
      }
    }
  }
  // Outside the checks above, so neither the throttling nor an empty sample list holds audio back
  // from the recogniser.
  request.append(buffer);
}

}  // namespace

void press(framework::App& app) {
  log::info(kTarget, "voice press");
  launcher::show_launcher(app);
  (void)launcher::emit_voice_state(app, "start");
  Voice& v = record(app);
  // Counted before the flags are reset, so that results of earlier presses are already stale when
  // this press begins.
  ++v.press_count;
  v.received = false;
  v.active = true;
  recording::set_state(app, recording::RecordingState::listening());
  app.run_on_main([&app] { start_native(app); });
}

void release(framework::App& app) {
  log::info(kTarget, "voice release");
  (void)launcher::emit_voice_state(app, "stop");
  Voice& v = record(app);
  // After a failure the flag is already false, so a release does not hide the error the indicator
  // is showing.
  if (v.active.exchange(false)) {
    if (v.received) {
      show_received(app);
    } else if (recording::current_state(app).kind != recording::RecordingState::Kind::Hidden) {
      recording::set_state(app, recording::RecordingState::hidden());
    }
  }
  app.run_on_main([&app] {
    // The task is kept rather than cancelled because its final text may still be on the way.
    // Without an active session, finishing keeps its value.
    if (auto task = stop_audio(app)) record(app).finishing = std::move(task);
  });
}

void start_native(framework::App& app) {
  Voice& v = record(app);
  // Whatever an earlier press left running belongs to that press: cancelled, so none of its late results can
  // reach this one.
  if (auto task = stop_audio(app)) task->cancel();
  if (auto task = std::exchange(v.finishing, nullptr)) task->cancel();

  auto speech = app.try_state<platform::SpeechService>();
  auto audio = app.try_state<platform::AudioInput>();
  if (!speech || !audio) {
    fail(app, "unavailable");
    return;
  }

  // Asking for a permission ends this attempt: the answer comes through a callback, and recording
  // needs a new press. The microphone is looked at only once speech is authorized.
  switch (speech->authorization()) {
    case platform::SpeechAuthorization::NotDetermined:
      log::info(kTarget, "voice asking speech permission");
      speech->request_authorization(
          [&app](platform::SpeechAuthorization status) { on_speech_permission(app, status); });
      return;
    case platform::SpeechAuthorization::Authorized: break;
    case platform::SpeechAuthorization::Denied:
    case platform::SpeechAuthorization::Restricted: fail(app, "speech-denied"); return;
  }

  switch (mic_permission(app)) {
    case platform::MicPermission::Denied: fail(app, "mic-denied"); return;
    case platform::MicPermission::Undetermined:
      log::info(kTarget, "voice asking mic permission");
      request_mic_permission(app);
      return;
    case platform::MicPermission::Granted:
    // Goes on like Granted; an input without a usable format is turned down further below.
    case platform::MicPermission::NotAvailable: break;
  }

  auto recognizer = speech->recognizer(locale(app));
  if (!recognizer) recognizer = speech->default_recognizer();
  if (!recognizer || !recognizer->available()) {
    fail(app, "unavailable");
    return;
  }
  const bool on_device = recognizer->supports_on_device();
  auto request = recognizer->new_request({.partial_results = true, .on_device = on_device, .punctuation = true});
  if (!request) {
    fail(app, "unavailable");
    return;
  }

  const platform::AudioFormat format = audio->input_format();
  if (format.sample_rate <= 0 || format.channels == 0) {
    fail(app, "no-microphone");
    return;
  }
  // Shared because the tap outlives this function. The tap holds the request too, so both last as
  // long as the callback does.
  auto meter = std::make_shared<Meter>();
  auto tap = [&app, meter, request](const platform::AudioBuffer& buffer) {
    on_audio_buffer(app, *meter, *request, buffer);
  };
  // A value here means the start failed. No session is stored yet, so stop_audio would find
  // nothing to end.
  if (auto failed = audio->start(format, kBufferFrames, std::move(tap))) {
    fail(app, "audio-start", failed->code);
    return;
  }

  // Captured by value so that each result carries its own press; reading the counter inside the
  // callback would make every result look current.
  const std::uint64_t press_id = v.press_count.load();
  auto task = recognizer->start_task(request, [&app, press_id](const std::optional<platform::SpeechResult>& result,
                                                               const std::optional<platform::SpeechError>& error) {
    on_result(app, press_id, result, error);
  });
  log::info(kTarget, "voice listening", {{"on_device", on_device}});
  store_session(app, Session{std::move(request), std::move(task)});
}

std::shared_ptr<platform::SpeechTask> stop_audio(framework::App& app) {
  Voice& v = record(app);
  if (!v.active_session) return nullptr;
  // The slot is emptied first, so a second call finds no session and returns null. Input stops
  // before the request is told that its audio has ended, because the tap appends buffers while
  // input runs.
  Session session = std::move(*v.active_session);
  v.active_session.reset();
  if (auto audio = app.try_state<platform::AudioInput>()) audio->stop();
  if (session.request) session.request->end_audio();
  return std::move(session.task);
}

void store_session(framework::App& app, Session session) { record(app).active_session = std::move(session); }

// Leaves an active session in place; its audio ends when release or the next start_native calls
// stop_audio.
void fail(framework::App& app, std::string_view kind, std::optional<std::int64_t> code) {
  if (code) log::info(kTarget, "voice error", {{"kind", kind}, {"code", *code}});
  else log::info(kTarget, "voice error", {{"kind", kind}, {"code", "none"}});
  (void)launcher::emit_voice_error(app, std::string(kind));
  (void)launcher::emit_voice_state(app, "stop");
  record(app).active = false;
  const std::uint64_t generation = recording::set_state(app, recording::RecordingState::failed(std::string(kind)));
  recording::hide_later(app, generation, kErrorShown);
}

platform::MicPermission mic_permission(framework::App& app) {
  auto audio = app.try_state<platform::AudioInput>();
  return audio ? audio->permission() : platform::MicPermission::NotAvailable;
}

void request_mic_permission(framework::App& app) {
  if (auto audio = app.try_state<platform::AudioInput>())
    audio->request_permission([&app](bool granted) { on_mic_permission(app, granted); });
}

void on_speech_permission(framework::App& app, platform::SpeechAuthorization status) {
  if (status != platform::SpeechAuthorization::Authorized) {
    fail(app, "speech-denied");
    return;
  }
  log::info(kTarget, "voice speech granted");
  // The press-again notice uses the error channel but is no failure: no stop is sent and the
  // indicator keeps its state. A denied microphone is reported on the next press.
  if (mic_permission(app) == platform::MicPermission::Undetermined) request_mic_permission(app);
  else (void)launcher::emit_voice_error(app, "press-again");
}

void on_mic_permission(framework::App& app, bool granted) {
  if (!granted) {
    fail(app, "mic-denied");
    return;
  }
  log::info(kTarget, "voice mic granted");
  (void)launcher::emit_voice_error(app, "press-again");
}

void on_result(framework::App& app, std::uint64_t press_id, const std::optional<platform::SpeechResult>& result,
               const std::optional<platform::SpeechError>& error) {
  Voice& v = record(app);
  if (press_id != v.press_count.load()) return;  // a recognition of an earlier press
  if (result) {
    // Only the first non-blank text of a press passes the exchange. While the chord is held
    // nothing is shown here, since release does it. Blank text still reaches the launcher below.
    if (!blank(result->text) && !v.received.exchange(true) && !v.active) show_received(app);
    framework::Json payload = framework::Json::object();
    payload["text"] = result->text;
    payload["isFinal"] = result->is_final;
    app.emit_to("launcher", "launcher://voice-text", payload);
  }
  if (error) {
    if (auto kind = error_kind(error->code)) fail(app, *kind, error->code);
  }
}

float level(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  const float mean = sum / static_cast<float>(samples.size());
  const float rms = std::sqrt(mean);
  // A NaN would pass through the clamp unchanged and end up in the indicator's script, so a result
  // that is not finite counts as silence.
  if (mean == 0.0f || !std::isfinite(rms)) return 0.0f;
  // An RMS of 0.1 is -20 dB, which gives (-20 + 50) / 50 = 0.6.
  const float value = (20.0f * std::log10(rms) + 50.0f) / 50.0f;
  return std::clamp(value, 0.0f, 1.0f);
}

std::optional<std::string_view> error_kind(std::int64_t code) {
  switch (code) {
    case 1:
    case 216:
    case 301: return std::nullopt;
    case 1101:
    case 1700: return "unavailable";
    case 1110: return "no-speech";
    default: return "failed";
  }
}

std::string locale(framework::App& app) {
  auto speech = app.try_state<platform::SpeechService>();
  std::optional<std::string> preferred = speech ? speech->preferred_locale() : std::nullopt;
  return preferred && !preferred->empty() ? *preferred : std::string(kDefaultLocale);
}

}  // namespace vantu::voice
