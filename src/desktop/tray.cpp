// Holds stand-ins: the desktop area's tray will answer here.
#include "src/desktop/tray.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/plugins/tray.hpp"

namespace vantu::tray {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::tray";
}

std::vector<RecentTask> recent_tasks(Tray& tray) {
  std::lock_guard lock(tray.mu);
  return tray.recent;
}

std::optional<std::string> recent_task_path(framework::App&, std::size_t index) {
  log::debug(kTarget, "recent task stand-in", {{"index", index}});
  return std::nullopt;
}

OutboxCounts outbox_counts(framework::App&) { return {}; }

Result<framework::Menu> build_menu(framework::App&, const OutboxCounts&) {
  log::debug(kTarget, "tray menu stand-in: empty");
  return framework::Menu{};
}

Status create_tray(framework::App& app) {
  auto menu = build_menu(app, outbox_counts(app));
  if (!menu) return menu.error();
  auto trays = app.try_state<framework::plugins::Trays>();
  if (!trays) return Error("no tray support");
  framework::plugins::TrayOptions options;
  options.id = "vantu";
  options.tooltip = "vantu";
  auto png = icon_png();
  options.icon_png.assign(png.begin(), png.end());
  options.menu = std::move(*menu);
  auto icon = trays->create(std::move(options));
  if (!icon) return icon.error();
  return {};
}

void refresh(framework::App&) { log::debug(kTarget, "tray refresh stand-in"); }

bool icon_shown(framework::App& app) {
  auto trays = app.try_state<framework::plugins::Trays>();
  auto icon = trays ? trays->get("vantu") : nullptr;
  return icon && icon->shown();
}

}  // namespace vantu::tray
