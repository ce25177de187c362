// Holds stand-ins: the capture area's clipboard history will answer here.
#include "src/capture/clipboard.hpp"

#include "base/log.hpp"

namespace vantu::clipboard {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::clipboard";
}

std::size_t clip_count(ClipboardHistory& history) {
  std::lock_guard lock(history.mu);
  return history.clips.size();
}

std::vector<Clip> load_history(const std::filesystem::path&) {
  log::debug(kTarget, "clipboard history stand-in: empty");
  return {};
}

void start_poll_thread(framework::App&) { log::debug(kTarget, "clipboard watcher stand-in"); }

}  // namespace vantu::clipboard
