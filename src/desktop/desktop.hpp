#pragma once
// Desktop integration installed at start: the Dock menu. This platform has no Dock; it is a stand-in that does
// nothing visible until its own module replaces it. The hand-over of files and the meeting briefings are in
// services.hpp and calendar.hpp.

#include "src/desktop/calendar.hpp"
#include "src/desktop/services.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::dock {
// The Dock menu with its entries (new task, capture, recent tasks, settings).
void install_menu(framework::App& app);
}  // namespace vantu::dock
