#pragma once
// The title bar of the console and set-up windows: the overlay form, or the row the console opts into (stand-ins
// until the title-bar module lands).

#include <optional>

namespace vantu::framework {
class App;
class WindowBuilder;
}  // namespace vantu::framework

namespace vantu::titlebar {

// The remembered height of the console's inline title bar; none when the console has not opted in.
std::optional<double> inline_height(framework::App& app);
// Sets up the title bar of a window about to be built: inline at that height, else the overlay form.
void apply(framework::WindowBuilder& builder, std::optional<double> height);
// Lays the title bar of `main` out again.
void refresh_main_window(framework::App& app);

}  // namespace vantu::titlebar
