#pragma once
// The island windows: small borderless panels at the top of the screen that never take the focus when they come
// up (the recording indicator, the work island and the call island). Each is built once, hidden, and from then
// on only ordered in and out.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "framework/app.hpp"
#include "src/app/panels.hpp"

namespace vantu::island {

struct Options {
  std::string label;
  std::string path;  // a page of the own scheme ("/__vantu/recording")
  double width = 0;
  double height = 0;
  panels::PanelKind kind = panels::PanelKind::Call;
  std::string url_context;     // the error's context when the URL cannot be made ("recording url")
  std::string window_context;  // the error's context when the window cannot be built ("recording window")
  framework::PageLoadCallback on_page_load;
};

// Builds the island window titled "vantu": transparent, without a frame, not resizable, above other windows, on
// every workspace, hidden and without the focus, out of the Window menu, with the panel flags of its kind.
Result<framework::WindowPtr> create(framework::App& app, const Options& options);

// Where an island `width` points wide sits on the monitor: horizontally centred on its work area (left edge
// rounded to whole points, halves away from zero) and at the work area's top.
framework::LogicalPosition top_centre(const framework::Monitor& monitor, double width);

// The monitor under the pointer, else the primary one; none when neither can be had.
std::optional<framework::Monitor> pointer_monitor(framework::App& app);

// Moves the island to the top centre of the pointer's monitor; with no monitor at all it stays where it is.
void place_top_centre(framework::App& app, framework::Window& window, double width);

}  // namespace vantu::island

namespace vantu::call {

// The panel flags of the call island (a click focuses it and still reaches the page). Main thread only;
// elsewhere the warning "call panel: not on the main thread" and nothing else.
void style_panel(framework::Window& window);
// Brings the panel to the front without taking the focus. Main thread only ("call show: not on the main thread").
void panel_show(framework::Window& window);
// Takes the panel off the screen. Main thread only ("call hide: not on the main thread").
void panel_hide(framework::Window& window);

}  // namespace vantu::call
