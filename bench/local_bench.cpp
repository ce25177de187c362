// host_local_status's body with 200 folders and 200 tools in config.json and an audit log of 1 MB or 50 MB: only
// the log's tail is read, so its size should not show. Aim: under 5 ms whatever the log's size.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/capture/local.hpp"

namespace {

using namespace vantu;
namespace fs = std::filesystem;

// A data folder filled once per log size, removed at exit.
class Fixture {
 public:
  explicit Fixture(std::size_t log_bytes) {
    std::string tmpl = (fs::temp_directory_path() / "vantu-local-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    local::LocalConfig config;
    for (int i = 0; i < 200; ++i) {
      const std::string id = local::new_id();
      config.folders.push_back({id, "/home/user/projects/p" + std::to_string(i), "p" + std::to_string(i), 1700000000});
      config.tools.push_back({local::new_id(), "tool " + std::to_string(i), local::ToolKind::Script,
                              "/usr/local/bin/t" + std::to_string(i), {"--verbose", "--root", "/srv/x"}, id,
                              1700000000});
      config.allow.push_back({"read", id, 1700000000});
    }
    if (!local::save_config(dir_, config).ok()) std::abort();
    std::ofstream log(local::audit_path(dir_), std::ios::binary);
    const std::string line =
        R"({"at":1700000000,"event":"file-read","requester":"agent","op":"read","kind":"file","folder":"0123456789abcdef","path":"src/main.cpp","decision":"always","outcome":"ok"})"
        "\n";
    for (std::size_t written = 0; written < log_bytes; written += line.size()) log << line;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

void BM_LocalStatus(benchmark::State& state) {
  static Fixture small(1u << 20);
  static Fixture large(50u << 20);
  const Fixture& f = state.range(0) == 1 ? small : large;
  for (auto _ : state) {
    auto status = local::status(f.dir());
    if (status["folders"].size() != 200 || status["recent"].size() != 20) std::abort();
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_LocalStatus)->Arg(1)->Arg(50)->ArgName("logMB")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
