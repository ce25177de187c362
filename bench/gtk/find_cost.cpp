// What one search of the find bar costs per keystroke in WebKitGTK, on a console-like page of 10,000 text nodes
// holding 1,500 matches. Each keystroke changes the query, so the bar collects, paints and writes its status anew.
// Run by hand:
//   scripts/with-xvfb build/default/bench/gtk/find_cost
//   highlight  the engine's highlights (the aim: p95 under 30 ms for the search itself)
//   fallback   the selection-based mode, for comparison
// "search" is the time of the keystroke's handler; "to frame" adds the next frame the page draws.
#include <cstdio>
#include <string>

#include "src/desktop/find.hpp"
#include "tests/e2e/gtk/harness.hpp"

namespace vantu::bench {
namespace {

using framework::Json;
using namespace framework::e2e;

std::string page(bool fallback) {
  Json ops = Json::object();
  ops["open()"] = find::eval_text("open()");
  std::string out =
      R"(<!doctype html><meta charset="utf-8"><style>body{font:14px sans-serif}</style><body><main id="m"></main><script>)";
  if (fallback) out += "delete CSS.highlights;\n";
  out += "const OPS = " + ops.dump() + ";\n";
  out += R"JS(
// 2,000 messages of five text nodes each; 1,500 of them mention the word once.
const m = document.getElementById('m');
for (let i = 0; i < 2000; i++) {
  const d = document.createElement('div');
  d.appendChild(document.createTextNode('message ' + i + ' from the agent '));
  const b = document.createElement('b'); b.textContent = 'status'; d.appendChild(b);
  d.appendChild(document.createTextNode(i < 1500 ? ' the report is ready ' : ' nothing to see '));
  const s = document.createElement('span'); s.textContent = ' at 10:' + (i % 60); d.appendChild(s);
  d.appendChild(document.createTextNode(' end'));
  m.appendChild(d);
}
const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const pct = (xs, p) => { const s = xs.slice().sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
(async () => {
  (0, eval)(OPS['open()']);
  const host = Array.from(document.documentElement.children).find((e) => e.tagName === 'DIV' && e.hasAttribute('data-vantu-find'));
  const input = host.shadowRoot.querySelector('input');
  const search = [], drawn = [];
  const queries = ['report', 'repor'];
  await frame();
  for (let i = 0; i < 60; i++) {
    input.value = queries[i % 2];
    const t0 = performance.now();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const t1 = performance.now();
    await frame();
    const t2 = performance.now();
    if (i >= 4) { search.push(t1 - t0); drawn.push(t2 - t0); }
  }
  const status = host.shadowRoot.querySelector('.status').textContent;
  const only = [];
  for (let i = 0; i < 30; i++) {
    const t0 = performance.now();
    window.__vantuFind.collect(queries[i % 2]);
    only.push(performance.now() - t0);
  }
  await window.__VANTU__.core.invoke('report', {
    status, n: search.length,
    search: { p50: pct(search, 0.5), p95: pct(search, 0.95) },
    drawn: { p50: pct(drawn, 0.5), p95: pct(drawn, 0.95) },
    collect: { p50: pct(only, 0.5), p95: pct(only, 0.95) },
  });
})();
</script>)JS";
  return out;
}

int measure(const char* name, bool fallback) {
  Harness h;
  h.vantu_pages["localhost/find.html"] = page(fallback);
  h.on_setup = [](framework::App& a) {
    (void)framework::WindowBuilder(a, "main", framework::WebviewUrl::url("vantu://localhost/find.html"))
        .size(1200, 800)
        .build();
  };
  if (h.run() != 0) {
    std::fprintf(stderr, "%s: the page did not report\n", name);
    return 1;
  }
  const Json& r = h.report;
  std::printf("%-9s  status %-8s  search p50 %6.2f ms  p95 %6.2f ms   to frame p50 %6.2f ms  p95 %6.2f ms  (%d keys)\n",
              name, r.value("status", "").c_str(), r["search"]["p50"].get<double>(), r["search"]["p95"].get<double>(),
              r["drawn"]["p50"].get<double>(), r["drawn"]["p95"].get<double>(), r["n"].get<int>());
  std::printf("%-9s  collect alone p50 %6.2f ms  p95 %6.2f ms\n", "", r["collect"]["p50"].get<double>(),
              r["collect"]["p95"].get<double>());
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main() {
  int rc = vantu::bench::measure("highlight", false);
  rc |= vantu::bench::measure("fallback", true);
  return rc;
}
