// The gadget's status item with its live title, and its drop-down window.
#include "src/desktop/gadget.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "platform/app_launcher.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/app/state.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/gadget_status.hpp"
#include "src/desktop/metrics.hpp"
#include "src/palette/palette_panel.hpp"

namespace vantu::gadget {

namespace {

using namespace std::chrono_literals;
using framework::LogicalPosition;
using framework::Monitor;
using framework::plugins::TrayIconEvent;

constexpr std::string_view kTarget = "vantu_desktop::gadget";
// The label by which each function here looks the window up; without such a window they return
// early.
constexpr std::string_view kWindow = "gadget";
constexpr auto kTitleInterval = 3s;
// A click that comes this soon after the window hid itself (the focus went to the panel) must not bring it back.
constexpr auto kReopenGuard = 300ms;
// Without the item's frame the click may be the panel's own way of taking the focus, so it waits longer.
constexpr auto kReopenGuardWithoutFrame = 3s;
constexpr std::uint32_t kIconSize = 36;
// (left, height) of each bar, standing on row 30.
constexpr std::pair<std::uint32_t, std::uint32_t> kBars[] = {{5, 12}, {12, 22}, {19, 16}, {26, 26}};
// The application's blue: the item's image for hosts that draw neither its symbolic icon nor a template.
constexpr std::array<std::uint8_t, 3> kFallbackColour{0x2e, 0x88, 0xf0};

// The menu carries only ids and labels; the one handler set here is for the item's own events. It
// holds `app` by reference, so the application must outlive the item.
framework::plugins::TrayOptions item_options(framework::App& app) {
  framework::plugins::TrayOptions options;
  options.id = std::string(kItemId);
  options.tooltip = std::string(kItemTooltip);
  options.pixels = icon_pixels(kFallbackColour);
  options.symbolic_svg = std::string(symbolic_svg());
  framework::Menu menu;
  menu.items = {framework::MenuItem::normal(std::string(kSettingsItem), "가젯 설정…"),
                framework::MenuItem::normal(std::string(kHideItem), "트레이에서 숨기기")};
  options.menu = std::move(menu);
  options.on_event = [&app](const TrayIconEvent& event) { show_window(app, event); };
  return options;
}

// Null both without tray support and while the item is not made, so title updates simply pass by.
std::shared_ptr<framework::plugins::TrayIcon> item(framework::App& app) {
  auto trays = app.try_state<framework::plugins::Trays>();
  return trays ? trays->get(kItemId) : nullptr;
}

// x clamped to the monitor's width less the window and 8 points each side; on a monitor narrower than that the
// left margin wins.
double clamp_x(double x, double left, double width) {
  // The lower bound is applied last and therefore wins. On a monitor 1920 wide at 0, x stays
  // within 8 and 1572; on one 300 wide the right limit is -48 and the result is 8.
  return std::max(left + 8, std::min(x, left + width - kWindowWidth - 8));
}

// The right and bottom edges are excluded, so a point on the border of two adjoining monitors
// belongs to just one of them.
bool contains(const Monitor& m, double x, double y) {
  return x >= m.position.x && x < double(m.position.x) + m.size.width && y >= m.position.y &&
         y < double(m.position.y) + m.size.height;
}

// The result is used as a divisor, so a scale of zero or less counts as 1.
double scale_of(const Monitor& m) { return m.scale_factor > 0 ? m.scale_factor : 1.0; }

}  // namespace

// The buffer starts at zero, fully transparent, and only the bars are written. A bar of height 12
// fills rows 19 to 30.
framework::plugins::TrayPixels icon_pixels(std::array<std::uint8_t, 3> rgb) {
  framework::plugins::TrayPixels p{kIconSize, kIconSize, std::vector<std::uint8_t>(kIconSize * kIconSize * 4, 0)};
  for (const auto& [left, height] : kBars)
    for (std::uint32_t y = 31 - height; y <= 30; ++y)
      for (std::uint32_t x = left; x < left + 5; ++x) {
        // Four bytes per pixel, row by row: x 5, y 19 starts at (19 * 36 + 5) * 4 = 2756.
        std::uint8_t* px = &p.rgba[(y * kIconSize + x) * 4];
        px[0] = rgb[0];
        px[1] = rgb[1];
        px[2] = rgb[2];
        px[3] = 255;
      }
  return p;
}

// The path repeats kBars by hand: the bar (5, 12) is "M5 19h5v12", 19 being 31 - 12. A change to
// one needs the same change to the other.
std::string_view symbolic_svg() {
  // The bars of the image above, drawn by panels in their own text colour, else in the application's blue.
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="2 2 32 32">)"
         R"(<style id="current-color-scheme">.ColorScheme-Text{color:#2e88f0}</style>)"
         R"(<path class="ColorScheme-Text" fill="currentColor" )"
         R"(d="M5 19h5v12h-5zM12 9h5v22h-5zM19 15h5v16h-5zM26 5h5v26h-5z"/></svg>)";
}

