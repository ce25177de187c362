// The diagnostics export from the save dialog's answer to the renamed archive: the three newest log files
// chosen, their last 5 MiB read, tarred, compressed at level 6 and written beside the target, then renamed.
// Three logs of 5 MiB of log lines each. Aim: under 0.5 s.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "src/console/diagnostics.hpp"

namespace {

using namespace vantu;
namespace fs = std::filesystem;

class LogFolder {
 public:
  LogFolder() {
    std::string tmpl = (fs::temp_directory_path() / "vantu-diagnostics-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    fs::create_directories(logs());
    std::uint64_t n = 0;
    for (int day = 1; day <= 3; ++day) {
      std::ofstream out(logs() / fmt::format("vantu.2025-03-0{}.log", day), std::ios::binary);
      for (std::size_t written = 0; written < diagnostics::kLogTail;) {
        // Lines as the log writes them: time stamps, levels, targets and fields that vary.
        const std::string line = fmt::format(
            "2025-03-0{}T08:{:02}:{:02}.{:06}Z  INFO vantu_desktop::{}: {} id={} path=\"/home/user/w/{}.txt\"\n", day,
            n / 60 % 60, n % 60, n * 7919 % 1000000, n % 3 ? "palette" : "console",
            n % 5 ? "palette query answered" : "console access token served", n, n * 31 % 1000);
        out << line;
        written += line.size();
        ++n;
      }
    }
  }
  ~LogFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path logs() const { return dir_ / "logs"; }
  fs::path archive() const { return dir_ / "vantu-diagnostics.tar.gz"; }

 private:
  fs::path dir_;
};

void BM_ExportThreeFullLogs(benchmark::State& state) {
  static LogFolder folder;
  const std::string info(600, ' ');
  for (auto _ : state) {
    const diagnostics::ArchiveContents contents{info, diagnostics::recent_log_files(folder.logs())};
    if (!diagnostics::write_archive(folder.archive(), contents, WallTime{}).ok()) std::abort();
  }
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(folder.archive()));
}
BENCHMARK(BM_ExportThreeFullLogs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
