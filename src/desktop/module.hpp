#pragma once
// The desktop area: menus and zoom, the tray, the gadget, notifications, global shortcuts and the desktop's
// own services.

#include <span>

#include "framework/app.hpp"
#include "src/app/dispatcher.hpp"

namespace vantu::desktop {

// Registers the area's records: Zoom, Tray, Gadget and Notifier.
void install(framework::App& app);

// The area's host commands.
std::span<const commands::CommandEntry> commands();

}  // namespace vantu::desktop
