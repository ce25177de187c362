// Cost of reading about 1 MB of JSON object members: one key given over and over (the document reader notes the
// repeats rather than refusing them), and as many distinct keys.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/json.hpp"

namespace {

using namespace vantu;

constexpr std::size_t kTarget = 1 << 20;

// {"<key(0)>":0,"<key(1)>":1,...} grown to about kTarget bytes.
template <class Key>
std::string object_text(Key key) {
  std::string out = "{";
  for (std::size_t i = 0; out.size() < kTarget; ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += key(i);
    out += "\":";
    out += std::to_string(i % 10);
  }
  out += '}';
  return out;
}

// Parses `text` with the document reader (repeats noted) or the strict one (repeats refused).
void parse_each_time(benchmark::State& state, const std::string& text, bool strict) {
  for (auto _ : state) {
    if (strict) {
      auto value = json::parse(text);
      if (!value) std::abort();
      benchmark::DoNotOptimize(*value);
    } else {
      auto doc = json::parse_document(text);
      if (!doc) std::abort();
      benchmark::DoNotOptimize(doc->root());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RepeatedKey(benchmark::State& state) {
  parse_each_time(state, object_text([](std::size_t) { return std::string("k"); }), false);
}
BENCHMARK(BM_RepeatedKey)->Unit(benchmark::kMillisecond);

// Every key twice in a row: many different repeated keys in one object.
void BM_EachKeyTwice(benchmark::State& state) {
  parse_each_time(state, object_text([](std::size_t i) { return "k" + std::to_string(i / 2); }), false);
}
BENCHMARK(BM_EachKeyTwice)->Unit(benchmark::kMillisecond);

void BM_DistinctKeys(benchmark::State& state) {
  parse_each_time(state, object_text([](std::size_t i) { return "k" + std::to_string(i); }), true);
}
BENCHMARK(BM_DistinctKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
