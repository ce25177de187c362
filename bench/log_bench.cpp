// Cost of a log call on the calling thread: a record the filter rejects, an accepted record queued for the log
// file, and an accepted record the file's full queue drops (the terminal output is left out so that only the file
// path is measured). Queued and dropped records are timed apart: a run that mixed them would look faster the more
// it dropped. The queued run logs in bursts well under the queue's size and lets the writer drain between them
// (not timed); its "dropped" counter must stay 0.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/log.hpp"
#include "base/log_file.hpp"
#include "base/log_filter.hpp"
#include "base/log_sink.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantu;

struct Installed {
  fs::path dir;
  std::shared_ptr<log::FileWriter> file;

  Installed() {
    char tmpl[] = "/tmp/vantu-log-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto opened = log::FileWriter::open(log::FileOptions{.dir = dir}, system_clock().wall());
    if (!opened) std::abort();
    file = *opened;
    std::vector<log::Output> outputs;
    outputs.push_back(log::Output{log::Filter::from_variable(nullptr), false, file});
    log::install(std::make_unique<log::Pipeline>(std::move(outputs)));
  }
  ~Installed() {
    file->stop();
    fs::remove_all(dir);
  }
};

Installed& installed() {
  static Installed i;
  return i;
}

void log_settings_saved() {
  log::info("vantu_desktop::state", "settings saved",
            {{"path", "/home/user/.config/io.vantu.desktop/settings.json"}, {"bytes", 2048}, {"ok", true}});
}

void BM_RejectedByLevel(benchmark::State& state) {
  installed();
  for (auto _ : state) log::debug("vantu_desktop::state", "state loaded", {{"items", 3}});
}
BENCHMARK(BM_RejectedByLevel);

void BM_RejectedByTarget(benchmark::State& state) {
  installed();
  for (auto _ : state) log::info("glib::Gtk", "widget realized", {{"id", 7}});
}
BENCHMARK(BM_RejectedByTarget);

void BM_AcceptedQueuedForFile(benchmark::State& state) {
  constexpr std::int64_t kBurst = 1000;
  auto& i = installed();
  const auto dropped_before = i.file->dropped();
  std::int64_t n = 0;
  for (auto _ : state) {
    log_settings_saved();
    if (++n % kBurst == 0) {
      state.PauseTiming();
      std::this_thread::sleep_for(4 * log::kFileBatchPause);
      state.ResumeTiming();
    }
  }
  state.counters["dropped"] = static_cast<double>(i.file->dropped() - dropped_before);
}
BENCHMARK(BM_AcceptedQueuedForFile);

// The queue full (a writer that was stopped drops every line the same way): what a dropped record costs.
void BM_AcceptedDroppedQueueFull(benchmark::State& state) {
  auto& i = installed();
  i.file->stop();
  const auto dropped_before = i.file->dropped();
  for (auto _ : state) log_settings_saved();
  state.counters["dropped"] = static_cast<double>(i.file->dropped() - dropped_before);
}
BENCHMARK(BM_AcceptedDroppedQueueFull);

}  // namespace

BENCHMARK_MAIN();
