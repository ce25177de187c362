#pragma once
// Screen pictures and colour picks through the desktop's Screenshot portal (org.freedesktop.portal.Screenshot):
// what a Wayland session offers instead of reading the screen itself. A region is the desktop's own interactive
// selection, a colour its PickColor; cancelling in the desktop's interface is a cancel here.

#include <memory>
#include <string>

#include "platform/color_sampler.hpp"
#include "platform/screen_capture.hpp"

namespace vantu::platform {

// `bus_address` empty: the session bus.
std::shared_ptr<ScreenCapture> portal_screen_capture(std::string bus_address = {});
std::shared_ptr<ColorSampler> portal_color_sampler(std::string bus_address = {});

// The session's way: maim and the pointer grab on X11, the portal under Wayland or where maim or the X display is
// missing.
std::shared_ptr<ScreenCapture> desktop_screen_capture();
std::shared_ptr<ColorSampler> desktop_color_sampler();

}  // namespace vantu::platform
