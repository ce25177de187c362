// The palette panel: showing it over the window the user was in, hiding it, and the shape of its background.
#include "src/palette/panel.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/app/panels.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/palette/apps.hpp"
#include "src/palette/context.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/vantu.hpp"

namespace vantu::palette {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::palette";

std::string cut_query(std::string_view query) {
  const std::string valid = text::utf8_lossy(query);
  return std::string(unicode::first_scalars(valid, kMaxQueryChars));
}

// The monitor under the pointer, else the primary one.
std::optional<framework::Monitor> placement_monitor(framework::App& app) {
  if (auto pointer = app.cursor_position())
    if (auto monitor = app.monitor_from_point(*pointer)) return monitor;
  return app.primary_monitor();
}

// Starts what showing keeps fresh: the application list past kAppScanAge, the service index past
// kIndexRefreshAge. Both run in the background; showing never waits for them.
void refresh_in_background(framework::App& app, Palette& palette) {
  const MonoTime now = app.clock().mono();
  bool scan = false;
  {
    std::lock_guard lock(palette.apps_indexed_mu);
    scan = older_than(palette.apps_indexed_at, now, kAppScanAge);
  }
  if (scan) app.spawn_blocking([&app] { apps::index_apps(app); });
  bool refresh = false;
  {
    std::lock_guard lock(palette.loaded_mu);
    refresh = older_than(palette.index_loaded_at, now, kIndexRefreshAge);
  }
  if (refresh) app.spawn_blocking([&app] { refresh_and_reindex(app); });
}

std::mutex g_data_dir_mu;
std::optional<std::filesystem::path> g_data_dir;

// A global chord's key grab takes the keyboard from the palette until the chord's keys are released; a loss
// that lasts longer than this is the user's.
constexpr auto kFocusLossGrace = std::chrono::milliseconds(200);
// A palette chord this soon after the palette lost the keyboard is what took it.
constexpr auto kChordAfterLoss = std::chrono::milliseconds(500);
std::optional<MonoTime> g_focus_lost_at;  // main thread

// Keys that reach the palette before its page has taken in a show (and focused its field) are held by the window
// and handed over once the page says so; a page that never says so gets them after this long all the same.
constexpr auto kKeyHoldLimit = std::chrono::seconds(3);
std::atomic<std::uint64_t> g_key_hold{0};  // which show's hold is the current one

// The latest show as told to the page, while its keys are held: a page that loaded but did not listen yet when
// it was told (its listeners register after the load has finished) is told again once it listens.
struct LastShow {
  std::mutex mu;
  std::uint64_t seq = 0;
  json::Value shown;
  bool holding = false;
};
LastShow g_last_show;

void end_hold(std::uint64_t seq) {
  std::lock_guard lock(g_last_show.mu);
  if (g_last_show.seq == seq) g_last_show.holding = false;
}

}  // namespace

void set_data_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_data_dir_mu);
  g_data_dir = std::move(dir);
}

std::optional<std::filesystem::path> data_dir() {
  std::lock_guard lock(g_data_dir_mu);
  return g_data_dir;
}

std::string icon_url(std::string_view path) {
  return "vantu://localhost/__vantu/palette/icon?path=" + text::form_urlencode(text::utf8_lossy(path));
}

framework::LogicalPosition panel_position(const framework::Monitor& monitor) {
  const double s = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  const double x = monitor.position.x / s + (monitor.size.width / s - kPanelWidth) * 0.5;
  const double y = monitor.position.y / s + 0.18 * (monitor.size.height / s) - 50;
  return {x, y};
}

bool older_than(const std::optional<MonoTime>& at, MonoTime now, std::chrono::nanoseconds age) {
  return !at || now - *at > age;
}

json::Value to_json(const Shown& shown) {
  json::Value out = json::Value::object();
  if (shown.query) out["query"] = *shown.query;
  if (shown.context) out["context"] = *shown.context;
  if (!shown.hidden.empty()) out["hidden"] = shown.hidden;
  out["clipboard"] = shown.clipboard;
  if (shown.surface) out["surface"] = *shown.surface;
  if (shown.call) out["call"] = *shown.call;
  if (shown.clipboard_shortcut) out["clipboardShortcut"] = *shown.clipboard_shortcut;
  return out;
}

Result<MaskRect> mask_rect_from_json(const json::Value& value) {
  MaskRect r;
  if (value.is_array()) {
    if (value.size() != 5) return json::invalid_length(value.size(), "a tuple of size 5");
    double* fields[] = {&r.x, &r.y, &r.w, &r.h, &r.radius};
    for (std::size_t i = 0; i < 5; ++i) {
      auto number = json::as_f64(json::Node(value[i]));
      if (!number) return number.error();
      *fields[i] = *number;
    }
    return r;
  }
  json::ObjectReader reader{json::Node(value), "struct MaskRect"};
  reader.required("x", r.x, json::as_f64)
      .required("y", r.y, json::as_f64)
      .required("w", r.w, json::as_f64)
      .required("h", r.h, json::as_f64)
      .required("radius", r.radius, json::as_f64);
  return reader.finish(std::move(r));
}

