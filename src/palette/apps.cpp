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
#include "src/palette/panel.hpp"

namespace vantu::palette::apps {

namespace fs = std::filesystem;

namespace {

// The directory's entries in name order (listing order is the file system's own), none when it cannot be read.
std::vector<fs::directory_entry> listing(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(*it);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  return out;
}

bool is_file(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_regular_file(ec);  // follows links
}
bool is_dir(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

}  // namespace

std::vector<fs::path> entry_roots() {
  std::vector<fs::path> roots;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home != nullptr && data_home[0] == '/')
    roots.push_back(fs::path(data_home) / "applications");
  else if (home != nullptr && home[0] != '\0')
    roots.push_back(fs::path(home) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string entry = list.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') roots.push_back(fs::path(entry) / "applications");
    start = end + 1;
  }
  return roots;
}

bool is_desktop_entry(const fs::path& path) { return path.extension() == ".desktop"; }

std::vector<AppEntry> scan(const std::vector<fs::path>& roots, platform::DesktopApps& desktop) {
  std::vector<AppEntry> out;
  std::set<std::string, std::less<>> taken;
  auto add = [&](const fs::path& path, std::string id) {
    if (!taken.insert(id).second) return;
    auto name = desktop.shown_name(path);
    if (!name) return;
    std::string bundle = id.substr(0, id.size() - std::string_view(".desktop").size());
    if (name->empty()) *name = bundle;
    out.push_back(AppEntry{std::move(*name), std::move(bundle), path.string()});
  };
  for (const fs::path& root : roots) {
    for (const auto& entry : listing(root)) {
      const std::string file = entry.path().filename().string();
      if (is_desktop_entry(entry.path()) && is_file(entry)) {
        add(entry.path(), file);
      } else if (is_dir(entry)) {
        for (const auto& inner : listing(entry.path()))
          if (is_desktop_entry(inner.path()) && is_file(inner))
            add(inner.path(), file + "-" + inner.path().filename().string());
      }
    }
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(unicode::lower(out[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AppEntry> sorted;
  sorted.reserve(out.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(out[i]));
  return sorted;
}

void index_apps(framework::App& app) {
  auto desktop = app.try_state<Desktop>();
  auto palette = app.try_state<Palette>();
  if (!desktop || !palette || !desktop->apps) return;
  auto entries = scan(entry_roots(), *desktop->apps);
  log::info("vantu_desktop::palette", "palette app index", {{"apps", entries.size()}});
  store_apps(*palette, std::move(entries));
  std::lock_guard lock(palette->apps_indexed_mu);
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

std::optional<std::string> find_by_desktop_id(std::string_view desktop_id) {
  if (desktop_id.empty() || desktop_id.find('/') != std::string_view::npos || !is_desktop_entry(fs::path(desktop_id)))
    return std::nullopt;
  for (const fs::path& root : entry_roots()) {
    std::error_code ec;
    const fs::path direct = root / desktop_id;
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
