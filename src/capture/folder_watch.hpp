#pragma once
// Watching the download folder for files that arrive by other means than the application's own downloads: each
// is offered in a quiet notification whose click attaches it to the quick launcher. A file is announced once it
// has been seen on two passes in a row with the same size, not 0; files already there when watching starts on a
// folder never are.
//
// What is remembered does not grow with the folder: the newest status-change time seen when watching started
// stands for every file that was there, so only files changed since (and the few sharing that exact time) are
// held by name. A file that was there and is written, renamed or moved in later counts as arrived.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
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

// A file's last status change (written, renamed, moved in), in nanoseconds since the epoch.
using Stamp = std::int64_t;
inline constexpr Stamp kEarliest = std::numeric_limits<Stamp>::min();

// One listed file.
struct FolderEntry {
  std::filesystem::path path;
  std::uint64_t size = 0;
  Stamp changed = kEarliest;
};

// Whether the name may be a finished file: not hidden ("." or "~$" first), not a partial download by its suffix.
bool is_finished_name(std::string_view name);

// The folder's finished regular files (links and entries whose details cannot be read are none) changed at or
// after `from`; an error when it cannot be listed. With no `from`, only the most recently changed ones: all files
// that share the newest change time.
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& dir, std::optional<Stamp> from = kEarliest);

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
  Stamp since = kEarliest;                                          // files changed before were there at the start
  std::set<std::filesystem::path, ByBytes> at_since;                // there at the start, changed exactly at `since`
  std::set<std::filesystem::path, ByBytes> known;                   // announced
  std::map<std::filesystem::path, std::uint64_t, ByBytes> pending;  // seen, with the size of the last pass
  std::optional<std::filesystem::file_time_type> modified;          // the folder's, read just before the last listing
};

// What a pass must list: from `since` while watching the same folder, else the newest files only.
std::optional<Stamp> listing_from(const std::optional<WatchState>& state, const std::filesystem::path& dir);

// Whether a pass must list the folder: not when it is the same folder, unchanged since the last listing (no entry
// added, removed or renamed) with no file waiting for a second look. `modified` is the folder's now, none when it
// cannot be read.
bool needs_listing(const std::optional<WatchState>& state, const std::filesystem::path& dir,
                   const std::optional<std::filesystem::file_time_type>& modified);

// One pass over a listing of `dir` (all files, or those listing_from names): the files that became complete,
// sorted by path, minus the application's own downloads. A new or different folder starts over and announces
// nothing; a failed listing changes nothing.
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