std::string percent_text(std::optional<double> percent) {
  // std::llround has no defined result for NaN or infinity, so those show the dash as well.
  if (!percent || !std::isfinite(*percent)) return "–";
  return std::to_string(std::llround(*percent)) + "%";
}

// A missing figure keeps its place: 12.4 and none give "12% · –".
std::string title_text(GadgetTitle kind, std::optional<double> cpu, std::optional<double> memory) {
  switch (kind) {
    case GadgetTitle::Cpu: return percent_text(cpu);
    case GadgetTitle::Memory: return percent_text(memory);
    case GadgetTitle::CpuMemory: return percent_text(cpu) + " · " + percent_text(memory);
    case GadgetTitle::Icon: break;
  }
  return "";
}

void update_menu_bar_item(framework::App& app) {
  auto gadget = app.try_state<Gadget>();
  auto app_state = app.try_state<state::AppState>();
  if (!gadget || !app_state) return;
  const GadgetSettings settings = state::settings_snapshot(*app_state).gadget;
  // Raised before any branch, so the title updates of earlier calls end also when the item is
  // switched off or shows only its icon.
  const std::uint64_t generation = ++gadget->title_generation;

  if (!settings.menu_bar) {
    // Waits for the main thread, so the item is gone before the window is hidden.
    app.run_on_main_sync([&app] {
      auto trays = app.try_state<framework::plugins::Trays>();
      if (trays && trays->get(kItemId) && trays->remove(kItemId)) log::info(kTarget, "gadget menu bar item removed");
    });
    hide_window(app);
    return;
  }

  // Starts as success and is written on the main thread. The call below waits, which keeps the
  // reference valid and the result ready for the check.
  Status made;
  app.run_on_main_sync([&app, &made] {
    auto trays = app.try_state<framework::plugins::Trays>();
    if (!trays) {
      made = Error("no tray support");
      return;
    }
    // An existing item is kept and counts as success; the call then goes on to its title.
    if (trays->get(kItemId)) return;
    auto created = trays->create(item_options(app));
    if (!created) {
      made = created.error();
      return;
    }
    log::info(kTarget, "gadget menu bar item ready");
  });
  if (!made) {
    log::warn(kTarget, "gadget menu bar item unavailable: " + made.error().text());
    return;
  }
  if (settings.title == GadgetTitle::Icon) {
    // The title left by an earlier kind has to be cleared, since no updater runs for the icon
    // alone.
    app.run_on_main([&app] {
      if (auto icon = item(app)) (void)icon->set_title(std::nullopt);
    });
    return;
  }
  const GadgetTitle kind = settings.title;
  app.spawn([&app, generation, kind] { title_thread(app, generation, kind); });
}

// Not a loop: each turn takes one reading, posts the title and schedules the next turn. A
// superseded chain ends at the check below, so at most one updater keeps going.
void title_thread(framework::App& app, std::uint64_t generation, GadgetTitle kind) {
  auto gadget = app.try_state<Gadget>();
  auto system = app.try_state<platform::SystemMetrics>();
  if (!gadget || !system || gadget->title_generation.load() != generation) return;
  std::optional<double> cpu;
  std::optional<double> memory;
  {
    // The lock covers only the readings; it is released before the title is posted to the main
    // thread.
    std::lock_guard lock(gadget->mu);
    // A failed reading leaves its figure empty, which the title shows as a dash.
    if (auto reading = machine_info(gadget->sampler, *system, false)) cpu = reading->total;
    // A total of 0 is left out, as it would be divided by. 6 GB used of 16 gives 37.5, shown as
    // "38%".
    if (auto reading = metrics::memory(*system); reading && reading->total > 0)
      memory = double(reading->used) * 100.0 / double(reading->total);
  }
  app.run_on_main([&app, gadget, generation, text = title_text(kind, cpu, memory)] {
    // A later update may have replaced this one while the reading was taken.
    if (gadget->title_generation.load() != generation) return;
    if (auto icon = item(app)) (void)icon->set_title(text);
  });
  // Scheduled without another check of the generation, because the next turn makes it first. The 3
  // seconds count from the end of this reading.
  app.after(kTitleInterval, [&app, generation, kind] { title_thread(app, generation, kind); });
}

