// host_permissions' rows with every source answering at once (the microphone, speech, calendar, a notification
// server that answers, two connected folders in config.json) and with the notification server silent. Aims: under
// 50 ms, and at most 1.05 s (the notification row gives the server one second).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "src/capture/local.hpp"
#include "src/capture/permissions.hpp"
#include "tests/support/fake_audio_input.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/fake_speech.hpp"

namespace {

using namespace vantu;
namespace fs = std::filesystem;

void BM_PermissionRows(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vantu-permissions-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  const fs::path dir = tmpl;
  local::LocalConfig config;
  config.folders.push_back({local::new_id(), "/home/user/a", "a", 1700000000});
  config.folders.push_back({local::new_id(), "/home/user/b", "b", 1700000000});
  if (!local::save_config(dir, config).ok()) std::abort();

  testing::FakeAudioInput mic;
  mic.format = platform::AudioFormat{48000, 1};
  testing::FakeSpeechService speech;
  framework::plugins::FakeNotifications server([](std::function<void()> fn) { fn(); });
  if (state.range(0) == 0) server.hold_capabilities();

  for (auto _ : state) {
    permissions::Readings r;
    r.microphone = permissions::microphone_state(mic);
    r.speech = permissions::speech_state(speech);
    r.screen_recording = true;
    r.accessibility = true;
    r.calendar = 3;
    r.notifications = permissions::notification_state(&server, true);
    r.folders = local::connected_folders(dir).size();
    benchmark::DoNotOptimize(permissions::to_json(permissions::build_rows(r)));
  }
  server.release();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_PermissionRows)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PermissionRows)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
