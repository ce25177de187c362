// The see-through panels on a desktop without a compositor (openbox on a private Xvfb display), as the screen shows
// them: the palette, the recording indicator and the work island must leave no black where their pages paint
// nothing; the islands show their pills and end where their pills end; the palette's bottom rows are its own. The
// screen is read back by pixels (a desktop of a known colour behind) and kept in the screenshots folder. The same,
// inside a desktop whose compositor shows what lies behind the panels: no dark halo, no shadow cut at an edge, the
// palette opaque.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "src/capture/recording.hpp"
#include "src/capture/work_island.hpp"
#include "src/palette/palette_panel.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";
// The desktop's colour, set on the root window: what shows wherever a panel draws nothing.
constexpr guchar kDesk[3] = {0x3a, 0x6e, 0xa5};

struct Shot {
  GdkPixbuf* pixbuf = nullptr;
  ~Shot() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
  const guchar* at(int x, int y) const {
    return gdk_pixbuf_get_pixels(pixbuf) + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(pixbuf) +
           static_cast<std::ptrdiff_t>(x) * gdk_pixbuf_get_n_channels(pixbuf);
  }
  bool is(int x, int y, const guchar (&rgb)[3]) const {
    const guchar* p = at(x, y);
    return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
  }
};

// The whole screen as the desktop shows it: the X server's root window, or what `command` (the desktop's own
// screenshot, the file's name appended) saves.
bool take(const fs::path& file, Shot& shot, std::vector<std::string> command) {
  fs::remove(file);
  if (command.empty()) command = {"import", "-window", "root"};
  command.push_back(file.string());
  Child taker = Child::spawn(command);
  if (taker.wait(30s) != 0) return false;
  GError* error = nullptr;
  shot.pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  g_clear_error(&error);
  return shot.pixbuf != nullptr;
}

struct Frame {
  int x, y, w, h;
};

int sum(const guchar* p) { return p[0] + p[1] + p[2]; }

// What is wrong with an island's frame, or empty: a black pixel in the 10-pixel band inside any edge (an unpainted
// part of the window); no pill with its text; without a compositor, a corner that is not the desktop (a rectangle
// around the outline); with one, a shadow darker than a light one along the window's top and bottom rows (a halo
// of the island's earlier frames piled up), or one cut at the window's bottom edge.
std::string island_fault(const Shot& shot, Frame f, bool composited) {
  const int band = std::min({10, f.w / 2, f.h / 2});
  for (int y = f.y; y < f.y + f.h; ++y)
    for (int x = f.x; x < f.x + f.w; ++x) {
      const bool near_edge = y < f.y + band || y >= f.y + f.h - band || x < f.x + band || x >= f.x + f.w - band;
      if (near_edge && sum(shot.at(x, y)) <= 12)
        return "black at " + std::to_string(x - f.x) + "," + std::to_string(y - f.y);
    }
  // Across the middle of the window near its top, the pill's grey and its text's (a pill of one flat colour is a
  // page not painted yet); the blue desktop, shadowed or not, does not count.
  int low = 255 * 3, high = -1;
  for (int y = f.y + 20; y < f.y + 32; ++y)
    for (int x = f.x + f.w / 4; x < f.x + 3 * f.w / 4; ++x) {
      const guchar* p = shot.at(x, y);
      if (std::abs(p[2] - p[0]) > 40) continue;
      low = std::min(low, sum(p));
      high = std::max(high, sum(p));
    }
  if (high < 0) return "nothing drawn";
  if (high - low < 240) return "no text in the pill";
  if (!composited) {
    for (auto [x, y] : {std::pair{f.x + 1, f.y + f.h - 2}, std::pair{f.x + f.w - 2, f.y + f.h - 2}})
      if (!shot.is(x, y, kDesk))
        return "no desktop at the corner " + std::to_string(x - f.x) + "," + std::to_string(y - f.y);
    return {};
  }
  for (int y = f.y; y < f.y + f.h; ++y) {
    if (y >= f.y + 3 && y < f.y + f.h - 10) continue;
    for (int x = f.x; x < f.x + f.w; ++x)
      if (sum(shot.at(x, y)) * 10 < sum(kDesk) * 7)
        return "a dark halo at " + std::to_string(x - f.x) + "," + std::to_string(y - f.y);
  }
  // The shadow fades out inside the window: cut at its bottom edge, it would draw the window's rectangle.
  for (int x = f.x; x < f.x + f.w; ++x)
    if (sum(shot.at(x, f.y + f.h - 1)) < sum(kDesk) - 6)
      return "a shadow cut at the window's edge at " + std::to_string(x - f.x);
  return {};
}