// The frame and monitors are in physical pixels, the result in points. A frame at (1800, 0) of 48
// x 32 on a monitor 3840 wide with scale 2 has its anchor at (1824, 32): x is 912 - 170 = 742 and
// y is 16 + 4 = 20.
std::optional<LogicalPosition> place_below(const framework::PhysicalRect& frame, const std::vector<Monitor>& monitors,
                                           const std::optional<Monitor>& fallback) {
  const double anchor_x = frame.position.x + frame.size.width / 2.0;
  const double anchor_y = double(frame.position.y) + frame.size.height;
  // Searched in physical pixels, since the scale is known only once the monitor is found.
  const auto holding =
      std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return contains(m, anchor_x, anchor_y); });
  const std::optional<Monitor> monitor = holding != monitors.end() ? std::optional<Monitor>(*holding) : fallback;
  if (!monitor) return std::nullopt;
  const double scale = scale_of(*monitor);
  const double left = monitor->position.x / scale;
  const double width = monitor->size.width / scale;
  return LogicalPosition{clamp_x(anchor_x / scale - kWindowWidth / 2, left, width), anchor_y / scale + 4};
}

// On a monitor 1920 wide at the origin with scale 1, the centre is 1738, so the window stands at x
// 1568, y 32, just inside the right limit of 1572.
LogicalPosition place_without_frame(const Monitor& monitor) {
  const double scale = scale_of(monitor);
  const double left = monitor.position.x / scale;
  const double width = monitor.size.width / scale;
  const double centre = left + width - 182;
  return LogicalPosition{clamp_x(centre - kWindowWidth / 2, left, width), monitor.position.y / scale + 32};
}

// The ceiling is applied last and is never under 200, so it cannot fall below the minimum of 120.
// A monitor 1080 points high allows 1020; one 240 high allows 200, not 180.
double layout_height(double requested, const std::optional<Monitor>& monitor) {
  double ceiling = 900;
  if (monitor) ceiling = std::max(monitor->size.height / scale_of(*monitor) - 60, 200.0);
  return std::min(std::max(requested, 120.0), ceiling);
}

// Places the window below the item's frame, or where it goes without one, tells its page and brings it forward.
static void present(framework::App& app, const framework::WindowPtr& window,
                    const std::optional<framework::PhysicalRect>& rect) {
  // Stays empty when no monitor is found; the window is then shown where it last stood.
  std::optional<LogicalPosition> at;
  if (rect) {
    std::optional<Monitor> fallback;
    // Both a failed query and a window on no monitor end at the primary monitor.
    if (auto current = window->current_monitor(); current && *current) fallback = **current;
    if (!fallback) fallback = app.primary_monitor();
    at = place_below(*rect, app.available_monitors(), fallback);
  } else {
    std::optional<Monitor> monitor;
    // Without a frame, the pointer is what tells which monitor is in use.
    if (auto pointer = app.cursor_position()) monitor = app.monitor_from_point(*pointer);
    if (!monitor) monitor = app.primary_monitor();
    if (monitor) at = place_without_frame(*monitor);
  }
  // Set before the show is queued, so the window does not first appear at its old place.
  if (at) (void)window->set_position(*at);
  (void)window->emit("gadget://shown", framework::Json());
  // Shown before it is brought forward: the drop-down's page takes the keyboard (Escape) only then.
  app.run_on_main([window] {
    (void)window->show();
    palette::panel::order_front(*window);
  });
}

