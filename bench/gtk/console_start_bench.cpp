// From a fresh process's start to the test console in `main` saying it is ready (host_console_ready), on a private
// X display (run through scripts/with-xvfb build/default/bench/gtk/console_start_bench). Aim: under 1.5 s.
// The same with what a user may have stored: 1,000 and 10,000 entries of clipboard history (a file longer than the
// store keeps is cut on the first start, so every run after the first finds 100), outbox items and saved commands;
// aim: each at most 1.1 times the empty profile's p50 of the same run. The runs interleave the profiles, one start
// of each in turn, so that the machine's load falls on all alike.
// The parent prepares an onboarded HOME with the test console installed as 1.0.0; each child assembles the
// application as the program does (with an in-memory keychain holding a saved sign-in) and says "ready" once the
// page has called.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/gtk/child_timer.hpp"
#include "bench/gtk/console_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"

namespace vantu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildFlag = "--console-ready-child";

int console_ready_child() {
  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) return 2;
  auto keychain = std::make_shared<testing::MemoryCredentialStore>();
  if (!keychain->set("io.vantu.desktop", "refresh-token:dev", "t")) return 2;
  framework::Builder builder;
  const auto assembled =
      main::assemble(builder, testing::fake_desktop_options(std::getenv("XDG_RUNTIME_DIR"), keychain));
  builder.args({"vantu"});
  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  if (!context) return 2;
  auto app = builder.build(main::framework_context(*context, assembled), *backend);
  if (!app) return 2;
  framework::App* a = app->get();
  // Looks every 2 ms whether the page in `main` has called.
  std::function<void()> poll = [a, &poll] {
    auto state = a->try_state<state::AppState>();  // none until the set-up step has run
    if (state && state->console_ready.load()) {
      if (write(STDOUT_FILENO, "ready\n", 6) != 6) std::_Exit(3);
      a->exit(0);
      return;
    }
    a->after(2ms, poll);
  };
  a->after(2ms, poll);
  a->after(30s, [a] { a->exit(4); });
  return a->run(main::on_run_event);
}

void BM_StartToConsoleReady(benchmark::State& state) {
  bench::ConsoleHome home("console-start");
  bench::time_children(state, kChildFlag, "ready", "the console never said it is ready");
}
BENCHMARK(BM_StartToConsoleReady)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// What the profile holds: a number of entries of one kind, written into the HOME before the first start.
enum class Stored { Nothing, Clipboard, Outbox, Saved };

void store(const fs::path& data, Stored kind, int n) {
  fs::create_directories(data / "clipboard");
  std::ofstream out;
  auto comma = [&](int i) { return i > 0 ? "," : ""; };
  switch (kind) {
    case Stored::Nothing: return;
    case Stored::Clipboard:
      out.open(data / "clipboard/history.json");
      out << "[";
      for (int i = 0; i < n; ++i)
        out << comma(i) << R"({"id":)" << n - i << R"(,"kind":"text","text":"copied text number )" << i
            << R"(","width":0,"height":0,"hash":"h)" << i << R"(","at":)" << 1'700'000'000'000 - i << "}";
      out << "]";
      return;
    case Stored::Outbox:
      out.open(data / "outbox.json");
      out << "[";
      for (int i = 0; i < n; ++i)
        out << comma(i) << R"({"id":"o)" << 100'000'000'000 + i << R"(","text":"queued message )" << i
            << R"(","files":[],"createdAt":1700000000,"dueAt":4000000000})";
      out << "]";
      return;
    case Stored::Saved:
      out.open(data / "saved-commands.json");
      out << "[";
      for (int i = 0; i < n; ++i)
        out << comma(i) << R"({"id":"s)" << i << R"(","name":"saved command )" << i << R"(","body":"body )" << i
            << R"("})";
      out << "]";
      return;
  }
}

struct Profile {
  const char* name;
  Stored kind;
  int entries;
};
constexpr Profile kProfiles[] = {
    {"empty", Stored::Nothing, 0},
    {"clipboard_1000", Stored::Clipboard, 1000},
    {"clipboard_10000", Stored::Clipboard, 10'000},
    {"outbox_1000", Stored::Outbox, 1000},
    {"outbox_10000", Stored::Outbox, 10'000},
    {"saved_1000", Stored::Saved, 1000},
    {"saved_10000", Stored::Saved, 10'000},
};

// Every profile's HOME made once; each benchmark run starts one child in each, in turn.
void BM_StartToConsoleReadyByProfile(benchmark::State& state) {
  std::vector<std::unique_ptr<bench::ConsoleHome>> homes;
  for (const Profile& p : kProfiles) {
    homes.push_back(std::make_unique<bench::ConsoleHome>(std::string("console-start-") + p.name));
    store(homes.back()->dir / "data/io.vantu.desktop", p.kind, p.entries);
  }
  std::vector<std::vector<double>> ms(std::size(kProfiles));
  for (auto _ : state) {
    double total = 0;
    for (std::size_t i = 0; i < homes.size(); ++i) {
      homes[i]->home.enter();
      auto seconds = bench::seconds_until_child_says(kChildFlag, "ready");
      if (!seconds) return state.SkipWithError("the console never said it is ready");
      ms[i].push_back(*seconds * 1000.0);
      total += *seconds;
    }
    state.SetIterationTime(total);
  }
  const double empty = bench::quantile(ms[0], 0.5);
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const double p50 = bench::quantile(ms[i], 0.5);
    state.counters[std::string(kProfiles[i].name) + "_p50_ms"] = p50;
    if (i > 0) state.counters[std::string(kProfiles[i].name) + "_x_empty"] = p50 / empty;
  }
}
BENCHMARK(BM_StartToConsoleReadyByProfile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], vantu::kChildFlag) == 0) return vantu::console_ready_child();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
