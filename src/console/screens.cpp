/*
 * Remembers window frames per monitor set and puts them back. A move or resize goes through
 * track_frame, which stores the frame in memory under the current key and starts a delayed save;
 * only the timer holding the newest generation writes the file. A monitor change goes through
 * on_screen_change, which starts the quiet period, switches the key and has the stored frames
 * fitted to the visible screen and applied. Until install has registered the Screens record, these
 * paths return without doing anything.
 */
#include "src/console/screens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"

namespace vantu::screens {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::screens";

// The array form is read in the order x, y, width, height, and the first element that fails to
// read as a number fails the frame.
Result<Frame> frame_from_json(json::Node n) {
  if (n->is_array()) {
    if (n->size() != 4) return json::invalid_length(n->size(), "a tuple of size 4");
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
      auto r = json::as_f64(n.child(n.value()[i]));
      if (!r) return r.error();
      v[i] = *r;
    }
    return Frame{v[0], v[1], v[2], v[3]};
  }
  json::ObjectReader r(n, "struct Frame");
  Frame f;
  r.required("x", f.x, json::as_f64)
      .required("y", f.y, json::as_f64)
      .required("width", f.width, json::as_f64)
      .required("height", f.height, json::as_f64);
  return r.finish(f);
}

Result<Layout> layout_from_json(json::Node n) {
  json::ObjectReader r(n, "struct Layout");
  Layout l;
  r.required("used", l.used, json::as_int<std::uint64_t>).required("frames", l.frames, json::as_map(frame_from_json));
  return r.finish(std::move(l));
}

}  // namespace

std::filesystem::path frames_path(const std::filesystem::path& data_dir) { return data_dir / "screen-frames.json"; }

Result<Layouts> read_layouts(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
  return json::as_map(layout_from_json)(json::Node(*doc));
}

// A damaged file costs the remembered frames but does not stop the start; the next save replaces
// it.
Layouts load_layouts(const std::filesystem::path& data_dir) {
  auto layouts = atomic_file::load_record(frames_path(data_dir), atomic_file::kRecordLimit,
                                          [](std::string_view bytes) { return read_layouts(bytes); });
  if (!layouts) return {};
  return std::move(*layouts);
}

// Writes each frame in the object form, which read_layouts takes back. The caller keeps the
// layouts from changing meanwhile, as save_thread does with layouts_mu.
json::Value to_json(const Layouts& layouts) {
  json::Value out = json::Value::object();
  for (const auto& [key, layout] : layouts) {
    json::Value frames = json::Value::object();
    for (const auto& [label, f] : layout.frames)
      frames[label] = {{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}};
    out[key] = {{"used", layout.used}, {"frames", std::move(frames)}};
  }
  return out;
}

// A 1920x1080 monitor "A" at 0,0 with a nameless 1280x720 one to its left gives
// "?@1280x720-1280+0|A@1920x1080+0+0". Moving a monitor or changing its resolution therefore makes
// another key.
std::optional<std::string> layout_key(const std::vector<framework::Monitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& m : monitors)
    texts.push_back(fmt::format("{}@{}x{}{:+}{:+}", m.name.empty() ? "?" : m.name, m.size.width, m.size.height,
                                m.position.x, m.position.y));
  // The order the system lists the monitors in must not make another key.
  std::sort(texts.begin(), texts.end());
  std::string key;
  for (const auto& t : texts) {
    if (!key.empty()) key += '|';
    key += t;
  }
  return key;
}

std::optional<std::string> layout_key(framework::App& app) { return layout_key(app.available_monitors()); }

