#pragma once
// The installed applications the palette lists: desktop entries in the desktop's order of folders, one per
// desktop-file id, scanned in the background when the palette shows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/palette/palette.hpp"

namespace vantu::platform {
class DesktopApps;
}

namespace vantu::palette::apps {

// The folders that hold desktop entries, most important first: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications, left out without HOME), then "applications" in each $XDG_DATA_DIRS entry.
std::vector<std::filesystem::path> entry_roots();

// True for a file name ending in exactly ".desktop".
bool is_desktop_entry(const std::filesystem::path& path);

// The entries the desktop shows in application lists, named as it names them: the first entry of an id wins, also
// when the desktop hides it; hidden ones are then left out. Sorted by the lower-cased name, bytewise and stable.
std::vector<AppEntry> from_entries(const std::vector<desktop_entries::Entry>& entries, platform::DesktopApps& desktop);
// The same over a scan of `roots` (desktop_entries::scan).
std::vector<AppEntry> scan(const std::vector<std::filesystem::path>& roots, platform::DesktopApps& desktop);

// The index thread's body: scans (refreshing the shared desktop-entry index), logs "palette app index", replaces the
// list, then records when it finished.
void index_apps(framework::App& app);

// Starts the entry's application without waiting for it.
Status open_app(framework::App& app, const std::string& entry);

}  // namespace vantu::palette::apps
