// The microphone through the PulseAudio server (PipeWire's pulse server answers the same protocol). The format
// comes from the server's default source; the capture is a blocking record stream read on a thread of its own.
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio_input.hpp"

namespace vantu::platform {

namespace {

using namespace std::chrono_literals;

// How long asking the server may take before the input counts as missing.
constexpr auto kQueryLimit = 2s;

// Asks the server about its default source; a rate of 0 when there is no server, no source or no answer in time.
class FormatQuery {
 public:
  // Each query has a main loop of its own, so asking disturbs no other loop. Nothing connects yet;
  // query() does that.
  FormatQuery() : loop_(pa_mainloop_new()) {
    if (loop_ != nullptr) context_ = pa_context_new(pa_mainloop_get_api(loop_), "vantu");
  }
  // The context goes before the loop, because it works through the loop's API. Disconnecting first
  // also ends requests that still hold this object's address.
  ~FormatQuery() {
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }
  // A copy would free the loop and context twice, and the callbacks keep a pointer to this very
  // object.
  FormatQuery(const FormatQuery&) = delete;
  FormatQuery& operator=(const FormatQuery&) = delete;

  AudioFormat run() {
    if (context_ == nullptr) return {};
    return query() ? format_ : AudioFormat{};
  }
  // A default source that is not a sink's monitor.
  bool device() { return query() && format_.sample_rate > 0 && !monitor_; }

 private:
  // Connects, learns the default source's name, then asks for that source's format. The three
  // steps share one deadline, so a slow connection leaves less time for the rest. It works once
  // per object, since a context cannot be connected a second time; callers use a fresh FormatQuery
  // for each question.
  bool query() {
    if (context_ == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + kQueryLimit;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (!iterate_until(deadline, [this] { return terminal(pa_context_get_state(context_)); })) return false;
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return false;

    pa_operation* op = pa_context_get_server_info(context_, &FormatQuery::on_server, this);
    // finish() has to come first in this test: it runs the loop that lets on_server fill in the
    // name. An empty name means the server has no default source.
    if (!finish(op, deadline) || default_source_.empty()) return false;
    op = pa_context_get_source_info_by_name(context_, default_source_.c_str(), &FormatQuery::on_source, this);
    return finish(op, deadline);
  }

  // The states in between (connecting, authorizing, setting the name) keep the wait going. A
  // failure ends it too, so query() still has to check for READY.
  static bool terminal(pa_context_state_t s) {
    return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
  }

  // Runs the loop until `done` holds, the deadline passes or the loop fails. The three steps of an
  // iteration are called separately because prepare takes a poll timeout. With 2 s left the poll
  // waits min(2000000, 50000) = 50000 µs; with 12 ms left, 12000 µs.
  template <class Done>
  bool iterate_until(std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0s) return false;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(us, 50'000))) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  // Takes over the reference to `op` and drops it on success and timeout alike. A null `op` means
  // the request could not be made. True means only that the operation ended, not that it found
  // anything.
  bool finish(pa_operation* op, std::chrono::steady_clock::time_point deadline) {
    if (op == nullptr) return false;
    const bool done = iterate_until(deadline, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    pa_operation_unref(op);
    return done;
  }

  // The info is valid only during the callback, so the name is copied.
  static void on_server(pa_context*, const pa_server_info* info, void* self) {
    auto* q = static_cast<FormatQuery*>(self);
    if (info != nullptr && info->default_source_name != nullptr) q->default_source_ = info->default_source_name;
  }

  // Called for the source and then once more with a non-zero `eol` and no info. An unknown source
  // brings only that last call, which leaves format_ at its default.
  static void on_source(pa_context*, const pa_source_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) return;
    auto* q = static_cast<FormatQuery*>(self);
    q->format_ = AudioFormat{static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
    q->monitor_ = info->monitor_of_sink != PA_INVALID_INDEX;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::string default_source_;
  AudioFormat format_;
  bool monitor_ = false;
};

class PulseAudioInput final : public AudioInput {
 public:
  ~PulseAudioInput() override { stop(); }

  MicPermission permission() override { return MicPermission::NotAvailable; }
  void request_permission(std::function<void(bool)>) override {}

  // Each call asks the server anew and may block up to kQueryLimit, so a changed default source is
  // noticed.
  AudioFormat input_format() override { return FormatQuery().run(); }
  bool has_input_device() override { return FormatQuery().device(); }

  std::optional<AudioStartError> start(const AudioFormat& format, std::uint32_t frames, AudioTap tap) override {
    stop();
    // The channel count is checked before it is narrowed to 8 bits below; otherwise 257 channels
    // would pass as 1.
    if (format.sample_rate <= 0 || format.channels == 0 || format.channels > PA_CHANNELS_MAX || frames == 0)
      return AudioStartError{PA_ERR_INVALID, pa_strerror(PA_ERR_INVALID)};
    pa_sample_spec sample_format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sample_rate),
                                 static_cast<std::uint8_t>(format.channels)};
    const std::uint32_t bytes = frames * format.channels * static_cast<std::uint32_t>(sizeof(float));
    pa_buffer_attr attr{};
    // The largest value leaves the buffer's maximum to the server. The fragment size asks for data
    // one tap buffer at a time: 480 frames of 2 channels are 480 * 2 * 4 = 3840 bytes.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = bytes;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "vantu", PA_STREAM_RECORD, nullptr, "push-to-talk", &sample_format,
                                      nullptr, &attr, &error);
    if (stream == nullptr) return AudioStartError{error, pa_strerror(error)};

    std::lock_guard lock(mu_);
    // The thread holds its own reference to the flag, so stop() can drop running_ while the loop
    // still reads it.
    running_ = std::make_shared<std::atomic<bool>>(true);
    thread_ = std::thread([stream, frames, format, tap = std::move(tap), running = running_] {
      AudioBuffer buffer;
      buffer.frames = frames;
      buffer.channels = format.channels;
      std::uint64_t captured = 0;
      while (running->load()) {
        buffer.samples.assign(static_cast<std::size_t>(frames) * format.channels, 0.0f);
        int err = 0;
        if (pa_simple_read(stream, buffer.samples.data(), buffer.samples.size() * sizeof(float), &err) < 0) break;
        // Time is counted in frames read, not taken from a clock, and is that of the buffer's
        // first frame. At 48000 Hz with 480 frames, the third buffer has captured = 960 and is
        // stamped 20 ms.
        buffer.time = std::chrono::nanoseconds(
            static_cast<std::int64_t>(static_cast<double>(captured) * 1e9 / format.sample_rate));
        captured += frames;
        // Checked again because stop() may have come during the read; that last buffer is then
        // dropped.
        if (running->load() && tap) tap(buffer);
      }
      pa_simple_free(stream);
    });
    return std::nullopt;
  }

  void stop() override {
    std::thread thread;
    {
      std::lock_guard lock(mu_);
      if (running_) running_->store(false);
      running_.reset();
      // The thread is moved out so that the join happens without the lock. A second stop() finds
      // an empty thread and returns.
      thread = std::move(thread_);
    }
    // One buffer's time at most: the read in progress returns when its buffer is full.
    if (thread.joinable()) thread.join();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<AudioInput> pulse_audio_input() { return std::make_shared<PulseAudioInput>(); }

}  // namespace vantu::platform
