// host_local_status's body with 200 folders and 200 tools in config.json and an audit log of 1 MB or 50 MB: only
// the log's tail is read, so its size should not show. Aim: under 5 ms whatever the log's size.
// host_local_restore's body for a 10,485,760-byte copy over a file of the same size (read the copy, keep the file
// as a version, prune, save the index, write, rename) on this machine's disk (the temporary folder), and
// host_local_versions' over 200 versions. Aims: under 200 ms and under 5 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/capture/local.hpp"
#include "src/capture/versions.hpp"

namespace {

using namespace vantu;
namespace fs = std::filesystem;

// A data folder filled once per log size, removed at exit.
class Fixture {
 public:
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vantu-local-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  explicit Fixture(std::size_t log_bytes) : Fixture() {
    local::LocalConfig config;
    for (int i = 0; i < 200; ++i) {
      const std::string id = local::new_id();
      config.folders.push_back({id, "/home/user/projects/p" + std::to_string(i), "p" + std::to_string(i), 1700000000});
      config.tools.push_back({local::new_id(),
                              "tool " + std::to_string(i),
                              local::ToolKind::Script,
                              "/usr/local/bin/t" + std::to_string(i),
                              {"--verbose", "--root", "/srv/x"},
                              id,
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

// A connected folder "w" with a 10 MiB file and one version of it; each restore adds a backup, so the index soon
// holds ten versions of the file and every run prunes one.
void BM_Restore10MiB(benchmark::State& state) {
  Fixture f;
  const fs::path work = f.dir() / "w";
  fs::create_directories(work);
  local::LocalAccess access;
  auto folder = local::connect_folder(local::Place{access, f.dir(), system_clock()}, work);
  if (!folder) std::abort();
  const std::string bytes(10'485'760, 'x');
  std::ofstream(work / "big.bin", std::ios::binary) << bytes;
  fs::create_directories(versions::versions_dir(f.dir()));
  std::ofstream(versions::versions_dir(f.dir()) / "saved", std::ios::binary) << bytes;
  const versions::Version saved{"saved", folder->id, "w", "big.bin", 1, bytes.size(), "agent"};
  if (!versions::save_index(f.dir(), {saved}).ok()) std::abort();
  for (auto _ : state) {
    auto r = versions::restore(f.dir(), system_clock(), "saved");
    if (!r) std::abort();
  }
}
BENCHMARK(BM_Restore10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListVersions200(benchmark::State& state) {
  Fixture f;
  std::vector<versions::Version> index;
  for (int i = 0; i < 200; ++i)
    index.push_back({"v" + std::to_string(i), "0123456789abcdef", "project",
                     "src/file" + std::to_string(i % 20) + ".cpp", 1700000000u + static_cast<unsigned>(i % 50), 4096,
                     "agent"});
  if (!versions::save_index(f.dir(), index).ok()) std::abort();
  for (auto _ : state) {
    auto listed = versions::list_versions(f.dir(), std::nullopt, std::nullopt);
    if (listed.size() != 200) std::abort();
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListVersions200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