// Acts on the release alone. A click reports press and release, and answering both would show the
// window and hide it again.
void show_window(framework::App& app, const TrayIconEvent& event) {
  if (event.kind != TrayIconEvent::Kind::Click || event.button != framework::plugins::MouseButton::Left ||
      event.state != framework::plugins::MouseButtonState::Up)
    return;
  auto window = app.get_window(kWindow);
  if (!window) return;
  // Visibility that cannot be read counts as hidden, so the click goes on to show the window.
  if (window->is_visible().value_or(false)) {
    hide_window(app);
    return;
  }
  auto gadget = app.try_state<Gadget>();
  if (!gadget) return;
  {
    // A window hidden 1 second ago opens again when the click carried a frame, but not without
    // one. One that was never hidden has no time noted and opens at once.
    std::lock_guard lock(gadget->hidden_mu);
    const auto guard = event.rect ? std::chrono::nanoseconds(kReopenGuard) : kReopenGuardWithoutFrame;
    if (gadget->hidden_at && app.clock().mono() - *gadget->hidden_at < guard) return;
  }

  present(app, window, event.rect);
}

// No toggle and no reopen guard here: a window already shown is placed again and brought forward.
void open_window(framework::App& app) {
  auto window = app.get_window(kWindow);
  if (!window) return;
  present(app, window, std::nullopt);
}

void hide_window(framework::App& app) {
  auto window = app.get_window(kWindow);
  if (!window) return;
  auto visible = window->is_visible();
  // A window already hidden keeps its earlier time, so repeated calls do not prolong the reopen
  // guard or tell the page twice.
  if (!visible || !*visible) return;
  (void)window->hide();
  if (auto gadget = app.try_state<Gadget>()) {
    std::lock_guard lock(gadget->hidden_mu);
    // The monotonic clock, the one show_window compares with, is not moved by changes to the
    // system's time.
    gadget->hidden_at = app.clock().mono();
  }
  (void)window->emit("gadget://hidden", framework::Json());
}

void hide_menu_bar_thread(framework::App& app) {
  GadgetPatch patch;
  patch.menu_bar = false;
  if (auto status = shortcuts::apply_gadget_settings(app, patch); !status)
    log::warn(kTarget, "gadget hide failed: " + status.error().text());
}

// The page decides only the height. The ceiling comes from the monitor the window is on, or is 900
// when that cannot be read.
void layout(framework::App& app, double height) {
  auto window = app.get_window(kWindow);
  if (!window) return;
  std::optional<Monitor> monitor;
  if (auto current = window->current_monitor(); current && *current) monitor = **current;
  (void)window->set_size(framework::LogicalSize{kWindowWidth, layout_height(height, monitor)});
}

// Errors come back as text in the user's language. The settings target is handled first because it
// is not in the table of utilities.
Status open_target(framework::App& app, std::string_view target) {
  if (target == "gadget-settings") {
    bridge::open_gadget_panel(app);
    return {};
  }
  const auto row = std::find_if(kUtilityShortcuts.begin(), kUtilityShortcuts.end(),
                                [&](const UtilityShortcut& u) { return u.key == target; });
  if (row == kUtilityShortcuts.end()) return Error("모르는 바로가기예요");
  // This desktop's counterpart of the utility: the first of its desktop entries installed. The page offers only
  // those; one removed meanwhile leaves the gadget open rather than closing it for nothing.
  const auto entries = desktop_entries::shared();
  std::optional<std::filesystem::path> entry;
  // The order in the table is the order of preference: for "console", the KDE log viewer is taken
  // only when GNOME Logs is not found. Empty ids merely pad the array.
  for (std::string_view id : row->desktop_ids)
    if (!id.empty() && !entry) entry = desktop_entries::find(*entries, id);
  if (!entry) return Error("열지 못했어요: 이 컴퓨터에 설치된 앱이 없어요");
  hide_window(app);
  auto launcher = app.try_state<platform::AppLauncher>();
  if (!launcher) return Error("열지 못했어요: 이 컴퓨터에 설치된 앱이 없어요");
  if (auto st = launcher->launch(*entry); !st) return Error("열지 못했어요: " + st.error().text());
  return {};
}

}  // namespace vantu::gadget

namespace vantu::bridge {

// Also works when the gadget is not shown, as hide_window then does nothing and the console still
// navigates.
void open_gadget_panel(framework::App& app) {
  gadget::hide_window(app);
  windows::send_console_action(app, windows::action::Navigate{"/gadget/panel"});
}

}  // namespace vantu::bridge