// The palette page's own colours (light, dark) where it draws its panel.
constexpr guchar kPaletteLight[3] = {246, 246, 248};
constexpr guchar kPaletteDark[3] = {28, 28, 32};

// What is wrong with the palette's frame, or empty: it shows its page (the line above its list box, and in the
// middle of its footer, where nothing is written, the page's colour, the desktop showing through it by 1% at most);
// the rows just inside its box's bottom edge are that colour too, and under the box the desktop shows, not rows the
// web view left to the window (black, the theme's colour); its box's bottom corners are the desktop's.
std::string palette_fault(const Shot& shot, Frame f) {
  const int x = f.x + f.w / 2;
  const guchar* footer = shot.at(x, f.y + f.h - 30);
  const auto near = [&](const guchar(&page)[3]) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(footer[c] - page[c]) > 14) return false;
    return true;
  };
  const guchar* page = near(kPaletteLight) ? kPaletteLight : near(kPaletteDark) ? kPaletteDark : nullptr;
  if (page == nullptr) return "its page not drawn yet";
  const auto colour = [](const guchar* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  };
  for (int c = 0; c < 3; ++c)
    if (std::abs(footer[c] - page[c]) * 100 > std::abs(kDesk[c] - page[c]) + 200)
      return "see-through: a footer of " + colour(footer) + " for a page of " + colour(page);
  const guchar* line = shot.at(x, f.y + 50);
  if (std::abs(sum(line) - sum(footer)) < 12) return "no line above its box";
  // The box ends 10 pixels above the window's bottom edge, and the window with it.
  for (int y = f.y + f.h - 18; y < f.y + f.h; ++y) {
    const guchar* p = shot.at(x, y);
    if (y < f.y + f.h - 12 ? p[0] != footer[0] || p[1] != footer[1] || p[2] != footer[2]
                           : y >= f.y + f.h - 10 && !shot.is(x, y, kDesk))
      return "a band at " + std::to_string(y - f.y) + ": " + colour(p) + " under a footer of " + colour(footer);
  }
  for (auto [cx, cy] : {std::pair{f.x + 1, f.y + f.h - 12}, std::pair{f.x + f.w - 2, f.y + f.h - 12}})
    if (!shot.is(cx, cy, kDesk))
      return "no desktop at the corner " + std::to_string(cx - f.x) + "," + std::to_string(cy - f.y);
  return {};
}

// The desktop the panels are drawn on: openbox without a compositor on the test's own display, or the one the
// test was started in (a desktop test names it in VANTU_PANELS_DESKTOP, with the command that saves its screen in
// VANTU_PANELS_SCREENSHOT), whose compositor shows what lies behind the panels.
struct Desktop {
  std::string name = "no-compositor";
  std::vector<std::string> screenshot;
  bool composited = false;
};