std::vector<MaskRect> kept_mask_rects(const std::vector<MaskRect>& rects) {
  std::vector<MaskRect> kept;
  for (const MaskRect& r : rects) {
    if (kept.size() == 4) break;
    // Every comparison is false for NaN, so such a rectangle is never kept.
    if (r.w > 0 && r.h > 0 && r.x >= -1 && r.y >= -1 && r.x + r.w <= kPanelWidth + 1 && r.y + r.h <= kPanelHeight + 1)
      kept.push_back(r);
  }
  return kept;
}

void panel::order_front(framework::Window& window) {
  if (!window.app().is_main_thread()) {
    log::warn(kTarget, "panel show: not on the main thread", {{"label", window.label()}});
    return;
  }
  // Presenting shows the panel with the keyboard; showing it first as well makes an X server without a window
  // manager hand the focus away and back, which reads as a focus loss.
  (void)window.set_focus();
}

void apply_mask(framework::App& app, std::vector<MaskRect> rects) {
  app.run_on_main([&app, rects = std::move(rects)] {
    auto window = app.get_window(kPaletteLabel);
    if (!window) return;
    std::vector<framework::RoundedRect> shape;
    shape.reserve(rects.size());
    for (const MaskRect& r : rects) shape.push_back({r.x, r.y, r.w, r.h, r.radius});
    if (auto set = window->set_shape(shape); !set)
      log::warn(kTarget, "palette: no shape for the panel: " + set.error().text());
  });
}

void install_desktop(framework::App& app, Desktop desktop) {
  if (!desktop.file_search) desktop.file_search = platform::linux_file_search();
  if (!desktop.quick_look) {
    auto opener = app.try_state<platform::Opener>();
    desktop.quick_look = platform::linux_quick_look(opener);
  }
  if (!desktop.apps) desktop.apps = platform::gio_desktop_apps();
  if (!desktop.icons) desktop.icons = std::make_shared<platform::UnavailableFileIcons>();
  app.manage(std::make_shared<Desktop>(std::move(desktop)));
}

void panel::install(framework::Window& window) {
  if (panels::apply(window, panels::PanelKind::Palette)) log::info(kTarget, "panel ready", {{"label", window.label()}});
}

namespace {

// Whether the palette's page has loaded, and the show asked for before it had.
struct PalettePage {
  struct Show {
    std::optional<std::string> surface, query;
  };
  std::mutex mu;
  bool ready = false;
  std::optional<Show> waiting;
};

}  // namespace

void track_page(framework::App& app) {
  app.manage(std::make_shared<PalettePage>());
  // The page registers its listeners after its load has finished: a show told before then reached nobody.
  app.on_page_listens(std::string(kPaletteLabel), "palette://shown", [](framework::App& a) { page_listens(a); });
}

void page_ready(framework::App& app) {
  auto page = app.try_state<PalettePage>();
  if (!page) return;
  std::optional<PalettePage::Show> waiting;
  {
    std::lock_guard lock(page->mu);
    page->ready = true;
    waiting = std::exchange(page->waiting, std::nullopt);
  }
  if (waiting) {
    log::debug(kTarget, "palette page loaded for a waiting show");
    show_palette(app, std::move(waiting->surface), std::move(waiting->query));
  }
}

