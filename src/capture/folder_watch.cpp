// Holds stand-ins: the capture area's downloads watcher will answer here.
#include "src/capture/folder_watch.hpp"

#include "base/log.hpp"

namespace vantu::folder_watch {

void watch_downloads(framework::App&) { log::debug("vantu_desktop::folder_watch", "downloads watcher stand-in"); }

}  // namespace vantu::folder_watch
