// The capability check runs before every command call; the dispatcher's lookup right after it.
#include <benchmark/benchmark.h>

#include "src/commands/dispatcher.hpp"
#include "src/config/context.hpp"

namespace {

using namespace vantu;

const config::CapabilitySet& capability_set() {
  static const config::ManifestTable manifests = config::build_manifests();
  static const config::CapabilitySet set = *config::builtin_capability_set(manifests);
  return set;
}

void BM_CheckLocalConsoleCall(benchmark::State& state) {
  const auto& set = capability_set();
  config::Caller caller{"mini-3", "mini-3", "vantu://localhost/home"};
  for (auto _ : state) benchmark::DoNotOptimize(set.allows("host_info", caller, std::nullopt));
}
BENCHMARK(BM_CheckLocalConsoleCall);

void BM_CheckDevelopmentOrigin(benchmark::State& state) {
  const auto& set = capability_set();
  std::optional<std::string> dev = "http://localhost:3300/";
  config::Caller caller{"main", "main", "http://localhost:3300/console/agents?tab=1#top"};
  for (auto _ : state) benchmark::DoNotOptimize(set.allows("plugin:event|listen", caller, dev));
}
BENCHMARK(BM_CheckDevelopmentOrigin);

void BM_CheckRefused(benchmark::State& state) {
  const auto& set = capability_set();
  config::Caller caller{"palette", "palette", "vantu://localhost/__vantu/palette"};
  for (auto _ : state) benchmark::DoNotOptimize(set.allows("host_access_token", caller, std::nullopt));
}
BENCHMARK(BM_CheckRefused);

void BM_DispatcherLookup(benchmark::State& state) {
  const auto table = commands::command_table();
  for (auto _ : state) benchmark::DoNotOptimize(commands::find_command(table, "host_saved_commands_set"));
}
BENCHMARK(BM_DispatcherLookup);

void BM_BuildContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(main::build_context_with(nullptr));
}
BENCHMARK(BM_BuildContext);

}  // namespace

BENCHMARK_MAIN();
