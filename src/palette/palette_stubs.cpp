// Holds stand-ins: the palette area's palette, launcher, outbox and desktop search will answer here.
#include <mutex>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/saved.hpp"
#include "src/palette/spotlight.hpp"
#include "src/app/panels.hpp"

namespace vantu {

namespace {
std::mutex g_data_dir_mu;
std::optional<std::filesystem::path> g_data_dir;
}  // namespace

void palette::set_data_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_data_dir_mu);
  g_data_dir = std::move(dir);
}

std::optional<std::filesystem::path> palette::data_dir() {
  std::lock_guard lock(g_data_dir_mu);
  return g_data_dir;
}

void palette::panel::install(framework::Window& window) {
  if (panels::apply(window, panels::PanelKind::Palette))
    log::info("vantu_desktop::palette", "panel ready", {{"label", window.label()}});
}

void launcher::blur_guard(framework::Window& window) {
  log::debug("vantu_desktop::launcher", "blur guard stand-in", {{"label", window.label()}});
}

void launcher::send_dropped_files(framework::App&, const std::vector<std::string>& paths) {
  log::debug("vantu_desktop::launcher", "dropped files stand-in", {{"count", paths.size()}});
}

void launcher::show_launcher(framework::App&) { log::debug("vantu_desktop::launcher", "launcher show stand-in"); }

void launcher::open_launcher(framework::App&, const std::vector<files::DroppedFile>& files) {
  log::debug("vantu_desktop::launcher", "launcher open stand-in", {{"count", files.size()}});
}

void launcher::fill_launcher(framework::App&, const std::string&) {
  log::debug("vantu_desktop::launcher", "launcher fill stand-in");
}

void outbox::start_scheduler(framework::App& app) {
  auto& outbox = app.state<Outbox>();
  if (outbox.scheduler_started.exchange(true)) return;
  log::debug("vantu_desktop::outbox", "outbox scheduler stand-in");
}

void palette::clear_service_caches(Palette&) { log::debug("vantu_desktop::palette", "service caches stand-in"); }

Result<std::vector<std::uint8_t>> palette::apps::icon_png(const std::string&) {
  log::debug("vantu_desktop::palette", "file icon stand-in");
  return Error("no file icons yet");
}

std::optional<std::string> palette::apps::find_by_desktop_id(std::string_view) {
  log::debug("vantu_desktop::palette", "application index stand-in");
  return std::nullopt;
}

std::vector<search::Item> saved::saved_items(const std::filesystem::path&) {
  log::debug("vantu_desktop::saved", "saved commands stand-in");
  return {};
}

// The index keeps resolved image addresses; one without is shown without an image until the service client lands.
std::optional<std::string> palette::agent_avatar(const PaletteAgent& agent) { return agent.avatar; }

// The address the icon route of the palette panel will answer.
std::string palette::icon_url(std::string_view path) {
  return "vantu://localhost/__vantu/palette/icon?path=" + text::form_urlencode(text::utf8_lossy(path));
}

void spotlight::clear_index(framework::App&) { log::debug("vantu_desktop::spotlight", "spotlight clear stand-in"); }

void spotlight::install_activity_handler(framework::App&) {
  log::debug("vantu_desktop::spotlight", "spotlight handler stand-in");
}

void spotlight::refresh_task(framework::App&) { log::debug("vantu_desktop::spotlight", "spotlight index stand-in"); }

}  // namespace vantu