// With 13 layouts one goes, the one with the smallest used time; among equal times it is the first
// by key. The minimum is searched again on each pass because erasing ends the iterator.
void prune_layouts(Layouts& layouts) {
  while (layouts.size() > kMaxLayouts) {
    auto oldest = std::min_element(layouts.begin(), layouts.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    layouts.erase(oldest);
  }
}

// Each change starts its own timer and earlier ones are not cancelled; they find a newer
// generation and quit. The timer holds the app by reference, so the app must outlive it.
void schedule_save(framework::App& app, std::uint64_t generation) {
  app.after(kSaveDelay, [&app, generation] { save_thread(app, generation); });
}

void save_thread(framework::App& app, std::uint64_t generation) {
  auto screens = app.try_state<Screens>();
  // After changes 4 and 5 in quick succession, timer 4 reads 5 and leaves the writing to timer 5.
  if (!screens || screens->save_generation.load() != generation) return;
  json::Value doc;
  {
    // Held only while the layouts are turned into JSON, so that track_frame does not wait for the
    // disk.
    std::lock_guard lock(screens->layouts_mu);
    doc = to_json(screens->layouts);
  }
  const auto& state = app.state<state::AppState>();
  if (auto st = atomic_file::write(frames_path(state.data_dir), json::dump_compact(doc)); !st)
    log::debug(kTarget, "screen frames: " + st.error().text());
}

void install(framework::App& app, const std::filesystem::path& data_dir) {
  // Filled before it is registered, so no other code can see it half ready and no lock is needed
  // here.
  auto screens = std::make_shared<Screens>();
  screens->current_key = layout_key(app).value_or("");
  screens->layouts = load_layouts(data_dir);
  app.manage(std::move(screens));
}

double round_half_away(double v) { return std::round(v); }

void track_frame(framework::App& app, const std::string& label) {
  auto screens = app.try_state<Screens>();
  if (!screens) return;
  {
    std::lock_guard lock(screens->quiet_until_mu);
    // Moves the system makes while rearranging windows would otherwise replace the frames the user
    // chose.
    if (screens->quiet_until && app.clock().mono() < *screens->quiet_until) return;
  }
  auto window = app.get_window(label);
  if (!window) return;
  auto st = window->state();
  if (!st || !st->visible) return;
  if (st->minimized || st->fullscreen || st->maximized) return;
  // No usable scale factor: the logical frame cannot be had.
  if (!(st->scale_factor > 0) || !std::isfinite(st->scale_factor)) return;
  const double scale = st->scale_factor;
  // The position comes from the outer frame, the size from the inner one. At scale 2, position
  // 101,50 and size 1601x1000 become 51,25 and 801x500.
  Frame frame{round_half_away(st->outer_position.x / scale), round_half_away(st->outer_position.y / scale),
              round_half_away(st->inner_size.width / scale), round_half_away(st->inner_size.height / scale)};
  auto key = layout_key(app);
  if (!key) return;
  {
    std::lock_guard lock(screens->current_key_mu);
    // The monitors may already differ before on_screen_change has switched the key; a frame read
    // in that gap belongs to neither layout.
    if (*key != screens->current_key) return;
  }
  {
    std::lock_guard lock(screens->layouts_mu);
    // Creates an empty layout the first time this monitor set is recorded.
    auto& layout = screens->layouts[*key];
    auto it = layout.frames.find(label);
    // An unchanged frame neither renews the layout's time nor starts a save.
    if (it != layout.frames.end() && it->second == frame) return;
    layout.used = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall().time_since_epoch()).count());
    layout.frames[label] = frame;
    // Pruning can erase entries, so layout and it must not be used after this.
    prune_layouts(screens->layouts);
  }
  // fetch_add returns the old value, so one is added to get this change's own generation: from 7
  // it schedules 8.
  schedule_save(app, screens->save_generation.fetch_add(1) + 1);
}

std::optional<Frame> stored_frame(framework::App& app, std::string_view label) {
  auto screens = app.try_state<Screens>();
  if (!screens) return std::nullopt;
  // Copied out so that the first lock is released before the second is taken.
  std::string key;
  {
    std::lock_guard lock(screens->current_key_mu);
    key = screens->current_key;
  }
  std::lock_guard lock(screens->layouts_mu);
  auto it = screens->layouts.find(key);
  if (it == screens->layouts.end()) return std::nullopt;
  auto f = it->second.frames.find(std::string(label));
  if (f == it->second.frames.end()) return std::nullopt;
  return f->second;
}

void saved_frame(framework::Window& window) {
  if (auto frame = stored_frame(window.app(), window.label())) apply_frame(window, *frame);
}

