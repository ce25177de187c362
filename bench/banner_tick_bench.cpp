// One tick of the call island's banner watch with 50 windows on the display: listing them with their type,
// process and opacity, then the obstacle scan and the shift. The listing reads the X11 display named by DISPLAY
// (run it under scripts/with-xvfb: the benchmark maps 50 windows there first, two of them typed as notification
// banners); without a display only the scan is measured. Aim: a tick under 0.5 ms.

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "platform/on_screen_windows.hpp"
#include "src/capture/call_island.hpp"

namespace {

using namespace vantu;

struct Screen {
  Screen() {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom notification = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    for (int i = 0; i < 50; ++i) {
      XSetWindowAttributes attrs{};
      attrs.override_redirect = True;
      const int x = i < 2 ? 1591 - i * 330 : (i * 37) % 1600;
      const int y = i < 2 ? 52 : (i * 53) % 900;
      Window w = XCreateWindow(display, DefaultRootWindow(display), x, y, i < 2 ? 319 : 200, i < 2 ? 52 : 120, 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
      if (i < 2)
        XChangeProperty(display, w, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&notification), 1);
      XMapWindow(display, w);
    }
    XSync(display, False);
    windows = platform::linux_on_screen_windows();
  }
  ~Screen() {
    if (display != nullptr) XCloseDisplay(display);
  }
  Display* display = nullptr;
  std::shared_ptr<platform::OnScreenWindows> windows;
};

std::vector<call::ScreenWindow> as_screen(platform::OnScreenWindows& source) {
  std::vector<call::ScreenWindow> out;
  for (const auto& w : source.list())
    out.push_back(
        {{w.x, w.y, w.width, w.height}, w.notification || (w.pid && source.is_banner_owner(*w.pid)), w.layer, w.alpha});
  return out;
}

void tick(benchmark::State& state) {
  static Screen screen;
  if (!screen.windows) {
    state.SkipWithError("no X11 display");
    return;
  }
  double shift = 0;
  for (auto _ : state) {
    shift = call::banner_shift({1580, 0}, call::banner_obstacles(as_screen(*screen.windows)));
    benchmark::DoNotOptimize(shift);
  }
  state.counters["shift"] = shift;
}

void scan_only(benchmark::State& state) {
  std::vector<call::ScreenWindow> windows;
  for (int i = 0; i < 50; ++i)
    windows.push_back({{static_cast<double>(i < 2 ? 1591 - i * 330 : (i * 37) % 1600),
                        static_cast<double>(i < 2 ? 52 : (i * 53) % 900), i < 2 ? 319.0 : 200.0, i < 2 ? 52.0 : 120.0},
                       i < 2,
                       0.0,
                       1.0});
  for (auto _ : state) benchmark::DoNotOptimize(call::banner_shift({1580, 0}, call::banner_obstacles(windows)));
}

BENCHMARK(tick)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_only)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
