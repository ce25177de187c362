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

std::optional<Clip> find_clip(ClipboardHistory&, std::uint64_t) {
  log::debug(kTarget, "clip lookup stand-in");
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> read_entry_file(const ClipboardHistory&, const Clip&) {
  log::debug(kTarget, "clip file stand-in");
  return Error("no clipboard history yet");
}

void start_poll_thread(framework::App&) { log::debug(kTarget, "clipboard watcher stand-in"); }

}  // namespace vantu::clipboard