void show_palette(framework::App& app, std::optional<std::string> surface, std::optional<std::string> query) {
  auto window = app.get_window(kPaletteLabel);
  if (!window) return;
  // A page that has not loaded would miss what showing tells it and take no keys: its load starts now (if it has
  // not yet) and the show is made once it has.
  if (auto page = app.try_state<PalettePage>()) {
    std::lock_guard lock(page->mu);
    if (!page->ready) {
      page->waiting = PalettePage::Show{std::move(surface), std::move(query)};
      app.run_on_main([&app] {
        if (auto w = app.get_window(kPaletteLabel)) (void)w->load_now();
      });
      log::debug(kTarget, "palette shown before its page loaded: waits for it");
      return;
    }
  }
  log::debug(kTarget, "palette shown",
             {{"surface", surface.value_or("")},
              {"has_query", query.has_value()},
              {"chars", query ? unicode::count_scalars(text::utf8_lossy(*query)) : 0}});

  if (auto monitor = placement_monitor(app)) (void)window->set_position(panel_position(*monitor));

  Shown shown;
  if (query) shown.query = cut_query(*query);

  // The window the user was in: read only when the palette comes up, never while it is already showing.
  std::optional<context::FrontmostContext> context;
  auto visible = window->is_visible();
  const bool coming_up = !visible || !*visible;
  if (coming_up) context = frontmost_context(app);
  if (context) shown.context = context_label(*context);
  if (auto contexts = app.try_state<context::Contexts>()) {
    if (coming_up) contexts->palette_front_known = context.has_value();
    context::store(*contexts, context::Panel::Palette, context);
  }

  auto app_state = app.try_state<state::AppState>();
  if (app_state) {
    const state::Settings settings = state::settings_snapshot(*app_state);
    const gadget::PaletteSources& sources = settings.gadget.palette;
    if (!sources.apps) shown.hidden.emplace_back("app");
    if (!sources.files) shown.hidden.emplace_back("file");
    shown.clipboard = sources.clipboard;
  }
  shown.surface = std::move(surface);
  if (auto call = call::current(app); call && !call::is_final_phase(call->phase)) shown.call = call::to_json(*call);
  if (app_state && shown.clipboard) shown.clipboard_shortcut = state::settings_snapshot(*app_state).clipboard_shortcut;

  // From here until the page has taken in this show, keys wait for it: the first keys after the chord would
  // otherwise reach a page that is still resetting, or no field at all.
  // The page answers with this show's number, so that a late answer to an earlier show hands nothing over.
  (void)window->hold_keys(true);
  const std::uint64_t hold = ++g_key_hold;
  app.after(kKeyHoldLimit, [&app, hold] {
    if (g_key_hold.load() != hold) return;
    end_hold(hold);
    if (auto w = app.get_window(kPaletteLabel)) (void)w->hold_keys(false);
  });
  json::Value keys = json::Value::object();
  keys["seq"] = hold;
  json::Value payload = to_json(shown);
  {
    std::lock_guard lock(g_last_show.mu);
    g_last_show.seq = hold;
    g_last_show.shown = payload;
    g_last_show.holding = true;
  }
  (void)window->emit("palette://keys", keys);
  (void)window->emit("palette://shown", payload);

  if (auto calls = app.try_state<call::Calls>(); calls && !calls->palette_open.exchange(true)) call::show_island(app);

  app.run_on_main([&app] {
    if (auto w = app.get_window(kPaletteLabel)) panel::order_front(*w);
  });

  if (auto palette = app.try_state<Palette>()) refresh_in_background(app, *palette);
}

void page_listens(framework::App& app) {
  auto window = app.get_window(kPaletteLabel);
  if (!window || !window->is_visible().value_or(false)) return;
  std::uint64_t seq = 0;
  json::Value shown;
  {
    std::lock_guard lock(g_last_show.mu);
    if (!g_last_show.holding || g_last_show.seq != g_key_hold.load()) return;
    seq = g_last_show.seq;
    shown = g_last_show.shown;
  }
  log::debug(kTarget, "palette page listens after its show: told again", {{"seq", seq}});
  json::Value keys = json::Value::object();
  keys["seq"] = seq;
  (void)window->emit("palette://keys", keys);
  (void)window->emit("palette://shown", shown);
}

void input_ready(framework::App& app, std::uint64_t seq) {
  if (seq != g_key_hold.load()) return;
  end_hold(seq);
  if (auto window = app.get_window(kPaletteLabel)) (void)window->hold_keys(false);
}

void palette_lost_focus(framework::App& app) {
  g_focus_lost_at = app.clock().mono();
  // A show made since then is not the one that lost the keyboard: it may not have been given it yet.
  const std::uint64_t show = g_key_hold.load();
  app.after(kFocusLossGrace, [&app, show] {
    app.run_on_main([&app, show] {
      if (g_key_hold.load() != show) return;
      auto window = app.get_window(kPaletteLabel);
      if (window && window->is_visible().value_or(false) && !window->is_focused().value_or(false)) hide_palette(app);
    });
  });
}

bool palette_has_keyboard(framework::App& app) {
  auto window = app.get_window(kPaletteLabel);
  if (!window || !window->is_visible().value_or(false)) return false;
  if (window->is_focused().value_or(false)) return true;
  return g_focus_lost_at && app.clock().mono() - *g_focus_lost_at < kChordAfterLoss;
}

void hide_palette(framework::App& app) {
  log::debug(kTarget, "palette hidden");
  if (auto window = app.get_window(kPaletteLabel)) (void)window->hide();
  if (auto calls = app.try_state<call::Calls>(); calls && calls->palette_open.exchange(false)) call::show_island(app);
}

}  // namespace vantu::palette
