// The console windows' pure rules: console paths, where a mini window goes under the tray icon, the key of a
// monitor set, and the title bar's heights, button geometry, double-click choice and script.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/console/mini.hpp"
#include "src/console/screens.hpp"
#include "src/console/titlebar.hpp"

namespace vantu::testing {
namespace {

using framework::LogicalPosition;
using framework::LogicalRect;
using framework::Monitor;
using framework::PhysicalRect;

// The work area starts out equal to the whole monitor, so panels appear just where with_panels
// carves them out. Position and size are physical pixels; the scale is stored beside them and not
// applied.
Monitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                double scale = 1.0) {
  return Monitor{std::move(name), {x, y}, {w, h}, scale, {x, y}, {w, h}};
}

// A monitor whose panels take `top` pixels above and `bottom` below.
Monitor with_panels(Monitor m, std::uint32_t top, std::uint32_t bottom) {
  // The top edge moves down by `top` alone, while the height shrinks by both panels. The sizes are
  // unsigned, so together the panels must not exceed the height or it wraps round. A 900-pixel
  // monitor with panels 0 and 30 keeps rows 0 to 869.
  m.work_position.y += static_cast<std::int32_t>(top);
  m.work_size.height -= top + bottom;
  return m;
}

TEST(ConsolePathTest, OnlyPathsThatStayInTheConsole) {
  // A double slash is refused at the start alone: later in the path or inside the query it cannot
  // change the host.
  for (const char* yes : {"/", "/home", "/agents/7?tab=files", "/a//b", "/?q=//x"})
    EXPECT_TRUE(mini::is_console_path(yes)) << yes;
  // A browser reads "//x" as host x on the current scheme, and treats a backslash like a slash, so
  // "/\x" would leave the console as well. A path without a leading slash is refused too, even a
  // bare query.
  for (const char* no : {"", "agents", "//x", "/\\x", "/\\", "https://x/home", "?q=1"})
    EXPECT_FALSE(mini::is_console_path(no)) << no;
  EXPECT_EQ(mini::too_many_windows_error().text(), "작은 창은 5개까지 열 수 있어요");
}

TEST(MiniPlacementTest, UnderTheTrayIconInsideTheMonitorThatHoldsIt) {
  // B begins at pixel 1920, but at scale 2 that is point 960, and its 2880 pixels are 1440 points.
  // The gap between the two units is what the second-monitor cases exercise.
  const std::vector<Monitor> two = {monitor("A", 0, 0, 1920, 1080), monitor("B", 1920, 0, 2880, 1800, 2.0)};
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    // The icon is in physical pixels, whereas the window's width, height and resulting position
    // are in points.
    PhysicalRect icon;
    double width;
    std::optional<LogicalPosition> at;
    double height = 640;
  };
  // Worked for the first case: the icon's centre is 900 + 12 = 912, less half of 420 gives 702,
  // and y is 24 + 4 = 28. On B everything is halved first: 4000 / 2 + 12 - 210 = 1802. Near the
  // right edge x stops at 1920 - 420 - 8 = 1492. With a bottom panel the window's foot sits 4
  // points above the icon, 873 - 4 - 640 = 229; on the short monitor the same sum is -71, so it is
  // held at 0.
  const Case cases[] = {
      {"centred under the icon", two, {{900, 0}, {24, 24}}, 420, LogicalPosition{702, 28}},
      {"near the right edge: 8 points inside it", two, {{1900, 0}, {24, 24}}, 420, LogicalPosition{1492, 28}},
      {"near the left edge: 8 points inside it", two, {{10, 0}, {24, 24}}, 420, LogicalPosition{8, 28}},
      {"the icon's top-left on the second monitor, whose points are two pixels",
       two,
       {{4000, 0}, {48, 48}},
       420,
       LogicalPosition{1802, 28}},
      {"the left edge of a monitor counts as inside it", two, {{1920, 0}, {48, 48}}, 420, LogicalPosition{968, 28}},
      {"the right edge does not: the next monitor takes it",
       {monitor("A", 0, 0, 100, 100), monitor("B", 100, 0, 1000, 100)},
       {{100, 0}, {10, 10}},
       200,
       LogicalPosition{108, 14},
       50},
      {"a monitor narrower than the window: its left edge wins",
       {monitor("N", 0, 0, 300, 800)},
       {{150, 0}, {20, 20}},
       420,
       LogicalPosition{8, 24}},
      {"a panel at the bottom: above the icon",
       {with_panels(monitor("A", 0, 0, 1440, 900), 0, 30)},
       {{1300, 873}, {24, 24}},
       420,
       LogicalPosition{1012, 229}},
      {"a short monitor and a tall window: held inside the work area",
       {with_panels(monitor("A", 0, 0, 1024, 600), 0, 30)},
       {{500, 573}, {24, 24}},
       420,
       LogicalPosition{302, 0}},
      {"a panel at the top: below the icon, as before",
       {with_panels(monitor("A", 0, 0, 1440, 900), 30, 0)},
       {{1300, 3}, {24, 24}},
       420,
       LogicalPosition{1012, 31}},
      {"on no monitor: stays", two, {{-50, 0}, {24, 24}}, 420, std::nullopt},
      {"below every monitor: stays", two, {{10, 1080}, {24, 24}}, 420, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty optional means the window is not to be moved, which differs from a position of (0,
    // 0).
    EXPECT_EQ(mini::place_under_icon(c.icon, c.monitors, c.width, c.height), c.at);
  }
}

TEST(WorkAreaFitTest, FramesComeBackOntoTheVisibleScreenOfTheirMonitor) {
  // Usable rows are 32 to 1080 here and 0 to 1392 on the right monitor. Both have scale 1, so
  // pixels and points coincide in all the expected frames.
  const Monitor left = with_panels(monitor("L", 0, 0, 1920, 1080), 32, 0);
  const Monitor right = with_panels(monitor("R", 1920, 0, 2560, 1440), 0, 48);
  const std::vector<Monitor> both = {left, right};
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    screens::Frame frame;
    screens::Frame placed;
  };
  // The far corner sets the limits: on the left monitor a 420 x 640 frame can start no further
  // than x = 1500 and y = 1080 - 640 = 440; on the right one, x = 1920 + 2560 - 420 = 4060 and y =
  // 1392 - 640 = 752. Position moves before size is touched: the size changes just in the case
  // where 1200 cannot fit into 1048. With no monitor there is nothing to fit to, and the frame
  // passes through.
  const Case cases[] = {
      {"inside: unchanged", both, {100, 100, 420, 640}, {100, 100, 420, 640}},
      {"under the top panel: moved below it", both, {100, 0, 420, 640}, {100, 32, 420, 640}},
      {"past the bottom edge: moved up", both, {100, 900, 420, 640}, {100, 440, 420, 640}},
      {"partly off the left edge", both, {-200, 100, 420, 640}, {0, 100, 420, 640}},
      {"on the right monitor, over its bottom panel: above the panel",
       both,
       {4300, 1000, 420, 640},
       {4060, 752, 420, 640}},
      {"taller than the work area: as tall as it", both, {100, 100, 420, 1200}, {100, 32, 420, 1048}},
      {"on no monitor: onto the nearest", both, {-3000, 5000, 420, 640}, {0, 440, 420, 640}},
      {"saved on a monitor that is gone: onto the one left", {left}, {2500, 300, 420, 640}, {1500, 300, 420, 640}},
      {"no monitors: unchanged", {}, {-5000, -5000, 420, 640}, {-5000, -5000, 420, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(screens::fit_to_work_area(c.frame, c.monitors), c.placed);
  }
}

TEST(LayoutKeyTest, OneTextPerMonitorSortedByBytes) {
  const Monitor a = monitor("Display A", 0, 0, 3024, 1964);
  // A negative x shows that the offsets carry their own sign, which also separates them from the
  // size: 2560x1440-2560+0.
  const Monitor b = monitor("Display B", -2560, 0, 2560, 1440);
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    // No monitors gives no key at all, not an empty text that could be mistaken for one.
    std::optional<std::string> key;
  };
  // Sorting makes the key independent of the order in which the monitors are listed. It compares
  // bytes of the finished texts, so "?" for a missing name comes before "D", and two monitors
  // alike in name and size are ordered by their offsets, "+0" before "+1920".
  const Case cases[] = {
      {"one monitor at the origin", {a}, "Display A@3024x1964+0+0"},
      {"a second to its left", {a, b}, "Display A@3024x1964+0+0|Display B@2560x1440-2560+0"},
      {"listed the other way round", {b, a}, "Display A@3024x1964+0+0|Display B@2560x1440-2560+0"},
      {"a monitor without a name",
       {monitor("", 0, -1080, 1920, 1080), a},
       "?@1920x1080+0-1080|Display A@3024x1964+0+0"},
      {"two alike at different places",
       {monitor("DELL", 1920, 0, 1920, 1080), monitor("DELL", 0, 0, 1920, 1080)},
       "DELL@1920x1080+0+0|DELL@1920x1080+1920+0"},
      {"physical pixels, whatever the scale", {monitor("HiDPI", 0, 0, 2880, 1800, 2.0)}, "HiDPI@2880x1800+0+0"},
      {"no monitor", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(screens::layout_key(c.monitors), c.key);
  }
}

TEST(TitleBarTest, InlineHeightsAreCheckedBeforeRounding) {
  // Comparisons with NaN are false, so a check that merely refuses values below or above the range
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double height;
    std::optional<double> accepted;
  };
  // The range 28 to 80 applies to the raw value: 27.6 would round to 28 and 80.1 to 80, yet both
  // are refused. Halves go up, so 28.5 becomes 29; rounding to even would give 28.
  for (const Case& c :
       {Case{27.6, std::nullopt}, Case{27.9, std::nullopt}, Case{28, 28}, Case{28.4, 28}, Case{28.5, 29},
        Case{44.4, 44}, Case{79.5, 80}, Case{80, 80}, Case{80.1, std::nullopt}, Case{80.2, std::nullopt},
        Case{100, std::nullopt}, Case{nan, std::nullopt}, Case{inf, std::nullopt}, Case{-inf, std::nullopt}}) {
    EXPECT_EQ(titlebar::accepted_height(c.height), c.accepted) << c.height;
  }
}

TEST(TitleBarTest, ButtonGeometryInlineAndBack) {
  // The standard layout of a window 820 points high, 1280 wide.
  const auto standard = framework::standard_window_buttons({1280, 820});
  // Here y counts up from the window's bottom edge: 820 - 28 = 792. The expected containers below
  // depend on this, hence the assertion that ends the test.
  ASSERT_EQ(standard.container, (LogicalRect{0, 792, 1280, 28}));
  struct Case {
    std::optional<double> height;
    LogicalRect container;
    std::array<double, 3> xs;
    double y;
    // The box around all three buttons: from 20 to 60 + 14 is 54 wide. It is absent in the overlay
    // form.
    std::optional<LogicalRect> lights;
  };
  // A taller bar keeps its top at the window's top, so its y drops: 820 - 48 = 772. Buttons are
  // centred, (48 - 14) / 2 = 17. At 29 the two y values part: the button sits 8 above the
  // container's bottom, which leaves 29 - 14 - 8 = 7 above it, the value in `lights`.
  const Case cases[] = {
      {48, {0, 772, 1280, 48}, {20, 40, 60}, 17, LogicalRect{20, 17, 54, 14}},
      {28, {0, 792, 1280, 28}, {20, 40, 60}, 7, LogicalRect{20, 7, 54, 14}},
      {29, {0, 791, 1280, 29}, {20, 40, 60}, 8, LogicalRect{20, 7, 54, 14}},  // (29-14)/2 = 7.5 rounds up
      {std::nullopt, {0, 792, 1280, 28}, {8, 28, 48}, 7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height ? std::to_string(*c.height) : "overlay");
    // Placed from an inline layout of another height, so that the overlay form has something to undo.
    const auto from = titlebar::place(standard, standard, 820, 60).buttons;
    const auto placed = titlebar::place(standard, from, 820, c.height);
    EXPECT_EQ(placed.buttons.container, c.container);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(placed.buttons.buttons[i].x, c.xs[i]) << i;
      EXPECT_EQ(placed.buttons.buttons[i].y, c.y) << i;
      EXPECT_EQ(placed.buttons.buttons[i].width, 14) << i;
    }
    EXPECT_EQ(placed.lights, c.lights);
  }
}

TEST(TitleBarTest, DoubleClickFollowsTheDesktopSetting) {
  using titlebar::DoubleClick;
  struct Case {
    std::optional<std::string> setting;
    DoubleClick action;
  };
  // Matching is exact, case included, so "Minimize" is not "minimize". Any value outside the two
  // recognised ones, and no setting at all, falls back to zooming.
  for (const Case& c : {Case{"minimize", DoubleClick::Minimize}, Case{"none", DoubleClick::None},
                        Case{"toggle-maximize", DoubleClick::Zoom}, Case{"lower", DoubleClick::Zoom},
                        Case{"Minimize", DoubleClick::Zoom}, Case{std::nullopt, DoubleClick::Zoom}}) {
    EXPECT_EQ(titlebar::double_click_action(c.setting), c.action) << c.setting.value_or("(not set)");
  }
}

TEST(TitleBarTest, TheScriptCarriesTheHeightOrNull) {
  const auto source = titlebar::script_template();
  // Pins the template's exact length in bytes, so an edit to the script has to update this number
  // too.
  EXPECT_EQ(source.size(), 2587u);
  EXPECT_NE(source.find("var INLINE = __INLINE__;"), std::string_view::npos);
  // The semicolon right after the digits matters: a height written as 48.000000 would not match.
  EXPECT_NE(titlebar::script(48).find("var INLINE = 48;"), std::string::npos);
  EXPECT_NE(titlebar::script(std::nullopt).find("var INLINE = null;"), std::string::npos);
  // A placeholder left behind would be an undefined name when the script runs.
  EXPECT_EQ(titlebar::script(29).find("__INLINE__"), std::string::npos);
}

}  // namespace
}  // namespace vantu::testing
