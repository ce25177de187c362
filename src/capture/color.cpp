/*
 * Turns one sampled screen pixel into clipboard text and a notification. The sample runs on a
 * spawned thread, which then passes the result straight to the handler, and that drops a dismissed
 * or non-sRGB pick. The notification carries the hex text whether or not the clipboard write
 * worked, so the user can read the value either way.
 */
#include "src/capture/color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "platform/color_sampler.hpp"
#include "platform/pasteboard.hpp"
#include "src/capture/capture.hpp"
#include "src/desktop/notify.hpp"

namespace vantu::color {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::color";

unsigned component(double v) {
  // std::clamp lets NaN through and casting NaN to unsigned is undefined, so it becomes 0 first.
  // For example 0.5 gives 127.5, rounds to 128 and prints as 80.
  if (std::isnan(v)) v = 0;
  const double scaled = std::round(std::clamp(v, 0.0, 1.0) * 255.0);  // halves away from zero
  return static_cast<unsigned>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

std::string hex(double r, double g, double b) {
  // Exactly "#", six digits and the terminator: component() stays within 255, so no pair grows to
  // three digits.
  char out[8];
  std::snprintf(out, sizeof out, "#%02X%02X%02X", component(r), component(g), component(b));
  return out;
}

void pick_color(framework::App& app) {
  app.spawn_thread([&app] {
    auto sampler = app.try_state<platform::ColorSampler>();
    // No picker on this desktop: the user is told what is missing, as for a capture.
    if (!sampler || !sampler->available()) {
      capture::permission::guide(app);
      return;
    }
    on_color_picked(app, sampler->sample());
  });
}

void on_color_picked(framework::App& app, const std::optional<platform::SampledColor>& picked) {
  if (!picked) return;  // dismissed
  if (!picked->srgb) {
    log::debug(kTarget, "color: not convertible to sRGB");
    return;
  }
  const std::string text = hex(picked->r, picked->g, picked->b);
  auto pasteboard = app.try_state<platform::Pasteboard>();
  const bool copied = pasteboard && pasteboard->write_text(text).ok();
  log::info(kTarget, "color picked", {{"copied", copied}});
  (void)notify::send_notification(
      app,
      notify::plain_notification(copied ? "색을 복사했어요" : "색을 클립보드에 넣지 못했어요", text, std::nullopt));
}

}  // namespace vantu::color
