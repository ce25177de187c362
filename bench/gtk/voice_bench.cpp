// Push-to-talk's recording indicator on the assembled application, with a scripted recogniser and a microphone
// that delivers 1,024-frame buffers at 48 kHz, on an X display; the tool starts the desktop (openbox, or xcompmgr with
// --desktop xcompmgr) itself.
// Run by hand:  LIBGL_ALWAYS_SOFTWARE=1 scripts/with-xvfb build/default/bench/gtk/voice_bench [--presses N]
//                  [--seconds S] [--rounds N] [--desktop openbox|xcompmgr]
//   press to front   from voice::press on the main thread until the X server shows the indicator's window
//                    viewable: the first press (it builds the window) and the median and slowest of N more.
//                    Aims: 600 ms and 30 ms.
//   CPU              the program and its web processes (not the desktop) over S seconds released and hidden, then
//                    while the key is held and the wave follows the microphone, N times in turn; the aim is for
//                    what the indicator adds: 5 % of a core.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench/gtk/child_timer.hpp"
#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/surface_cost.hpp"
#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/capture/recording.hpp"
#include "src/capture/voice.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_audio_input.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/fake_speech.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/private_bus.hpp"

// After our own headers: Xlib defines macros (Status, None, Bool) that would clash with them.
#include <X11/Xlib.h>
#undef Status

namespace vantu::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether the indicator's window (the only top-level window 360 × 72 pixels big) is viewable.
class IndicatorOnScreen {
 public:
  IndicatorOnScreen() : dpy_(XOpenDisplay(nullptr)) {
    // Windows come and go while it looks at them; a request about one that is gone just fails.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~IndicatorOnScreen() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  bool viewable() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      found = XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable &&
              a.width == static_cast<int>(recording::kWidth) && a.height == static_cast<int>(recording::kHeight);
    }
    if (children) XFree(children);
    return found;
  }

  // Milliseconds until viewable() is `want`, looking every half millisecond; -1 after 10 s.
  double wait_for(bool want, Clock::time_point since) {
    while (Clock::now() - since < 10s) {
      if (viewable() == want) return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
      std::this_thread::sleep_for(500us);
    }
    return -1;
  }

 private:
  ::Display* dpy_;
};

// A microphone's worth of audio: 1,024-frame buffers of a tone whose loudness wanders, at the pace of 48 kHz.
class Talking {
 public:
  explicit Talking(testing::FakeAudioInput& audio)
      : thread_([this, &audio] {
          const double frame_s = 1024.0 / 48000.0;
          const auto t0 = Clock::now();
          for (int i = 0; !stop_; ++i) {
            std::vector<float> samples(1024);
            const float loud = 0.05f + 0.45f * static_cast<float>(0.5 + 0.5 * std::sin(i * 0.3));
            for (std::size_t k = 0; k < samples.size(); ++k)
              samples[k] = loud * static_cast<float>(std::sin(2 * M_PI * 220 * (static_cast<double>(k) / 48000)));
            audio.push(std::move(samples), std::chrono::milliseconds(static_cast<int>(i * frame_s * 1000)));
            std::this_thread::sleep_until(
                t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((i + 1) * frame_s)));
          }
        }) {}
  ~Talking() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Options {
  int presses = 20;
  SurfaceOptions surface;
};

int run(const Options& o) {
  TempXdgHome home("vantu-voice-bench");
  IndicatorOnScreen screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "no X display (run through scripts/with-xvfb)\n");
    return 2;
  }
  testing::Child desktop = start_desktop(o.surface);

  auto speech = std::make_shared<testing::FakeSpeechService>();
  auto recognizer = std::make_shared<testing::FakeRecognizer>();
  speech->fallback = recognizer;
  auto audio = std::make_shared<testing::FakeAudioInput>();

  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) {
    std::fprintf(stderr, "no GTK backend: %s\n", backend.error().text().c_str());
    return 2;
  }
  auto options =
      testing::fake_desktop_options(home.dir / "runtime", std::make_shared<testing::MemoryCredentialStore>());
  options.services.speech = speech;
  options.services.audio = audio;
  framework::Builder builder;
  const auto assembled = main::assemble(builder, std::move(options));
  builder.args({"vantu"});
  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  if (!context) return 2;
  auto app = builder.build(main::framework_context(*context, assembled), *backend);
  if (!app) {
    std::fprintf(stderr, "no application: %s\n", app.error().text().c_str());
    return 2;
  }
  framework::App* a = app->get();

  std::vector<double> fronts;
  Pairs listening;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, the rest of the application is idle
    // and what the indicator costs stands out.
    const auto hide_setup = [a] {
      a->run_on_main_sync([a] {
        if (auto w = a->get_window("setup")) (void)w->hide();
      });
    };
    hide_setup();
    std::this_thread::sleep_for(2s);
    const auto key = [a](bool down) {
      a->run_on_main_sync([a, down] { down ? voice::press(*a) : voice::release(*a); });
    };
    for (int i = 0; i <= o.presses; ++i) {
      const auto t0 = Clock::now();
      key(true);
      fronts.push_back(screen.wait_for(true, t0));
      std::this_thread::sleep_for(200ms);
      key(false);
      screen.wait_for(false, Clock::now());
      std::this_thread::sleep_for(100ms);
    }
    // Before there is a console a press brings the set-up window back (the launcher needs one): it is put away
    // again before the CPU is measured, so that the figures are the indicator's alone.
    std::unique_ptr<Talking> talking;
    listening = pairs(
        o.surface, desktop.pid(),
        [&] {
          talking.reset();
          key(false);
          hide_setup();
          std::this_thread::sleep_for(2s);
        },
        [&] {
          key(true);
          hide_setup();
          talking = std::make_unique<Talking>(*audio);
          std::this_thread::sleep_for(2s);
        });
    talking.reset();
    key(false);
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(120 + 2 * o.surface.rounds * (o.surface.seconds + 3) + o.presses * 12),
           [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0 || fronts.empty()) {
    std::fprintf(stderr, "the run failed (%d)\n", code);
    return 1;
  }

  const std::vector<double> later(fronts.begin() + 1, fronts.end());
  std::printf("\n  %-40s %10s %10s\n", "", "measured", "aim");
  std::printf("  %-40s %10.1f %10s\n", "press to front, first press (ms)", fronts.front(), "600");
  std::printf("  %-40s %10.1f %10s\n", "press to front, median of later (ms)", quantile(later, 0.5), "30");
  std::printf("  %-40s %10.1f %10s\n", "press to front, slowest later (ms)", quantile(later, 1.0), "");
  std::printf("  %-40s %10.2f %10s\n", "CPU, wave shown, added: tree", listening.added_tree(), "5");
  std::printf("  %-40s %10.2f %10s\n", "CPU, wave shown, added: program", listening.added_own(), "");
  std::printf("\n  desktop %s; the indicator paints only what changed\n", o.surface.desktop.c_str());
  listening.print("indicator");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  vantu::bench::Options o;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--presses" && i + 1 < argc) {
      o.presses = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  auto surface = vantu::bench::surface_options(static_cast<int>(rest.size()), rest.data());
  if (!surface) return 2;
  o.surface = *surface;
  return vantu::bench::run(o);
}
