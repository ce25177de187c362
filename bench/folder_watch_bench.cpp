// One pass of the download-folder watcher over a folder of 2,000 files on this machine's disk (the temporary
// folder): list through the filter, compare with the previous pass, sort what is new, and leave out the
// application's own downloads (50 recorded). Every file is complete on the measured pass, so all of them are
// compared, moved and sorted. Aim: under 10 ms, so that looking every 10 s costs under 0.1 % of a core. A look at
// a folder that has not changed since (BM_UnchangedLook, the usual case) lists nothing.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/capture/downloads.hpp"
#include "src/capture/folder_watch.hpp"

namespace {

using namespace vantu;
namespace fs = std::filesystem;

class Folder {
 public:
  explicit Folder(int files) {
    std::string tmpl = (fs::temp_directory_path() / "vantu-watch-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    for (int i = 0; i < files; ++i) {
      // Some names the filter drops, the rest finished files of a few sizes.
      const std::string name =
          i % 40 == 0 ? "partial-" + std::to_string(i) + ".crdownload" : "file-" + std::to_string(files - i) + ".pdf";
      std::ofstream(dir_ / name) << std::string(static_cast<std::size_t>(1 + i % 7), 'x');
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

void BM_WatchPass(benchmark::State& state) {
  static Folder folder(2000);
  downloads::Downloads saved;
  for (int i = 1; i <= 50; ++i) saved.finished.push_back(folder.dir() / ("file-" + std::to_string(i * 7) + ".pdf"));
  // The state after two passes that saw an empty folder fill up: every file pending with its current size.
  std::optional<folder_watch::WatchState> before;
  (void)folder_watch::pass(before, folder.dir(), std::vector<folder_watch::FolderEntry>{}, saved);
  (void)folder_watch::pass(before, folder.dir(), folder_watch::list_folder(folder.dir()), saved);
  std::size_t announced = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<folder_watch::WatchState> watch = before;
    state.ResumeTiming();
    announced = folder_watch::pass(watch, folder.dir(), folder_watch::list_folder(folder.dir()), saved).size();
    benchmark::DoNotOptimize(announced);
  }
  state.counters["announced"] = static_cast<double>(announced);
}
BENCHMARK(BM_WatchPass)->Unit(benchmark::kMillisecond);

// The look every 10 s at the same folder when nothing was added, removed or renamed since the last pass and no
// file waits for a second look: one stat of the folder, no listing.
void BM_UnchangedLook(benchmark::State& state) {
  static Folder folder(2000);
  downloads::Downloads saved;
  std::optional<folder_watch::WatchState> watch;
  (void)folder_watch::pass(watch, folder.dir(), folder_watch::list_folder(folder.dir()), saved);
  watch->modified = fs::last_write_time(folder.dir());
  for (auto _ : state) {
    std::error_code ec;
    const auto modified = fs::last_write_time(folder.dir(), ec);
    bool listed = false;
    if (folder_watch::needs_listing(watch, folder.dir(), modified)) {
      (void)folder_watch::pass(watch, folder.dir(), folder_watch::list_folder(folder.dir()), saved);
      listed = true;
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_UnchangedLook)->Unit(benchmark::kMicrosecond);

// Watching a folder of 20,000 files as the program does: the first pass (only the newest files listed in full) and a
// later pass after one file arrived (only files changed since listed in full), with the heap the watcher then holds
// ("held_bytes", measured with mallinfo2 around the passes). Aim: the held bytes do not grow with the folder.
void BM_WatchFolderOf20000(benchmark::State& state) {
  static Folder folder(20'000);
  downloads::Downloads saved;
  std::size_t held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t before = ::mallinfo2().uordblks;
    std::optional<folder_watch::WatchState> watch;
    state.ResumeTiming();
    (void)folder_watch::pass(watch, folder.dir(),
                             folder_watch::list_folder(folder.dir(), folder_watch::listing_from(watch, folder.dir())),
                             saved);
    (void)folder_watch::pass(watch, folder.dir(),
                             folder_watch::list_folder(folder.dir(), folder_watch::listing_from(watch, folder.dir())),
                             saved);
    state.PauseTiming();
    held = ::mallinfo2().uordblks - before;
    state.ResumeTiming();
  }
  state.counters["held_bytes"] = static_cast<double>(held);
  state.counters["passes"] = 2;
}
BENCHMARK(BM_WatchFolderOf20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
