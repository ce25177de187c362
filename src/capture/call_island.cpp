/*
 * Shows, places, moves and hides the small window that displays the live call. Plain geometry in
 * points comes first; the window code below feeds it monitors, saved offsets and banner frames.
 * show_island puts the call on screen and starts a repeating banner watch, while delayed hiding
 * carries a generation number and gives up once a newer one exists. At rest the window stands at
 * home minus nudge: dragging and resetting set a new home, and the watch changes the nudge alone.
 */
#include "src/capture/call_island.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/window.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/island.hpp"

namespace vantu::call {

namespace {

constexpr double kSideMargin = 12;
constexpr double kTopMargin = 8;
constexpr double kSnap = 28;
constexpr double kBannerGap = 10;
constexpr int kBannerPasses = 8;

// Limits v to the range and snaps it to an end closer than kSnap. With lo 0 and hi_raw 1000, 20
// gives 0, 980 gives 1000 and 500 stays. In an area too small for the pill hi_raw falls below lo;
// hi then becomes lo, since std::clamp needs an ordered range, and the result is lo.
double clamp_axis(double v, double lo, double hi_raw) {
  const double hi = std::max(hi_raw, lo);
  v = std::clamp(v, lo, hi);
  if (v - lo < kSnap) return lo;
  if (std::abs(hi_raw - v) < kSnap) return hi_raw;
  return v;
}

double pill_right(Point home, double shift) { return home.x + kPillX + kPillWidth - shift; }

}  // namespace

double round_points(double v) { return std::round(v); }

// The limits hold for the pill, not for the window around it: x plus kPillX stays at least
// kSideMargin from the area's left edge, so x itself may lie outside the area when kPillX is
// larger than the margin.
Point clamp_island_position(const Rect& a, Point wish) {
  const double x = clamp_axis(wish.x, a.x + kSideMargin - kPillX, a.x + a.width - kSideMargin - kPillX - kPillWidth);
  const double y = clamp_axis(wish.y, a.y + kTopMargin - kPillY, a.y + a.height - kTopMargin - kPillY - kPillHeight);
  return {round_points(x), round_points(y)};
}

Point default_island_position(const Rect& a) { return {round_points(a.x + a.width - kIslandWidth), a.y}; }

// The offset counts from the area's right edge and top, so the island keeps its distance from that
// corner when the work area changes. Clamping covers an area that has become too small for the old
// place.
Point saved_island_position(const Rect& a, double dx, double dy) {
  return clamp_island_position(a, {a.x + a.width - kIslandWidth - dx, a.y + dy});
}

std::pair<double, double> island_offset(const Rect& a, Point p) {
  return {round_points(a.x + a.width - (p.x + kIslandWidth)), round_points(p.y - a.y)};
}

// The size is part of the key, so a monitor switched to another resolution gets its own saved
// place. An unnamed 1920x1080 monitor at the origin gives "0,0:1920x1080".
std::string monitor_key(const framework::Monitor& m) {
  if (!m.name.empty()) return fmt::format("{}@{}x{}", m.name, m.size.width, m.size.height);
  return fmt::format("{},{}:{}x{}", m.position.x, m.position.y, m.size.width, m.size.height);
}

// Turns pixels into points: 3840 pixels at scale 2 are 1920 points. A scale of zero or less counts
// as 1, which avoids a division by zero.
Rect monitor_frame(const framework::Monitor& m) {
  const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
  return {m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s};
}

Rect work_area(const framework::Monitor& m) {
  const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
  return {m.work_position.x / s, m.work_position.y / s, m.work_size.width / s, m.work_size.height / s};
}

std::optional<framework::Monitor> monitor_at(const std::vector<framework::Monitor>& monitors, Point p) {
  for (const auto& m : monitors) {
    const Rect f = monitor_frame(m);
    // Right and bottom edges are left out, so when two monitors meet at x = 1920, that border
    // belongs to the right one alone.
    if (p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height) return m;
  }
  return std::nullopt;
}

std::vector<Rect> banner_obstacles(const std::vector<ScreenWindow>& windows) {
  std::vector<Rect> out;
  for (const auto& w : windows) {
    if (!w.banner || !w.layer || *w.layer < 0 || !w.alpha || *w.alpha <= 0.01) continue;
    if (w.frame.width < 40 || w.frame.height < 20) continue;
    out.push_back(w.frame);
  }
  return out;
}

// Each pass looks for banners within kBannerGap of the pill at its present shift and puts the
// pill's right edge that gap left of the leftmost one. The move may bring it to another banner,
// hence the repeats. With the right edge at 1000 and a banner starting at 900, the shift is 1000 -
// 890 = 110; the next pass tests 900 < 900, finds nothing and stops. Every hit makes the shift
// larger, and after kBannerPasses the last value stands.
double banner_shift(Point home, const std::vector<Rect>& obstacles) {
  double shift = 0;
  for (int pass = 0; pass < kBannerPasses; ++pass) {
    const double right = pill_right(home, shift);
    const double left = right - kPillWidth;
    std::optional<double> nearest;
    for (const auto& o : obstacles) {
      if (o.width <= 0 || o.height <= 0) continue;
      if (!(o.y < home.y + kPillY + kPillHeight + kBannerGap && o.y + o.height > home.y + kPillY - kBannerGap))
        continue;
      if (!(o.x < right + kBannerGap && o.x + o.width > left - kBannerGap)) continue;
      nearest = nearest ? std::min(*nearest, o.x) : o.x;
    }
    if (!nearest) break;
    shift = pill_right(home, 0) - (*nearest - kBannerGap);
  }
  return round_points(std::max(shift, 0.0));
}

// One step of a damped spring over 1/60 second: the distance pulls with factor 260, the speed
// brakes with factor 22, and the new speed then moves the point. Starting at rest from 0 towards
// 100, the speed becomes 26000 / 60 = 433.3 and the point reaches 7.2.
Slide slide_step(Slide s) {
  const auto axis = [](double& p, double& v, double t) {
    v += ((t - p) * 260 - v * 22) / 60;
    p += v / 60;
  };
  axis(s.at.x, s.velocity.x, s.target.x);
  axis(s.at.y, s.velocity.y, s.target.y);
  ++s.steps;
  // The spring can overshoot, so being near the target is not enough: the speed must have died
  // down too. kSlideSteps ends a slide that has not settled by then.
  s.done = (std::abs(s.at.x - s.target.x) < 0.5 && std::abs(s.at.y - s.target.y) < 0.5 &&
            std::abs(s.velocity.x) + std::abs(s.velocity.y) < 5) ||
           s.steps >= kSlideSteps;
  return s;
}

// ---------------------------------------------------------------------------------------------------------------
// The island window

namespace {

constexpr std::string_view kTarget = "vantu_desktop::call";
constexpr std::string_view kIslandPath = "/__vantu/call";

const IslandServices& services(framework::App& app) {
  static const IslandServices none;
  auto s = app.try_state<IslandServices>();
  return s ? *s : none;
}

bool reduce_motion(framework::App& app) {
  const auto& s = services(app);
  return s.reduce_motion && s.reduce_motion();
}

void move_window(framework::Window& window, Point p) {
  (void)window.set_position(framework::LogicalPosition{round_points(p.x), round_points(p.y)});
}

// Runs fn under the lock and returns its result by value, so callers keep a copy and not a
// reference into guarded data. fn must not lock mu again.
template <class T, class F>
auto locked(std::mutex& mu, T& value, F fn) {
  std::lock_guard lock(mu);
  return fn(value);
}

// Moves the window from `from` to `to` with the spring, one step every kSlideStep; `on_step` sees every place
// the window takes and `done` runs once it stands exactly at `to`. With reduced motion it jumps.
void slide(framework::App& app, framework::WindowPtr window, Point from, Point to, std::function<void(Point)> on_step,
           std::function<void()> done) {
  // Serves both the jump and the end of the spring, which may stop up to half a point away or at
  // the step limit; the window is therefore set to the exact target.
  const auto finish = [window, to, on_step, done] {
    move_window(*window, to);
    if (on_step) on_step({round_points(to.x), round_points(to.y)});
    if (done) done();
  };
  if (reduce_motion(app)) {
    finish();
    return;
  }
  auto state = std::make_shared<Slide>(Slide{from, {0, 0}, to, 0, false});
  auto step = std::make_shared<std::function<void()>>();
  *step = [&app, window, state, step, on_step, finish] {
    *state = slide_step(*state);
    if (state->done) {
      finish();
      *step = nullptr;  // ends the cycle of the closure holding itself
      return;
    }
    const Point at{round_points(state->at.x), round_points(state->at.y)};
    move_window(*window, at);
    if (on_step) on_step(at);
    app.after(kSlideStep, [step] {
      if (*step) (*step)();
    });
  };
  (*step)();
}

Result<framework::WindowPtr> create_island(framework::App& app) {
  island::Options options;
  options.label = std::string(kIslandLabel);
  options.path = std::string(kIslandPath);
  options.width = kIslandWidth;
  options.height = kIslandHeight;
  options.kind = panels::PanelKind::Call;
  options.url_context = "call url";
  options.window_context = "call window";
  options.on_page_load = &eval_island_script;
  return island::create(app, options);
}

void place_island(framework::App& app, Calls& calls, framework::Window& window) {
  auto monitor = island::pointer_monitor(app);
  if (!monitor) return;
  const Rect area = work_area(*monitor);
  const std::string key = monitor_key(*monitor);
  const state::Settings settings = state::settings_snapshot(app.state<state::AppState>());
  Point position = default_island_position(area);
  if (auto saved = settings.call_island.find(key); saved != settings.call_island.end())
    position = saved_island_position(area, saved->second.first, saved->second.second);
  locked(calls.screen_mu, calls.screen, [&](auto& s) {
    s = IslandScreen{key, area.x, area.y, area.width, area.height};
  });
  locked(calls.home_mu, calls.home, [&](auto& h) { h = std::pair{position.x, position.y}; });
  // A new place starts without a nudge; an old value would make the next banner slide start from
  // the wrong x.
  locked(calls.nudge_mu, calls.nudge, [](double& n) { n = 0; });
  move_window(window, position);
}

// The banner watch: every kBannerTick while an island shows, the pill steps left of banners over it and comes
// back kBannerReturn after they went.
struct BannerWatch {
  // When the pill could first have moved back; empty while no return is pending.
  std::optional<std::chrono::steady_clock::time_point> return_wish;
};

void banner_tick(framework::App& app, std::shared_ptr<BannerWatch> watch);

void next_tick(framework::App& app, std::shared_ptr<BannerWatch> watch) {
  app.after(kBannerTick, [&app, watch] { banner_tick(app, watch); });
}

// One turn of the watch. Each way out either arranges the next turn or ends the watch. When the
// pill slides, the next turn is arranged from the slide's end, so the watch does not start a
// second slide over its own.
void banner_tick(framework::App& app, std::shared_ptr<BannerWatch> watch) {
  auto calls_ptr = app.try_state<Calls>();
  if (!calls_ptr) return;
  Calls& calls = *calls_ptr;
  const auto home = locked(calls.home_mu, calls.home, [](auto& h) { return h; });
  if (!current(app) || calls.palette_open.load() || !home) {
    calls.watching = false;
    locked(calls.nudge_mu, calls.nudge, [](double& n) { n = 0; });
    return;
  }
  if (calls.dragging.load()) return next_tick(app, watch);

  std::vector<ScreenWindow> windows;
  if (const auto& source = services(app).screen_windows) {
    for (const auto& w : source->list()) {
      const bool banner = w.notification || (w.pid && source->is_banner_owner(*w.pid));
      windows.push_back({{w.x, w.y, w.width, w.height}, banner, w.layer, w.alpha});
    }
  }
  const Point at{home->first, home->second};
  const double target = banner_shift(at, banner_obstacles(windows));
  const double now_nudge = locked(calls.nudge_mu, calls.nudge, [](double& n) { return n; });
  auto window = app.get_window(kIslandLabel);
  // Exact comparison works because a finished slide stores the target itself as the nudge.
  if (target == now_nudge) {
    watch->return_wish.reset();
    return next_tick(app, watch);
  }
  if (!window) {
    watch->return_wish.reset();
    return next_tick(app, watch);
  }
  // Stepping aside is immediate, going back waits. With a nudge of 110 and the banner gone, the
  // target is 0: the first turn notes the time, and the pill moves on the first turn at least
  // kBannerReturn later. If the target rises to 110 again meanwhile, the wait starts over.
  if (target < now_nudge) {
    const auto now = app.clock().mono();
    if (!watch->return_wish) watch->return_wish = now;
    if (now - *watch->return_wish < kBannerReturn) return next_tick(app, watch);
  }
  watch->return_wish.reset();
  (void)window->eval(fmt::format("window.__vantuCall?.nudge({})", target > now_nudge ? -1 : 1));
  Calls* c = &calls;
  slide(
      app, window, {at.x - now_nudge, at.y}, {at.x - target, at.y},
      [c, at](Point p) { locked(c->nudge_mu, c->nudge, [&](double& n) { n = at.x - p.x; }); },
      [&app, c, target, watch] {
        locked(c->nudge_mu, c->nudge, [&](double& n) { n = target; });
        next_tick(app, watch);
      });
}

}  // namespace

void show_island(framework::App& app) {
  auto& calls = app.state<Calls>();
  // Raised before anything else, so timers of earlier refreshes give up: once 4 has become 5, a
  // hide queued with 4 does nothing.
  const std::uint64_t generation = calls.generation.fetch_add(1) + 1;
  auto call = current(app);
  if (!call || calls.palette_open.load()) {
    clear_island(app, generation);
    return;
  }
  const bool final_phase = is_final_phase(call->phase);
  auto window = app.get_window(kIslandLabel);
  if (!window) {
    auto made = create_island(app);
    if (!made) {
      log::warn(kTarget, "call island: " + made.error().text());
      return;
    }
    window = *made;
    app.run_on_main([window] { style_panel(*window); });
  }
  // Placed only while no watch runs, so a phase change leaves a showing island where it is instead
  // of sending it to the pointer's monitor.
  if (!calls.watching.load()) place_island(app, calls, *window);
  (void)window->eval(state_script(call));
  if (!calls.watching.exchange(true)) next_tick(app, std::make_shared<BannerWatch>());
  app.run_on_main([window] { panel_show(*window); });
  if (!final_phase) return;
  app.after(kFinalClear, [&app, generation] {
    auto calls = app.try_state<Calls>();
    if (!calls || calls->generation.load() != generation) return;
    {
      std::lock_guard lock(calls->live_mu);
      // The phase is tested again under the lock, because a new call may have been stored since
      // the generation was compared.
      if (calls->live && is_final_phase(calls->live->phase)) calls->live.reset();
    }
    clear_island(app, generation);
  });
}

// The generation is the caller's and is not raised here, so a later show_island cancels the
// delayed hide. The delay leaves the page time to react to the null call.
void clear_island(framework::App& app, std::uint64_t generation) {
  auto window = app.get_window(kIslandLabel);
  if (!window) return;
  (void)window->eval(state_script(std::nullopt));
  app.after(kClearHide, [&app, window, generation] {
    auto calls = app.try_state<Calls>();
    if (!calls || calls->generation.load() != generation) return;
    app.run_on_main([window] { panel_hide(*window); });
  });
}

void eval_island_script(framework::Window& window, const framework::PageLoadEvent& event) {
  if (event.stage != framework::PageLoadEvent::Stage::Finished) return;
  auto calls = window.app().try_state<Calls>();
  if (!calls) return;
  std::optional<LiveCall> call;
  {
    std::lock_guard lock(calls->live_mu);
    if (calls->live && !calls->palette_open.load()) call = calls->live;
  }
  if (call) (void)window.eval(state_script(call));
}

void drag_start(framework::App& app) { app.state<Calls>().dragging = true; }

void drag_end(framework::App& app) {
  auto& calls = app.state<Calls>();
  if (calls.dragging.load()) schedule_drag_end(app, calls.drag_generation.fetch_add(1) + 1);
}

void schedule_drag_end(framework::App& app, std::uint64_t generation) {
  app.after(kDragSettle, [&app, generation] {
    auto calls = app.try_state<Calls>();
    if (!calls || calls->drag_generation.load() != generation) return;
    app.run_on_main([&app, generation] {
      // A hand that rests mid-drag sends no moves; the drag goes on until the button is up.
      if (app.primary_button_held()) return schedule_drag_end(app, generation);
      finish_drag(app);
    });
  });
}

void finish_drag(framework::App& app) {
  auto& calls = app.state<Calls>();
  if (!calls.dragging.exchange(false)) return;
  auto window = app.get_window(kIslandLabel);
  if (!window) return;
  auto physical = window->outer_position();
  if (!physical) return;
  const double scale = window->scale_factor().value_or(1.0);
  const Point at{physical->x / scale, physical->y / scale};
  // The pill's centre picks the monitor, since the window's corner may lie on a neighbouring one.
  auto monitor =
      monitor_at(app.available_monitors(), {at.x + kPillX + kPillWidth / 2, at.y + kPillY + kPillHeight / 2});
  if (!monitor) {
    auto current_monitor = window->current_monitor();
    if (current_monitor && *current_monitor) monitor = **current_monitor;
  }
  if (!monitor) return;
  const Rect area = work_area(*monitor);
  const Point target = clamp_island_position(area, at);
  const std::string key = monitor_key(*monitor);
  locked(calls.screen_mu, calls.screen, [&](auto& s) {
    s = IslandScreen{key, area.x, area.y, area.width, area.height};
  });
  // Home and nudge are set before the slide begins, so the banner watch already counts from the
  // new place.
  locked(calls.home_mu, calls.home, [&](auto& h) { h = std::pair{target.x, target.y}; });
  locked(calls.nudge_mu, calls.nudge, [](double& n) { n = 0; });
  const auto offset = island_offset(area, target);
  (void)state::update_settings(app.state<state::AppState>(), [&](state::Settings& s) { s.call_island[key] = offset; });
  log::info(kTarget, "call island moved");
  (void)window->eval("window.__vantuCall?.dropped()");
  slide(app, window, at, target, nullptr, nullptr);
}

void reset_island(framework::App& app) {
  auto& calls = app.state<Calls>();
  const auto screen = locked(calls.screen_mu, calls.screen, [](auto& s) { return s; });
  if (!screen) return;
  (void)state::update_settings(app.state<state::AppState>(),
                               [&](state::Settings& s) { s.call_island.erase(screen->key); });
  const Point target = default_island_position({screen->x, screen->y, screen->width, screen->height});
  // The old home is read and replaced under one lock; it is where the slide starts.
  const auto old = locked(calls.home_mu, calls.home, [&](auto& h) {
    auto before = h;
    h = std::pair{target.x, target.y};
    return before;
  });
  locked(calls.nudge_mu, calls.nudge, [](double& n) { n = 0; });
  log::info(kTarget, "call island reset");
  auto window = app.get_window(kIslandLabel);
  // Without a window the saved place is still forgotten and the new home still stored; just the
  // slide is left out.
  if (window && old) slide(app, window, {old->first, old->second}, target, nullptr, nullptr);
}

}  // namespace vantu::call
