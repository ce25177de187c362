#pragma once
// Watching the download folder for files that arrive by other means than the application's own downloads: each
// is offered in a quiet notification whose click attaches it to the quick launcher. A file is announced once it
// has been seen on two passes in a row with the same size, not 0; files already there when watching starts on a
// folder never are.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/error.hpp"
#include "src/desktop/notify.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::downloads {
struct Downloads;
}

namespace vantu::folder_watch {

// One listed file.
struct FolderEntry {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// A finished regular file, not hidden ("." or "~$" first), not a partial download by its suffix; links and
// entries whose details cannot be read are none.
std::optional<FolderEntry> is_finished_file(const std::filesystem::directory_entry& entry);

// The folder's finished files; an error when it cannot be listed.
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& dir);

// Paths of one listing, ordered by their bytes: all come from the same folder, written the same way, and this is
// many times cheaper than comparing them component by component.
struct ByBytes {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return a.native() < b.native();
  }
};

// What the watcher remembers of the folder between passes.
struct WatchState {
  std::filesystem::path dir;
  std::set<std::filesystem::path, ByBytes> known;                   // there at the start, or announced
  std::map<std::filesystem::path, std::uint64_t, ByBytes> pending;  // seen, with the size of the last pass
  std::optional<std::filesystem::file_time_type> modified;          // the folder's, read just before the last listing
};

// Whether a pass must list the folder: not when it is the same folder, unchanged since the last listing (no entry
// added, removed or renamed) with no file waiting for a second look. `modified` is the folder's now, none when it
// cannot be read.
bool needs_listing(const std::optional<WatchState>& state, const std::filesystem::path& dir,
                   const std::optional<std::filesystem::file_time_type>& modified);

// One pass over a listing of `dir`: the files that became complete, sorted by path, minus the application's own
// downloads. A new or different folder starts over and announces nothing; a failed listing changes nothing.
std::vector<std::filesystem::path> pass(std::optional<WatchState>& state, const std::filesystem::path& dir,
                                        const Result<std::vector<FolderEntry>>& listing,
                                        downloads::Downloads& downloads);

// The notification offering the files: at most the first 10 attached, the title counting them all.
struct Announcement {
  notify::HostNotification notification;
  notify::ClickRoute route;
};
Announcement announcement(const std::vector<std::filesystem::path>& files);

// Looks at the download folder every 10 s, the first time 10 s after start, for the life of the application,
// while the setting watchDownloads is on. A look at a folder that has not changed is one stat.
void watch_downloads(framework::App& app);

}  // namespace vantu::folder_watch
