#pragma once
// A microphone for tests: the test sets its permission and format, makes a start fail with a code, answers the
// permission request (on another thread) and pushes buffers with the capture times it chooses.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio_input.hpp"

namespace vantu::testing {

class FakeAudioInput final : public platform::AudioInput {
 public:
  ~FakeAudioInput() override {
    for (auto& t : threads_) t.join();
  }

  platform::MicPermission permission() override { return mic.load(); }
  void request_permission(std::function<void(bool)> done) override {
    std::lock_guard lock(mu_);
    ++asked;
    pending_ = std::move(done);
  }
  platform::AudioFormat input_format() override {
    std::lock_guard lock(mu_);
    return format;
  }
  std::optional<platform::AudioStartError> start(const platform::AudioFormat& f, std::uint32_t frames,
                                                 platform::AudioTap tap) override {
    std::lock_guard lock(mu_);
    ++starts;
    if (start_error) return start_error;
    started_format = f;
    buffer_frames = frames;
    tap_ = std::move(tap);
    return std::nullopt;
  }
  void stop() override {
    std::lock_guard lock(mu_);
    ++stops;
    tap_ = nullptr;
  }

  bool capturing() const {
    std::lock_guard lock(mu_);
    return static_cast<bool>(tap_);
  }
  // Hands a buffer of mono samples, captured at `time`, to the running capture (on the calling thread).
  void push(std::vector<float> samples, std::chrono::milliseconds time) {
    platform::AudioBuffer b;
    b.frames = static_cast<std::uint32_t>(samples.size());
    b.channels = 1;
    b.samples = std::move(samples);
    b.time = time;
    push(b);
  }
  void push(const platform::AudioBuffer& buffer) {
    platform::AudioTap tap;
    {
      std::lock_guard lock(mu_);
      tap = tap_;
    }
    if (tap) tap(buffer);
  }
  // The user's answer to the pending permission request, on another thread.
  void answer(bool granted) {
    std::function<void(bool)> done;
    {
      std::lock_guard lock(mu_);
      done = std::move(pending_);
    }
    mic = granted ? platform::MicPermission::Granted : platform::MicPermission::Denied;
    if (done) threads_.emplace_back([done, granted] { done(granted); });
  }

  std::atomic<platform::MicPermission> mic{platform::MicPermission::NotAvailable};
  platform::AudioFormat format{48000, 1};
  std::optional<platform::AudioStartError> start_error;
  std::atomic<int> asked{0};
  int starts = 0;
  int stops = 0;
  platform::AudioFormat started_format;
  std::uint32_t buffer_frames = 0;

 private:
  mutable std::mutex mu_;
  platform::AudioTap tap_;
  std::function<void(bool)> pending_;
  std::vector<std::thread> threads_;
};

}  // namespace vantu::testing
