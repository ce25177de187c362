#pragma once
// Picking one pixel's colour anywhere on the screen. The program grabs the pointer on an X11 desktop and asks the
// desktop's Screenshot portal under Wayland (platform/linux/portal_screenshot.hpp); tests use a fake.

#include <memory>
#include <optional>

namespace vantu::platform {

struct SampledColor {
  double r = 0, g = 0, b = 0;  // 0 to 1
  bool srgb = true;            // false: the colour cannot be taken as sRGB
  friend bool operator==(const SampledColor&, const SampledColor&) = default;
};

class ColorSampler {
 public:
  virtual ~ColorSampler() = default;
  // Waits for the user's click and answers its pixel; none when the user dismissed the picker (Escape) or it could
  // not be shown.
  virtual std::optional<SampledColor> sample() = 0;
  // Whether a picker can be shown here at all. May ask the session bus.
  virtual bool available() { return true; }
};

class NoColorSampler final : public ColorSampler {
 public:
  std::optional<SampledColor> sample() override { return std::nullopt; }
  bool available() override { return false; }
};

// A crosshair over the X display on a connection of its own: a click reads that pixel of the root window; Escape,
// or a grab another client holds, is a dismissal.
std::shared_ptr<ColorSampler> x11_color_sampler();

}  // namespace vantu::platform
