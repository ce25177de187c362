// Holds stand-ins: the capture area's work island will answer here.
#include "src/capture/work_island.hpp"

#include "base/log.hpp"

namespace vantu::work_island {

void schedule_render(framework::App&) { log::debug("vantu_desktop::work_island", "work island render stand-in"); }

std::optional<std::string> task_path(framework::App&) {
  log::debug("vantu_desktop::work_island", "work island state stand-in");
  return std::nullopt;
}

}  // namespace vantu::work_island
