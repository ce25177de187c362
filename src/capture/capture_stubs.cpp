// Holds stand-ins: the capture area's captures, selection and dropped files will answer here.

#include "base/log.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/files.hpp"
#include "src/capture/selection.hpp"

namespace vantu {

// Logs the wanted area and returns; no thread starts and no picture is taken.
void capture::spawn_capture(framework::App&, bool whole_screen) {
  log::debug("vantu_desktop::capture", "capture stand-in", {{"whole_screen", whole_screen}});
}

void capture::spawn_capture_text(framework::App&) { log::debug("vantu_desktop::ocr", "screen text stand-in"); }

void capture::spawn_pick_color(framework::App&) { log::debug("vantu_desktop::color", "colour picker stand-in"); }

void selection::spawn_capture(framework::App&) { log::debug("vantu_desktop::selection", "selection stand-in"); }

// The result is empty whatever comes in: three paths log a count of 3 and register nothing, so
// callers must cope with fewer entries than paths.
std::vector<files::DroppedFile> files::register_paths(DroppedFiles&, const std::vector<std::string>& paths) {
  log::debug("vantu_desktop::files", "dropped files stand-in", {{"count", paths.size()}});
  return {};
}

// Each token counts as unknown, so the answer is nullopt without a look at the store.
std::optional<files::DroppedFile> files::dropped_file(DroppedFiles&, std::string_view) {
  log::debug("vantu_desktop::files", "dropped files stand-in: unknown token");
  return std::nullopt;
}

std::optional<std::string> files::resolve_dropped(DroppedFiles&, std::string_view) {
  log::debug("vantu_desktop::files", "dropped files stand-in: unknown token");
  return std::nullopt;
}

// Answers true for either argument, so a caller that asks here goes on as if permission were
// given.
bool selection::ax_trusted(bool) { return true; }

std::optional<std::string> selection::selected_text(framework::App&) {
  log::debug("vantu_desktop::selection", "selected text stand-in: none");
  return std::nullopt;
}

}  // namespace vantu
