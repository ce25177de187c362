// The capability check runs before every command call; the dispatcher's lookup right after it.
#include <benchmark/benchmark.h>

#include "src/app/dispatcher.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"

namespace {

using namespace vantu;

// Measures permission checks directly on the capability set and through the bridge's wrapper, then
// command lookup and the building of a whole context. The direct checks share one set, built on
// first use, while the bridge benchmark wraps a copy of it. Tables are made before the timed
// loops, except in the context benchmark, where building is the work measured. Answers are only
// kept from being optimised away, not compared with an expected result.
const config::CapabilitySet& capability_set() {
  // Must come before the set, which is built from these manifests.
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
  // The page has the scheme, host and port of the development address but adds a path, query and
  // fragment, so the check has a full URL to handle.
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

// The check as the bridge calls it, with the development address the settings put in force.
void BM_BridgeCheck(benchmark::State& state, const char* label, const char* page, const char* command) {
  // The check receives this shared object rather than a fixed string; the address is set before
  // the check is made.
  auto dev = std::make_shared<config::DevOrigin>();
  dev->set("http://localhost:3300/");
  auto check = config::capability_check(std::make_shared<const config::CapabilitySet>(capability_set()), dev);
  for (auto _ : state) benchmark::DoNotOptimize(check(label, page, command));
}
BENCHMARK_CAPTURE(BM_BridgeCheck, local_console, "mini-3", "vantu://localhost/home", "host_info");
// Same caller and command as BM_CheckDevelopmentOrigin, so the difference between the two shows
// what the wrapper adds.
BENCHMARK_CAPTURE(BM_BridgeCheck, development_origin, "main", "http://localhost:3300/console/agents?tab=1#top",
                  "plugin:event|listen");

void BM_DispatcherLookup(benchmark::State& state) {
  // Static, so merging the commands happens once and stays out of the lookup's time.
  static const commands::CommandTable table = *main::merged_commands();
  for (auto _ : state) benchmark::DoNotOptimize(commands::find_command(table.entries(), "host_saved_commands_set"));
}
BENCHMARK(BM_DispatcherLookup);

void BM_BuildContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(main::build_context_with(nullptr));
}
BENCHMARK(BM_BuildContext);

}  // namespace

BENCHMARK_MAIN();
