#pragma once
// Desktop integration installed at start: the Dock menu, the Services entry and the calendar watcher. This
// platform has no Dock or Services menu; each is a stand-in that does nothing visible until its own module
// replaces it.

namespace vantu::framework {
class App;
}

namespace vantu::dock {
// The Dock menu with its entries (new task, capture, recent tasks, settings).
void install_menu(framework::App& app);
}  // namespace vantu::dock

namespace vantu::services {
// The "send to vantu" entry of the Services menu.
void install_provider(framework::App& app);
}  // namespace vantu::services

namespace vantu::calendar {
// Watches upcoming meetings for the life of the process.
void watch_meetings(framework::App& app);
// Asks the desktop calendar for access, the first time only; may wait for the user (stand-in).
void request_access(framework::App& app);
}  // namespace vantu::calendar
