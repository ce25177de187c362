// palette_query through the dispatcher, as the palette page sends it on every keystroke: queries typed one
// character at a time over 10,000 and 100,000 index items (agents, conversations, spaces with Korean and Latin
// names), 500 applications, the built-in tables and 300 remembered picks. Each benchmark reports the p50, p95 and
// max of one call in milliseconds. Aims: p95 at most 16 ms (one frame) at 100,000 items for every kind of query;
// at 10,000 items at most 8 ms, also while eight file searches wait on a tool that never answers and eight remote
// searches wait on a service that answers after 5 s ("busy" runs, at 10,000 items).
//
// "palette_shown" measures host_palette_open up to "palette://shown" with a stale index and no application list
// (both refreshes start in the background). Aim: at most 5 ms.
//
// The saved commands reach the query through their reader, a stand-in that answers none until the saved-commands
// module lands; the "with saved" runs call the query itself with 1,000 of them.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/stat.h>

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
#include "src/palette/module.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/panel.hpp"
#include "src/console/console_state.hpp"
#include "src/console/module.hpp"
#include "src/capture/module.hpp"
#include "platform/file_search.hpp"
#include <fstream>
#include <thread>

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

std::string name_of(std::size_t i) {
  const std::size_t n = std::size(kLatin);
  switch (i % 3) {
    case 0: return std::string(kLatin[i % n]) + " " + kLatin[(i / n) % n] + " " + std::to_string(i);
    case 1: return std::string(kKorean[i % n]) + " " + kKorean[(i / n) % n] + " " + std::to_string(i);
    default: return std::string(kKorean[i % n]) + " " + kLatin[(i / n) % n] + " " + std::to_string(i);
  }
}

struct Bench {
  Bench() {
    char pattern[] = "/tmp/vantu-palette-bench-XXXXXX";
    dir = ::mkdtemp(pattern);

    framework::Context context;
    context.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
    app = *framework::Builder().build(context, std::make_shared<framework::headless::HeadlessBackend>());
    auto http = http::Client::create({});
    if (!http) std::abort();
    // The service answers every search after 5 s.
    service.Get(R"(/api/v1/.*)", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      res.set_content(R"({"data":{"items":[]}})", "application/json");
    });
    const int port = service.bind_to_any_port("127.0.0.1");
    server = std::thread([this] { service.listen_after_bind(); });
    state::LoadedSettings loaded;
    loaded.settings.environment.name = "dev";
    loaded.settings.environment.platform_url = "http://127.0.0.1:" + std::to_string(port);
    app->manage(std::make_shared<state::AppState>(dir, dir, std::move(*http), std::move(loaded)));
    console::install(*app);
    {
      auto& console = app->state<console::ConsoleState>();
      std::lock_guard lock(console.session_mu);
      console.session = auth::AuthSession{
          "at", "u1", std::nullopt, std::nullopt, "dev", std::chrono::steady_clock::now() + std::chrono::hours(1)};
    }
    capture::install(*app, dir);
    palette::install(*app);
    palette::set_data_dir(dir);
    if (!framework::WindowBuilder(*app, "palette", framework::WebviewUrl::url("vantu://localhost/__vantu/palette"))
             .visible(false)
             .build())
      std::abort();
    // A file search tool that never answers.
    const fs::path tool = dir / "silent-find";
    std::ofstream(tool) << "#!/bin/sh\nexec sleep 30\n";
    ::chmod(tool.c_str(), 0755);
    palette::Desktop desktop;
    desktop.file_search = platform::linux_file_search({"", tool.string()});
    palette::install_desktop(*app, std::move(desktop));

