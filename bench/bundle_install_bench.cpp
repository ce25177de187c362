// Installing a 20 MB console bundle from a local file (read, SHA-256, unpack, record) against the same work done
// by `sha256sum` and `tar xzf` on the same file. Aim: the install within 1.2 times the two tools together.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "src/app/state.hpp"
#include "src/console/updater.hpp"
#include "tests/support/tar_gz.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vantu;

// Script-like text that compresses about as well as a real bundle's, and some incompressible assets.
std::string bundle_archive() {
  // The fixed seed makes the archive's contents the same on each run, so that timings can be
  // compared.
  std::mt19937 rng(7);
  const char* words[] = {"const ", "function ", "return ", "this.",   "=> ",     "{",     "}",
                         "(",      ")",         ";\n",     "await ",  "if (",    "else ", "value",
                         "state",  "props",     "render",  "console", "window.", "0x1f"};
  std::vector<testing::TarEntry> entries{{"app.html", "<!doctype html><script src=assets/app-0.js></script>"}};
  std::size_t text = 0;
  for (int i = 0; text < 30u * 1024 * 1024; ++i) {
    std::string bytes;
    while (bytes.size() < 512 * 1024) bytes += words[rng() % std::size(words)] + std::to_string(rng() % 1000);
    // The size must be added before the string is moved into the entry below. Each file holds just
    // over 512 KiB, so the loop ends after 60 files.
    text += bytes.size();
    entries.push_back({fmt::format("assets/app-{}.js", i), std::move(bytes)});
  }
  for (int i = 0; i < 40; ++i) {
    std::string bytes(256 * 1024, '\0');
    // Random bytes do not compress, so these 40 files add about 10 MiB to the archive whatever the
    // compressor does.
    for (char& c : bytes) c = static_cast<char>(rng());
    entries.push_back({fmt::format("assets/image-{}.webp", i), std::move(bytes)});
  }
  return testing::tar_gz(entries);
}

struct Fixture {
  Fixture() {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vantu-bundle-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    const std::string bytes = bundle_archive();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir / "bundle.tar.gz", std::ios::binary) << bytes;
    // The checksum is taken from the same bytes that were written, so it matches the file on disk.
    manifest = {"1.0.0", "bundle.tar.gz", testing::sha256_hex(bytes), std::nullopt, std::nullopt};
    std::ofstream(dir / "manifest.json") << json::dump_pretty(updater::to_json(manifest));
    state::LoadedSettings loaded;
    loaded.settings = state::default_settings();
    loaded.settings.console_manifest_url = "file://" + (dir / "manifest.json").string();
    state = std::make_unique<state::AppState>(dir / "config", dir / "data", *http::Client::create(), std::move(loaded));
    size = bytes.size();
  }
  ~Fixture() { fs::remove_all(dir); }
  fs::path dir;
  updater::Manifest manifest;
  std::unique_ptr<state::AppState> state;
  std::size_t size = 0;
};

Fixture& fixture() {
  // Built on the first call and shared by both benchmarks, which therefore work on the same
  // archive. Each calls this before its loop, keeping the costly setup out of the timing.
  static Fixture f;
  return f;
}

void run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // posix_spawnp wants mutable pointers, hence the arguments taken by value. They point into
  // `args`, which must not change until the process is started.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is discarded; a tool's error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool that fails early would look fast, so anything but a clean exit ends the whole
  // benchmark.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_InstallFromFile(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) {
    auto installed = updater::install_console_bundle(*f.state, f.manifest);
    if (!installed) st.SkipWithError(installed.error().text().c_str());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * f.size));
  st.counters["archive_MiB"] = static_cast<double>(f.size) / (1024 * 1024);
}

void BM_Sha256sumThenTarXzf(benchmark::State& st) {
  Fixture& f = fixture();
  const fs::path out = f.dir / "tar-out";
  for (auto _ : st) {
    // Emptying the output folder is not part of the tools' work, so it stays untimed. The folder
    // must exist again before tar runs, since "-C" changes into it.
    st.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    st.ResumeTiming();
    run({"sha256sum", (f.dir / "bundle.tar.gz").string()});
    run({"tar", "xzf", (f.dir / "bundle.tar.gz").string(), "-C", out.string()});
  }
  // Both benchmarks count the compressed size, so their byte rates compare directly.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * f.size));
}

BENCHMARK(BM_InstallFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
// Wall-clock time is needed here: the tools run as child processes, whose work does not show in
// this process's own CPU time.
BENCHMARK(BM_Sha256sumThenTarXzf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
