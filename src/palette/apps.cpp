// The application index and what the palette does with an application: its icon and starting it.
#include "src/palette/apps.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "platform/app_launcher.hpp"
#include "platform/desktop_apps.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/palette/panel.hpp"

namespace vantu::palette::apps {

namespace fs = std::filesystem;

std::vector<fs::path> entry_roots() { return desktop_entries::roots(); }

// The comparison is case-sensitive, and a file named just ".desktop" is refused, because
// std::filesystem sees a leading dot as part of the name and not as an extension.
bool is_desktop_entry(const fs::path& path) { return path.extension() == ".desktop"; }

std::vector<AppEntry> from_entries(const std::vector<desktop_entries::Entry>& entries, platform::DesktopApps& desktop) {
  std::vector<AppEntry> out;
  for (const auto& entry : entries) {
    auto name = desktop.shown_name(entry.path);
    if (!name) continue;
    // Cuts the suffix by length without looking at it, so ids are expected to end in ".desktop":
    // "org.example.desktop" gives "org.example". The result also stands in for an empty name.
    std::string bundle = entry.id.substr(0, entry.id.size() - std::string_view(".desktop").size());
    if (name->empty()) *name = bundle;
    out.push_back(AppEntry{std::move(*name), std::move(bundle), entry.path.string()});
  }
  // Each name is lower-cased once, not at every comparison. Only the key is compared, so equal
  // names keep their scan order: "b", "A", "a" sort as "A", "a", "b". Every index occurs once,
  // which lets the loop below move each entry out.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(unicode::lower(out[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AppEntry> sorted;
  sorted.reserve(out.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(out[i]));
  return sorted;
}

std::vector<AppEntry> scan(const std::vector<fs::path>& roots, platform::DesktopApps& desktop) {
  return from_entries(desktop_entries::scan(roots), desktop);
}

void index_apps(framework::App& app) {
  auto desktop = app.try_state<Desktop>();
  auto palette = app.try_state<Palette>();
  if (!desktop || !palette || !desktop->apps) return;
  auto entries = from_entries(*desktop_entries::rescan(), *desktop->apps);
  // Logged before the move below, which would leave no dependable size to report.
  log::info("vantu_desktop::palette", "palette app index", {{"apps", entries.size()}});
  store_apps(*palette, std::move(entries));
  std::lock_guard lock(palette->apps_indexed_mu);
  // Set only after the new list is in place; when a needed part is absent, the early return leaves
  // the previous time as it was.
  palette->apps_indexed_at = app.clock().mono();
}

Status open_app(framework::App& app, const std::string& entry) {
  auto launcher = app.try_state<platform::AppLauncher>();
  if (!launcher) return Error("no application launcher");
  return launcher->launch(entry);
}

Result<std::vector<std::uint8_t>> icon_png(framework::App& app, const std::string& path) {
  auto desktop = app.try_state<Desktop>();
  if (!desktop || !desktop->icons) return Error("no file icons");
  return desktop->icons->png(path, 64);
}

// Folders are tried in order of importance, and within one the direct file comes before the nested
// forms. "a-b-c.desktop" is looked up as "a-b-c.desktop", "a/b-c.desktop" and "a-b/c.desktop", so
// only one folder level is ever split off. An id with a slash is refused at once.
std::optional<std::string> find_by_desktop_id(std::string_view desktop_id) {
  if (desktop_id.empty() || desktop_id.find('/') != std::string_view::npos || !is_desktop_entry(fs::path(desktop_id)))
    return std::nullopt;
  for (const fs::path& root : entry_roots()) {
    std::error_code ec;
    const fs::path direct = root / desktop_id;
    // With the error code, a folder that does not exist counts as no match instead of throwing.
    if (fs::is_regular_file(direct, ec)) return direct.string();
    // "folder-name.desktop" may be "name.desktop" in the folder "folder".
    for (auto dash = desktop_id.find('-'); dash != std::string_view::npos; dash = desktop_id.find('-', dash + 1)) {
      const fs::path nested = root / desktop_id.substr(0, dash) / desktop_id.substr(dash + 1);
      if (fs::is_regular_file(nested, ec)) return nested.string();
    }
  }
  return std::nullopt;
}

}  // namespace vantu::palette::apps
