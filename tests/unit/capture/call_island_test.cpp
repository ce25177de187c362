// Where the call island stands: kept inside its work area and snapped to the edges, its saved place, monitor keys,
// how far banners push it and the slide's spring.
#include <gtest/gtest.h>

#include "src/capture/call_island.hpp"

namespace vantu::call {
namespace {

const Rect kArea{0, 25, 1920, 1055};  // a 1920 x 1080 monitor under a 25-point top bar

TEST(CallIslandTest, APlaceIsKeptInsideTheAreaAndSnappedToItsEdges) {
  // A place is not the pill's own corner: the pill starts 32 points to the right of it and 8
  // below. So x = -20 puts the pill's left edge at 12.
  struct Case {
    const char* name;
    Rect area;
    Point wish;
    Point want;
  };
  // In kArea x runs from -20 to 1580 and y from 25 to 1004. A wish 27 points from a limit snaps to
  // it: 39 - 32 = 7 becomes -20, while 8 is 28 away and stays. In the small area the upper limits
  // fall below the lower ones, and the lower ones win.
  const Case cases[] = {
      {"pill 39 points inside the left edge snaps to 12", kArea, {39 - 32, 400}, {-20, 400}},
      {"pill 40 points inside the left edge stays", kArea, {40 - 32, 400}, {8, 400}},
      {"near the right edge snaps to it", kArea, {1920 - 340 - 27, 500}, {1580, 500}},
      {"near the top snaps to it", kArea, {800, 25 + 27}, {800, 25}},
      {"near the bottom snaps to it", kArea, {800, 1080 - 76 - 20}, {800, 1004}},
      {"far outside comes back inside", kArea, {-5000, 9000}, {-20, 1004}},
      {"halves round away from zero", kArea, {800.5, 400.5}, {801, 401}},
      {"an area smaller than the pill keeps the low limits", {100, 100, 200, 50}, {500, 500}, {80, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_island_position(c.area, c.wish), c.want) << c.name;
}

TEST(CallIslandTest, TheDefaultAndTheSavedPlaces) {
  const Point home = default_island_position(kArea);
  EXPECT_EQ(home, (Point{1580, 25}));
  EXPECT_EQ(home.x + kPillX + kPillWidth, 1920 - 12) << "the pill's right edge 12 points inside";
  EXPECT_EQ(home.y + kPillY, 25 + 8) << "its top 8 points below the area's top";
  // 1920.5 - 340 = 1580.5, which rounds up to 1581.
  EXPECT_EQ(default_island_position({0, 0, 1920.5, 1080}), (Point{1581, 0}));

  EXPECT_EQ(saved_island_position(kArea, 0, 0), home);
  // The saved x counts leftwards from the default place and the saved y downwards: 1580 - 900 =
  // 680 and 25 + 300 = 325. Offsets of zero therefore mean the default.
  EXPECT_EQ(saved_island_position(kArea, 900, 300), (Point{680, 325}));
  EXPECT_EQ(saved_island_position(kArea, 5000, 5000), (Point{-20, 1004})) << "the far edge inside the margins";
  EXPECT_EQ(island_offset(kArea, {680, 325}), (std::pair<double, double>{900, 300}));
  EXPECT_EQ(island_offset(kArea, {679.6, 324.5}), (std::pair<double, double>{900, 300}));
}

TEST(CallIslandTest, MonitorsAreKeyedByNameOrPlaceInPixels) {
  framework::Monitor named{"DP-1", {1920, 0}, {2560, 1440}, 2.0, {1920, 0}, {2560, 1400}};
  framework::Monitor nameless{"", {-1280, -200}, {1280, 1024}, 1.0, {-1280, -200}, {1280, 1024}};
  EXPECT_EQ(monitor_key(named), "DP-1@2560x1440");
  EXPECT_EQ(monitor_key(nameless), "-1280,-200:1280x1024");
  // The work area is in points, the pixels divided by the scale of 2: 1920 becomes 960, 2560
  // becomes 1280 and 1400 becomes 700. The key above keeps the pixels.
  EXPECT_EQ(work_area(named), (Rect{960, 0, 1280, 700}));
  const std::vector<framework::Monitor> both{nameless, named};
  EXPECT_EQ(monitor_at(both, {960, 0})->name, "DP-1") << "left and top edges are inside";
  EXPECT_EQ(monitor_at(both, {-1, 0})->name, "");
  // In points this monitor runs from 960 to 960 + 1280 = 2240, and that last value is no longer
  // part of it.
  EXPECT_FALSE(monitor_at(both, {2240, 100})) << "right edges are outside";
}

TEST(CallIslandTest, BannersPushThePillLeftOfThemselves) {
  const Point home{1580, 0};  // the pill spans 1612-1908 x 8-68
  const Rect banner{1591, 52, 319, 52};
  struct Case {
    const char* name;
    std::vector<Rect> banners;
    double want;
  };
  // The shift carries the pill's right edge from 1908 to 10 points left of the banner: 1908 - 1581
  // = 327. The same gap counts downwards, as the pill ends at 68, so a banner at 77 pushes it and
  // one at 78 does not.
  const Case cases[] = {
      {"none", {}, 0},
      {"one banner over the pill: its right edge 10 left of it", {banner}, 1908 - (1591 - 10)},
      {"two side by side: left of both", {banner, {1300, 40, 300, 40}}, 1908 - (1300 - 10)},
      {"one below the pill's reach", {{1591, 78, 319, 52}}, 0},
      {"one just reaching it", {{1591, 77, 319, 52}}, 1908 - 1581},
      {"one far left", {{100, 0, 300, 60}}, 0},
      {"an empty frame", {{1600, 0, 0, 50}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(banner_shift(home, c.banners), c.want) << c.name;

  // The later windows each differ from the first in one respect that rules them out, the last by
  // having no layer at all.
  const std::vector<ScreenWindow> windows = {
      {banner, true, 0.0, 1.0},
      {{1591, 52, 319, 52}, true, 0.0, 0.0},   // transparent
      {{1591, 52, 39, 52}, true, 0.0, 1.0},    // 39 points wide
      {{1591, 52, 319, 19}, true, 0.0, 1.0},   // 19 points high
      {{1591, 52, 319, 52}, false, 0.0, 1.0},  // not a banner
      {{1591, 52, 319, 52}, true, -1.0, 1.0},  // below the desktop's layer
      {{1591, 52, 319, 52}, true, std::nullopt, 1.0},
  };
  EXPECT_EQ(banner_obstacles(windows), std::vector<Rect>{banner});
}

TEST(CallIslandTest, TheSlideEndsAtItsTargetWithinFortyEightSteps) {
  for (const auto& [from, to] : {std::pair{Point{0, 0}, Point{300, -40}}, std::pair{Point{1580, 0}, Point{1580, 0}},
                                 std::pair{Point{0, 0}, Point{5000, 5000}}}) {
    // Starts at rest with no steps taken. The loop below has no limit of its own, so slide_step
    // must set done within kSlideSteps even when the spring has not settled.
    Slide s{from, {0, 0}, to, 0, false};
    while (!s.done) s = slide_step(s);
    EXPECT_LE(s.steps, kSlideSteps);
    if (from == to) {
      // Being at the target is noticed by a step and not before it, so even this slide takes one.
      EXPECT_EQ(s.steps, 1);
    }
  }
  Slide near{{0, 0}, {0, 0}, {300, 0}, 0, false};
  while (!near.done) near = slide_step(near);
  EXPECT_LT(near.steps, kSlideSteps) << "a short slide settles early";
  EXPECT_NEAR(near.at.x, 300, 0.5);
}

}  // namespace
}  // namespace vantu::call
