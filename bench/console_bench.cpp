// The scheme "vantu" answering the installed console without a web view: the entry document for a console route,
// and a 2 MB script. Aims: under 0.3 ms and under 3 ms a request.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "src/app/state.hpp"
#include "src/console/console.hpp"
#include "tools/devservice/bundle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantu;

// Installs a console on disk, then times requests handed straight to the scheme's handler. Each
// benchmark function builds its own Bench before the loop, so writing the files and building the
// application are not timed. run() repeats one request and derives the throughput from the size of
// the last body. The temporary folder goes when the Bench does.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The test console installed as 1.0.0 in a temporary data folder, with one large script beside it.
struct Bench {
  Bench() {
    char pattern[] = "/tmp/vantu-console-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    const fs::path bundle = dir / "console/versions/1.0.0";
    if (!devservice::write_console(bundle, "1.0.0")) std::abort();
    // The "dir" value names the folder under console/versions that was filled just above; the two
    // must stay the same.
    write(dir / "console/current.json",
          R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/b.tar.gz"})");
    write(bundle / "assets/big.js", std::string(2 * 1024 * 1024, 'x'));

    framework::Context context;
    context.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
    app = *framework::Builder().build(context, std::make_shared<framework::headless::HeadlessBackend>());
    auto http = http::Client::create({});
    if (!http) std::abort();
    app->manage(std::make_shared<state::AppState>(dir, dir, std::move(*http), state::LoadedSettings{}));
  }
  ~Bench() {
    // With an error code, a failed removal is ignored instead of throwing from the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void run(benchmark::State& state, const std::string& url) {
    // One request object serves every iteration, so building it is not measured.
    framework::SchemeRequest request;
    request.url = url;
    std::size_t bytes = 0;
    for (auto _ : state) {
      auto r = console::scheme_response(*app, request);
      if (r.status != 200) state.SkipWithError("not served");
      bytes = r.body.size();
      benchmark::DoNotOptimize(r);
    }
    // Assumes every body has the same size: 100 iterations of the 2,097,152-byte script count as
    // 209,715,200 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  }

  fs::path dir;
  std::shared_ptr<framework::App> app;
};

// The environment variable is cleared before the application is built, so a value inherited from
// the shell cannot influence the run.
void BM_SchemeEntryDocument(benchmark::State& state) {
  ::unsetenv("VANTU_CONSOLE_URL");
  Bench b;
  b.run(state, "vantu://localhost/agents/7");
}
BENCHMARK(BM_SchemeEntryDocument)->Unit(benchmark::kMicrosecond);

void BM_SchemeScript2MB(benchmark::State& state) {
  ::unsetenv("VANTU_CONSOLE_URL");
  Bench b;
  b.run(state, "vantu://localhost/assets/big.js");
}
BENCHMARK(BM_SchemeScript2MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