    use_items(10'000);

    std::vector<palette::AppEntry> apps;
    for (std::size_t i = 0; i < 500; ++i) {
      const std::string name = name_of(i + 11);
      apps.push_back({name, "app" + std::to_string(i), "/usr/share/applications/app" + std::to_string(i) + ".desktop"});
    }
    palette::store_apps(app->state<palette::Palette>(), std::move(apps));

    for (std::size_t i = 0; i < 1000; ++i)
      saved.push_back(
          {"saved", name_of(i + 5), "본문 body " + std::to_string(i), {}, {}, "saved:s" + std::to_string(i)});

    // 300 picks over prefixes of the typed queries.
    std::vector<palette::Pick> picks;
    for (std::size_t i = 0; i < 300; ++i) {
      const std::string& typed = kTyped[i % std::size(kTyped)];
      const std::string query = unicode::lower(std::string(unicode::first_scalars(typed, 1 + i % 6)));
      picks.push_back({query, "agent:ag" + std::to_string(i * 13 % 4000), static_cast<std::uint32_t>(1 + i % 4),
                       static_cast<std::int64_t>(1'700'000'000 + i)});
    }
    {
      auto& p = app->state<palette::Palette>();
      std::lock_guard lock(p.picks_mu);
      p.picks = std::move(picks);
    }
  }
  // The service index at n items: 40 % agents, 40 % conversations, 20 % spaces.
  void use_items(std::size_t n) {
    if (items == n) return;
    items = n;
    const std::size_t agents = n * 2 / 5, spaces = n / 5;
    palette::PaletteIndex index;
    for (std::size_t i = 0; i < agents; ++i) {
      std::string slug = std::string(kLatin[i % std::size(kLatin)]) + "-" + std::to_string(i);
      std::transform(slug.begin(), slug.end(), slug.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
      index.agents.push_back({"ag" + std::to_string(i), name_of(i), slug, "https://img.example/" + std::to_string(i)});
    }
    for (std::size_t i = 0; i < agents; ++i) {
      palette::PaletteConversation c{"cv" + std::to_string(i), "ag" + std::to_string(i % agents), name_of(i + 7)};
      c.running = i % 5 == 0;
      index.conversations.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < spaces; ++i)
      index.spaces.push_back({"sp" + std::to_string(i), name_of(i + 3), "K" + std::to_string(i)});
    palette::store_index(app->state<palette::Palette>(), std::move(index));
  }

  ~Bench() {
    service.stop();
    if (server.joinable()) server.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Eight file searches and eight remote searches, each left waiting; answers when all are in flight.
  void start_slow_searches() {
    for (int i = 0; i < 8; ++i) {
      for (const char* command : {"palette_files", "palette_remote"}) {
        auto responder = std::make_shared<KeepAnswer>();
        framework::Invocation call;
        call.command = command;
        call.payload = framework::Json{{"query", "report " + std::to_string(i)}, {"filter", "all"}};
        call.window_label = "palette";
        call.responder = responder;
        call.app = app.get();
        commands::dispatch(palette::commands(), call);
      }
    }
  }

  // host_palette_open up to the event the page hears, with a stale index and no application list.
  double show_once() {
    {
      auto& p = app->state<palette::Palette>();
      std::lock_guard lock(p.loaded_mu);
      p.index_loaded_at.reset();
    }
    {
      auto& p = app->state<palette::Palette>();
      std::lock_guard lock(p.apps_indexed_mu);
      p.apps_indexed_at.reset();
    }
    const auto start = Clock::now();
    palette::show_palette(*app, std::nullopt, std::nullopt);
    const auto took = Clock::now() - start;
    palette::hide_palette(*app);
    return std::chrono::duration<double, std::milli>(took).count();
  }

  // One call as the page makes it; answers its duration.
  double through_dispatcher(const std::string& query, const std::string& filter) {
    auto responder = std::make_shared<KeepAnswer>();
    framework::Invocation call;
    call.command = "palette_query";
    call.payload = framework::Json{{"query", query}, {"ko", true}, {"filter", filter}};
    call.window_label = "palette";
    call.responder = responder;
    call.app = app.get();
    const auto start = Clock::now();
    commands::dispatch(palette::commands(), call);
    const auto took = Clock::now() - start;
    if (!responder->error.empty()) std::abort();
    benchmark::DoNotOptimize(responder->value);
    return std::chrono::duration<double, std::milli>(took).count();
  }

  // The query itself, with the saved commands its reader will give.
  double with_saved(const std::string& query, const std::string& filter) {
    palette::Sources sources;
    sources.environment = "dev";
    sources.saved_items = [this] { return saved; };
    sources.data_dir = dir;
    const auto start = Clock::now();
    auto rows = palette::query(app->state<palette::Palette>(), sources, query, true, filter);
    auto json = palette::ser_palette_rows(rows);
    const auto took = Clock::now() - start;
    benchmark::DoNotOptimize(json);
    return std::chrono::duration<double, std::milli>(took).count();
  }

  static inline const std::string kTyped[] = {
      "slack bot",    // Latin
      "회의록 정리",  // Hangul
      "ㅎㅇㄹ",       // initial consonants
      "@slack-3",     // an agent by slug
      "12*(3+4)",     // a calculation
      "5 km in mi",   // a conversion
      "g 날씨 서울",  // a search key
      "qqxzqj",       // nothing matches
  };

  fs::path dir;
  std::size_t items = 0;
  std::shared_ptr<framework::App> app;
  std::vector<search::Item> saved;
  httplib::Server service;
  std::thread server;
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

template <double (Bench::*Run)(const std::string&, const std::string&)>
void run_typing(benchmark::State& state, const std::string& typed, const std::string& filter,
                std::size_t items = 10'000) {
  Bench& b = bench();
  b.use_items(items);
  const auto prefixes = keystrokes(typed);
  std::vector<double> samples;
  for (auto _ : state) {
    for (const auto& p : prefixes) samples.push_back((b.*Run)(p, filter));
  }
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = samples.back();
  state.counters["keystrokes"] = static_cast<double>(prefixes.size());
}

void percentiles(benchmark::State& state, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = samples.back();
}

const int kRegistered = [] {
  for (const std::size_t items : {10'000, 100'000}) {
    for (const std::string filter : {"all", "agent", "system"}) {
      for (const auto& typed : Bench::kTyped) {
        benchmark::RegisterBenchmark(("palette_query/" + std::to_string(items) + "/" + filter + "/" + typed).c_str(),
                                     [typed, filter, items](benchmark::State& s) {
                                       run_typing<&Bench::through_dispatcher>(s, typed, filter, items);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
      }
    }
  }
  for (const auto& typed : Bench::kTyped) {
    benchmark::RegisterBenchmark(("palette_query_with_saved/all/" + typed).c_str(),
                                 [typed](benchmark::State& s) { run_typing<&Bench::with_saved>(s, typed, "all"); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  // The same typing while slow file and remote searches are in flight.
  for (const auto& typed : Bench::kTyped) {
    benchmark::RegisterBenchmark(("palette_query_busy/all/" + typed).c_str(),
                                 [typed](benchmark::State& s) {
                                   bench().start_slow_searches();
                                   run_typing<&Bench::through_dispatcher>(s, typed, "all");
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  benchmark::RegisterBenchmark("palette_shown/stale_index_no_apps",
                               [](benchmark::State& s) {
                                 bench().use_items(10'000);
                                 std::vector<double> samples;
                                 for (auto _ : s) samples.push_back(bench().show_once());
                                 percentiles(s, std::move(samples));
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(50);
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