namespace {

struct Area {
  double left, top, width, height;
};

// A monitor's work area in its own logical points; the whole monitor when the system gave no work area.
Area work_area(const framework::Monitor& m) {
  // A scale factor of zero or less counts as 1, which keeps the divisions usable.
  const double scale = m.scale_factor > 0 ? m.scale_factor : 1.0;
  if (m.work_size.width == 0 || m.work_size.height == 0)
    return {m.position.x / scale, m.position.y / scale, m.size.width / scale, m.size.height / scale};
  return {m.work_position.x / scale, m.work_position.y / scale, m.work_size.width / scale, m.work_size.height / scale};
}

// Length shared by two spans: 0 to 100 and 80 to 130 share 20. Spans that lie apart give a
// negative difference, raised to 0.
double overlap(double a, double a_len, double b, double b_len) {
  return std::max(0.0, std::min(a + a_len, b + b_len) - std::max(a, b));
}

// How far a point lies outside an area (0 inside it).
double distance(double x, double y, const Area& a) {
  // For an area from 0 to 1000, x = 1200 gives 200, and an x inside gives 0.
  const double dx = std::max({a.left - x, 0.0, x - (a.left + a.width)});
  const double dy = std::max({a.top - y, 0.0, y - (a.top + a.height)});
  return std::hypot(dx, dy);
}

}  // namespace

// In a work area at 0,25 of 1440x875, an 800x600 frame at 1300,-10 keeps its size and moves to
// 640,25.
Frame fit_to_work_area(const Frame& frame, const std::vector<framework::Monitor>& monitors) {
  if (monitors.empty()) return frame;
  const Area* best = nullptr;
  double best_overlap = 0, best_distance = 0;
  std::vector<Area> areas;
  areas.reserve(monitors.size());
  // The list is complete before best points into it; adding areas later could move them and leave
  // the pointer dangling.
  for (const auto& m : monitors) areas.push_back(work_area(m));
  for (const Area& a : areas) {
    const double shared =
        overlap(frame.x, frame.width, a.left, a.width) * overlap(frame.y, frame.height, a.top, a.height);
    // Measured from the frame's centre. It decides only while no monitor shares any area with the
    // frame.
    const double away = distance(frame.x + frame.width / 2, frame.y + frame.height / 2, a);
    // The most shared area wins; among monitors sharing none, the nearest.
    if (best == nullptr || shared > best_overlap || (shared == 0 && best_overlap == 0 && away < best_distance)) {
      best = &a;
      best_overlap = shared;
      best_distance = away;
    }
  }
  const Area& a = *best;
  Frame out = frame;
  // Shrinking comes first: with an oversized frame the upper limits below would fall under the
  // lower ones, which std::clamp does not allow.
  out.width = std::min(frame.width, a.width);
  out.height = std::min(frame.height, a.height);
  out.x = std::clamp(frame.x, a.left, a.left + a.width - out.width);
  out.y = std::clamp(frame.y, a.top, a.top + a.height - out.height);
  return out;
}

void apply_frame(framework::Window& window, const Frame& saved) {
  auto st = window.state();
  // A state that cannot be read does not stop the frame from being applied.
  if (st && (st->fullscreen || st->maximized)) return;
  // Saved under panels that have moved since, or on a monitor that became smaller: back onto the visible screen.
  const Frame frame = fit_to_work_area(saved, window.app().available_monitors());
  // The size first: a window moved first could be pushed back by the system to fit its old size.
  (void)window.set_size(framework::LogicalSize{frame.width, frame.height});
  (void)window.set_position(framework::LogicalPosition{frame.x, frame.y});
}

void restore_frames(framework::App& app) {
  for (const char* label : {"main", "mini"})
    if (auto window = app.get_window(label)) saved_frame(*window);
}

void on_screen_change(framework::App& app) {
  auto screens = app.try_state<Screens>();
  if (!screens) return;
  auto key = layout_key(app);
  if (!key) return;
  {
    // Starts even when the key turns out unchanged, and before any window is moved, so that the
    // moves made by restore_frames are not recorded as new frames.
    std::lock_guard lock(screens->quiet_until_mu);
    screens->quiet_until = app.clock().mono() + kQuietPeriod;
  }
  bool changed;
  {
    // Compared and replaced under one lock, so two calls reporting the same new set restore the
    // windows once.
    std::lock_guard lock(screens->current_key_mu);
    changed = screens->current_key != *key;
    screens->current_key = *key;
  }
  if (!changed) return;
  // Keys are joined with one bar between monitors, so two bars mean three monitors.
  const auto monitors = static_cast<std::int64_t>(std::count(key->begin(), key->end(), '|') + 1);
  log::info(kTarget, "screen layout changed", {{"monitors", monitors}});
  restore_frames(app);
}

void observe_screen_changes(framework::App& app) {
  app.on_monitors_changed([](framework::App& a) { on_screen_change(a); });
}

}  // namespace vantu::screens
