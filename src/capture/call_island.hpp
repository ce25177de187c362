#pragma once
// Where the call island stands: its window (340 x 96 points) carries a 296 x 60 pill at (32, 8); it keeps inside
// its monitor's work area, snaps to the edges, remembers a place per monitor and steps left of notification
// banners. All positions are in points.

#include <optional>
#include <string>
#include <vector>

#include "framework/types.hpp"

namespace vantu::call {

inline constexpr double kIslandWidth = 340;
inline constexpr double kIslandHeight = 96;
inline constexpr double kPillX = 32;
inline constexpr double kPillY = 8;
inline constexpr double kPillWidth = 296;
inline constexpr double kPillHeight = 60;

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Halves away from zero.
double round_points(double v);

// The window position kept inside the area (the pill 12 points from the sides, 8 from top and bottom), snapped to
// an edge within 28 points, in whole points.
Point clamp_island_position(const Rect& area, Point wish);
// The resting place without a saved one: the pill's right edge 12 points inside, its top 8 points below the top.
Point default_island_position(const Rect& area);
// The window position for a saved [dx, dy] (from the area's right edge and top), clamped.
Point saved_island_position(const Rect& area, double dx, double dy);
// The [dx, dy] to save for a window position, in whole points.
std::pair<double, double> island_offset(const Rect& area, Point position);

// "name@wxh" in physical pixels, or "x,y:wxh" for a monitor without a name.
std::string monitor_key(const framework::Monitor& monitor);
// The monitor's whole frame and its work area in points.
Rect monitor_frame(const framework::Monitor& monitor);
Rect work_area(const framework::Monitor& monitor);
// The first monitor whose frame holds the point (left and top edges in, right and bottom out).
std::optional<framework::Monitor> monitor_at(const std::vector<framework::Monitor>& monitors, Point point);

// A window on the screen as the banner watch sees it.
struct ScreenWindow {
  Rect frame;           // points
  bool banner = false;  // a notification banner
  std::optional<double> layer;
  std::optional<double> alpha;
};
// The banners that may cover the pill: visible (alpha above 0.01, layer 0 or more), at least 40 x 20 points.
std::vector<Rect> banner_obstacles(const std::vector<ScreenWindow>& windows);
// How far left of `home` the window must stand so the pill ends 10 points left of every banner that reaches it
// (at most 8 passes); 0 when none does. Whole points.
double banner_shift(Point home, const std::vector<Rect>& obstacles);

// One step of the slide's spring (1/60 s); `done` once within 0.5 point and slower than 5 points a second.
struct Slide {
  Point at;
  Point velocity;
  Point target;
  int steps = 0;
  bool done = false;
};
inline constexpr int kSlideSteps = 48;
Slide slide_step(Slide s);

}  // namespace vantu::call