void draw_the_panels(const Desktop& desktop) {
  AssembledGtkApp e2e;
  ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"onboardingCompleted": true, "workIsland": true})";
  std::optional<Child> wm;
  if (!desktop.composited) {
    Child setroot = Child::spawn({"xsetroot", "-solid", "#3a6ea5"});
    ASSERT_EQ(setroot.wait(10s), 0);
    wm = Child::spawn({"openbox", "--sm-disable"});
    ASSERT_TRUE(wm->running());
  }
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const fs::path shots = VANTU_E2E_SCREENSHOT_DIR;
  fs::create_directories(shots);

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    const auto frame_of = [&](std::string_view label) -> std::optional<Frame> {
      std::optional<Frame> frame;
      app.run_on_main_sync([&] {
        if (auto w = app.get_window(label))
          if (auto s = w->state(); s && s->visible)
            frame = Frame{s->outer_position.x, s->outer_position.y, static_cast<int>(s->outer_size.width),
                          static_cast<int>(s->outer_size.height)};
      });
      return frame;
    };
    if (!e2e.await(kMain, "the console ready", AssembledGtkApp::console_probe,
                   [](const Json& r) { return r.value("ready", 0) >= 1; }))
      return 1;
    // Out of the way: the desktop's own colour lies behind the panels.
    app.run_on_main_sync([&] { (void)app.get_window(kMain)->hide(); });

    // Checked until the panels have drawn (a loaded machine takes a while); the last picture and fault stay.
    const auto clean = [&](const std::string& name, const std::vector<std::pair<std::string_view, bool>>& panels,
                           std::string& fault) {
      Shot shot;
      if (!take(shots / (desktop.name + "-" + name + ".png"), shot, desktop.screenshot)) {
        fault = "no screenshot";
        return false;
      }
      // Each panel with whether it is an island or the palette.
      for (const auto& [label, island] : panels) {
        const auto frame = frame_of(label);
        if (!frame) {
          fault = std::string(label) + " is not up";
          return false;
        }
        // Drawn at all: the middle of the frame is not black (a window the page has not painted yet is).
        const guchar* middle = shot.at(frame->x + frame->w / 2, frame->y + frame->h / 2);
        auto f =
            middle[0] <= 4 && middle[1] <= 4 && middle[2] <= 4 ? std::string("black in the middle") : std::string();
        if (f.empty()) f = island ? island_fault(shot, *frame, desktop.composited) : palette_fault(shot, *frame);
        if (!f.empty()) {
          fault = std::string(label) + " at " + std::to_string(frame->x) + "," + std::to_string(frame->y) + " " +
                  std::to_string(frame->w) + "x" + std::to_string(frame->h) + ": " + f;
          return false;
        }
      }
      return true;
    };

    // The recording indicator and the palette in one picture (they lie apart on the screen).
    recording::set_state(app, recording::RecordingState::failed("unavailable"));
    app.run_on_main_sync([&] { palette::show_palette(app, std::nullopt, std::nullopt); });
    std::string fault;
    EXPECT_TRUE(eventually(
        [&] {
          return clean("palette-recording", {{"palette", false}, {recording::kLabel, true}}, fault);
        },
        60s))
        << fault;

    // The work island comes up where the indicator was, once the indicator has gone.
    recording::set_state(app, recording::RecordingState::hidden());
    if (!eventually([&] { return !frame_of(recording::kLabel); }, 20s)) return 2;
    work_island::update(app, {1, 0, {{"보고서 정리", "/tasks/7", true}}});
    EXPECT_TRUE(eventually([&] { return clean("work-island", {{work_island::kLabel, true}}, fault); }, 60s)) << fault;
    return ::testing::Test::HasFailure() ? 3 : 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(PanelsDrawingE2E, WithoutACompositorTheIslandsLeaveNoBlackAndEndWithTheirPills) { draw_the_panels(Desktop{}); }

TEST(PanelsDrawingE2E, OnTheDesktopThePanelsShowNoBlackAndNoDarkHalo) {
  const char* name = std::getenv("VANTU_PANELS_DESKTOP");
  const char* screenshot = std::getenv("VANTU_PANELS_SCREENSHOT");
  if (name == nullptr || screenshot == nullptr) GTEST_SKIP() << "run by the desktop tests, in a desktop session";
  Desktop desktop{name, {}, true};
  std::istringstream words(screenshot);
  for (std::string word; words >> word;) desktop.screenshot.push_back(word);
  draw_the_panels(desktop);
}

}  // namespace
}  // namespace vantu::testing
