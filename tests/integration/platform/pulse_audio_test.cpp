// The microphone on a private PulseAudio server: the default source's format, 32-bit float buffers of the asked
// size with their capture times, which default source is a device, and no server at all.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/audio_input.hpp"
#include "tests/support/private_pulse.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

TEST(PulseAudioInput, TheSinkMonitorGivesItsFormatAndFullBuffers) {
  PrivatePulse pulse;
  auto input = platform::pulse_audio_input();
  EXPECT_EQ(input->permission(), platform::MicPermission::NotAvailable);
  const platform::AudioFormat format = input->input_format();
  ASSERT_EQ(format, (platform::AudioFormat{PrivatePulse::kRate, PrivatePulse::kChannels}));

  std::mutex mu;
  std::condition_variable cv;
  std::vector<platform::AudioBuffer> buffers;
  ASSERT_EQ(input->start(format, 1024,
                         [&](const platform::AudioBuffer& b) {
                           std::lock_guard lock(mu);
                           buffers.push_back(b);
                           cv.notify_all();
                         }),
            std::nullopt);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return buffers.size() >= 3; })) << "buffers: " << buffers.size();
  }
  input->stop();
  std::lock_guard lock(mu);
  const std::size_t seen = buffers.size();
  for (std::size_t i = 0; i < seen; ++i) {
    EXPECT_EQ(buffers[i].frames, 1024u);
    EXPECT_EQ(buffers[i].channels, PrivatePulse::kChannels);
    EXPECT_EQ(buffers[i].samples.size(), 1024u * PrivatePulse::kChannels);
    // Each buffer starts 1024 frames after the one before.
    const double expected_s = static_cast<double>(i) * 1024 / PrivatePulse::kRate;
    EXPECT_NEAR(std::chrono::duration<double>(buffers[i].time).count(), expected_s, 1e-6) << i;
  }
  EXPECT_EQ(buffers.size(), seen) << "nothing reaches the tap after stop()";
}

// What the permission list and the console's calls read: a monitor of the output is no microphone, a real source is.
TEST(PulseAudioInput, OnlyARealSourceCountsAsAnInputDevice) {
  {
    PrivatePulse monitor_only;
    auto input = platform::pulse_audio_input();
    EXPECT_GT(input->input_format().sample_rate, 0) << "push-to-talk still records the monitor";
    EXPECT_FALSE(input->has_input_device());
    EXPECT_EQ(platform::microphone_access(*input), platform::MicAccess::NotAsked);
  }
  PrivatePulse with_source(/*tone=*/true);
  auto input = platform::pulse_audio_input();
  EXPECT_TRUE(input->has_input_device());
  EXPECT_EQ(platform::microphone_access(*input), platform::MicAccess::Granted);
}

TEST(PulseAudioInput, NoServerMeansNoMicrophone) {
  TempDir dir;
  ScopedEnv env{"PULSE_SERVER"};
  ScopedEnv::set("PULSE_SERVER", ("unix:" + (dir.path() / "none").string()).c_str());
  auto input = platform::pulse_audio_input();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(input->input_format().sample_rate, 0);
  EXPECT_FALSE(input->has_input_device());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  const auto failed = input->start({48000, 1}, 1024, [](const platform::AudioBuffer&) {});
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->code, 0);
  EXPECT_FALSE(failed->message.empty());
}

}  // namespace
}  // namespace vantu::testing
