// Holds stand-ins: the palette area's palette panel will answer here.
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/app/panels.hpp"
#include "src/capture/call.hpp"

namespace vantu {

namespace {
// Guards g_data_dir in both the setter and the getter, so a read on one thread never overlaps a
// write on another.
std::mutex g_data_dir_mu;
// Empty until set_data_dir runs, so callers must handle having no folder.
std::optional<std::filesystem::path> g_data_dir;
}  // namespace

void palette::set_data_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_data_dir_mu);
  g_data_dir = std::move(dir);
}

// Hands out a copy made under the lock; a later set_data_dir does not change a path the caller
// already holds.
std::optional<std::filesystem::path> palette::data_dir() {
  std::lock_guard lock(g_data_dir_mu);
  return g_data_dir;
}

Status palette::quick_look(const std::string& path) {
  // With an error code passed in, a failed lookup is reported through `ec` instead of thrown.
  // Links are followed, so one whose target is gone fails too.
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) return Error("파일이 없어요");
  log::debug("vantu_desktop::palette", "quick look stand-in");
  return {};
}

void palette::panel::install(framework::Window& window) {
  // "panel ready" is logged only when apply reports success.
  if (panels::apply(window, panels::PanelKind::Palette))
    log::info("vantu_desktop::palette", "panel ready", {{"label", window.label()}});
}

void palette::panel::order_front(framework::Window& window) {
  // Off the main thread the window is left untouched and only the warning tells of it, so callers
  // must already be on that thread.
  if (!window.app().is_main_thread()) {
    log::warn("vantu_desktop::palette", "palette show: not on the main thread");
    return;
  }
  (void)window.show();
  (void)window.set_focus();
}

Status palette::open_system_settings(std::string_view url) {
  log::debug("vantu_desktop::palette", "settings pane stand-in", {{"url", std::string(url)}});
  return Error("이 컴퓨터에서는 열 수 없는 설정 화면이에요");
}

void palette::hide_palette(framework::App&) { log::debug("vantu_desktop::palette", "palette hide stand-in"); }

void palette::show_palette(framework::App& app, std::optional<std::string> surface, std::optional<std::string> query) {
  // `has_query` tells an empty query from none, since both are logged as "".
  log::debug("vantu_desktop::palette", "palette show stand-in",
             {{"surface", surface.value_or("")}, {"query", query.value_or("")}, {"has_query", query.has_value()}});
  // The palette takes the call island's place while it shows.
  if (!app.state<call::Calls>().palette_open.exchange(true)) call::show_island(app);
}

Result<std::vector<std::uint8_t>> palette::apps::icon_png(const std::string&) {
  log::debug("vantu_desktop::palette", "file icon stand-in");
  return Error("no file icons yet");
}

std::optional<std::string> palette::apps::find_by_desktop_id(std::string_view) {
  log::debug("vantu_desktop::palette", "application index stand-in");
  return std::nullopt;
}

// The address the icon route of the palette panel will answer.
std::string palette::icon_url(std::string_view path) {
  // Encoding keeps a character such as "&" in a file name from ending the `path` parameter early.
  return "vantu://localhost/__vantu/palette/icon?path=" + text::form_urlencode(text::utf8_lossy(path));
}

}  // namespace vantu
