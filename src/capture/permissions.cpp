// Holds a stand-in: the capture area's permission summary will answer here.
#include "src/capture/permissions.hpp"

#include "base/log.hpp"

namespace vantu::permissions {

void summary_dialog(framework::App&) { log::debug("vantu_desktop::permissions", "permissions summary stand-in"); }

}  // namespace vantu::permissions
