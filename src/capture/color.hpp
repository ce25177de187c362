#pragma once
// Picking a colour from the screen: the user clicks a pixel, its colour goes on the clipboard as "#RRGGBB" and a
// notification confirms it.

#include <optional>
#include <string>

#include "platform/color_sampler.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::color {

// "#" and the three components as two upper-case hex digits each: clamped to 0..1, × 255, rounded half away from
// zero.
std::string hex(double r, double g, double b);

// Starts the sampler on a thread of its own (it waits for the user's click) and returns at once.
void pick_color(framework::App& app);
// Dismissed: nothing. Not sRGB: a debug line. Else the clipboard and a notification.
void on_color_picked(framework::App& app, const std::optional<platform::SampledColor>& picked);

}  // namespace vantu::color
