// launcher_search through the dispatcher, as the launcher page sends it on every keystroke: queries typed one
// character at a time over 10,000 console items (conversations, agents, spaces with Korean and Latin titles), the
// built-in rows and 1,000 saved commands read from saved-commands.json. Each benchmark reports the p50, p95 and max
// of one call in milliseconds. Aim: p95 at most 8 ms. The search holds the index's lock for its whole ranking, so
// its duration is also the longest an index update waits; the update itself is measured last.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "src/app/dispatcher.hpp"
#include "src/app/state.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/module.hpp"
#include "src/palette/saved.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantu;
using Clock = std::chrono::steady_clock;

class KeepAnswer : public framework::Responder {
 public:
  framework::Json value;
  std::string error;

 protected:
  void deliver_json(framework::Json v) override { value = std::move(v); }
  void deliver_bytes(framework::Bytes) override {}
  void deliver_error(std::string m) override { error = std::move(m); }
};

const char* const kLatin[] = {"Slack",   "Sales",   "Support", "Design", "Research", "Writer", "Coder",
                              "Planner", "Finance", "Legal",   "Ops",    "Growth",   "Data",   "Mentor"};
const char* const kKorean[] = {"비서", "회의록", "번역", "마케팅", "개발", "디자인", "기획",
                               "재무", "법무",   "고객", "정리",   "일정", "보고서", "요약"};
const char* const kKinds[] = {"conversation", "agent", "space"};

std::string name_of(std::size_t i) {
  const std::size_t n = std::size(kLatin);
  switch (i % 3) {
    case 0: return std::string(kLatin[i % n]) + " " + kLatin[(i / n) % n] + " " + std::to_string(i);
    case 1: return std::string(kKorean[i % n]) + " " + kKorean[(i / n) % n] + " " + std::to_string(i);
    default: return std::string(kKorean[i % n]) + " " + kLatin[(i / n) % n] + " " + std::to_string(i);
  }
}

framework::Json console_items() {
  framework::Json items = framework::Json::array();
  for (std::size_t i = 0; i < 10'000; ++i) {
    const std::string id = std::to_string(i);
    framework::Json item = {{"kind", kKinds[i % 3]}, {"title", name_of(i)}, {"path", "/things/" + id}};
    if (i % 3 == 0) item["subtitle"] = "Agent " + id;
    if (i % 4 == 0) item["altPath"] = "/things/" + id + "/new";
    items.push_back(std::move(item));
  }
  return items;
}

struct Bench {
  Bench() {
    char pattern[] = "/tmp/vantu-launcher-bench-XXXXXX";
    dir = ::mkdtemp(pattern);

    framework::Context context;
    context.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
    app = *framework::Builder().build(context, std::make_shared<framework::headless::HeadlessBackend>());
    auto http = http::Client::create({});
    if (!http) std::abort();
    app->manage(std::make_shared<state::AppState>(dir, dir, std::move(*http), state::LoadedSettings{}));
    palette::install(*app);

    std::vector<saved::SavedCommand> commands;
    for (std::size_t i = 0; i < 1000; ++i)
      commands.push_back({"s" + std::to_string(i), name_of(i + 5), "본문 {대상} body " + std::to_string(i)});
    if (!saved::store_saved_commands(dir, std::move(commands))) std::abort();

    items = console_items();
    if (!call("host_search_index_update", {{"items", items}})) std::abort();
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // One call as a page makes it; false when it was refused.
  bool call(const char* command, framework::Json args, double* took_ms = nullptr) {
    auto responder = std::make_shared<KeepAnswer>();
    framework::Invocation call;
    call.command = command;
    call.payload = std::move(args);
    call.window_label = "launcher";
    call.responder = responder;
    call.app = app.get();
    const auto start = Clock::now();
    commands::dispatch(launcher::commands(), call);
    const auto took = Clock::now() - start;
    benchmark::DoNotOptimize(responder->value);
    if (took_ms) *took_ms = std::chrono::duration<double, std::milli>(took).count();
    return responder->error.empty();
  }

  double search(const std::string& query) {
    double took = 0;
    if (!call("launcher_search", {{"query", query}}, &took)) std::abort();
    return took;
  }

  static inline const std::string kTyped[] = {
      "slack bot",    // Latin
      "회의록 정리",  // Hangul
      "ㅎㅇㄹ",       // initial consonants
      "support 12",   // Latin with a number
      "설정",         // a built-in row
      "qqxzqj",       // nothing matches
  };

  fs::path dir;
  std::shared_ptr<framework::App> app;
  framework::Json items;
};

Bench& bench() {
  static Bench b;
  return b;
}

// Every prefix of the query, one scalar value more each time, as typing sends them.
std::vector<std::string> keystrokes(const std::string& typed) {
  std::vector<std::string> out;
  const std::size_t n = unicode::count_scalars(typed);
  for (std::size_t i = 1; i <= n; ++i) out.emplace_back(unicode::first_scalars(typed, i));
  return out;
}

void report(benchmark::State& state, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = samples.back();
}

void run_typing(benchmark::State& state, const std::string& typed) {
  Bench& b = bench();
  const auto prefixes = keystrokes(typed);
  std::vector<double> samples;
  for (auto _ : state) {
    for (const auto& p : prefixes) samples.push_back(b.search(p));
  }
  report(state, std::move(samples));
  state.counters["keystrokes"] = static_cast<double>(prefixes.size());
}

void index_update(benchmark::State& state) {
  Bench& b = bench();
  std::vector<double> samples;
  for (auto _ : state) {
    double took = 0;
    if (!b.call("host_search_index_update", {{"items", b.items}}, &took)) std::abort();
    samples.push_back(took);
  }
  report(state, std::move(samples));
}

const int kRegistered = [] {
  for (const auto& typed : Bench::kTyped) {
    benchmark::RegisterBenchmark(("launcher_search/" + typed).c_str(),
                                 [typed](benchmark::State& s) { run_typing(s, typed); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  benchmark::RegisterBenchmark("host_search_index_update/10000", index_update)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
