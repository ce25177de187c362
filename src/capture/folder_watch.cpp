/*
 * Announces files that have newly settled in the download folder by comparing each listing with
 * what earlier listings left behind. A timer chain reads the settings, decides whether the folder
 * needs listing, hands the listing to the comparison, posts one notification for the result and
 * schedules itself again. The rounds share a single optional WatchState; while it is empty, the
 * next successful listing only sets a baseline.
 */
#include "src/capture/folder_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/capture/downloads.hpp"
#include "src/capture/local.hpp"

namespace vantu::folder_watch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::folder_watch";
constexpr auto kEvery = std::chrono::seconds(10);
constexpr std::size_t kMaxAttached = 10;

// Names browsers and download tools give files they are still writing.
constexpr std::array<std::string_view, 7> kPartialSuffixes = {".crdownload", ".download",   ".part", ".partial",
                                                              ".tmp",        ".opdownload", ".!qb"};

std::string ascii_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// None on failure, which needs_listing takes as a reason to list, so an unreadable time never
// passes for an unchanged folder.
std::optional<fs::file_time_type> modified_time(const fs::path& dir) {
  std::error_code ec;
  const auto t = fs::last_write_time(dir, ec);
  if (ec) return std::nullopt;
  return t;
}

// The watcher's own state; passes run one after another, so it needs no lock.
void schedule(framework::App& app, std::shared_ptr<std::optional<WatchState>> state) {
  // The next round is scheduled at the end of this one, so the delay counts from there and rounds
  // cannot overlap. The callback holds a share of the state, which keeps it alive from timer to
  // timer.
  app.after(kEvery, [&app, state] {
    const state::Settings settings = state::settings_snapshot(app.state<state::AppState>());
    if (!settings.watch_downloads) {
      // Forgetting everything here means that files arriving while the setting is off join the
      // next baseline and are not announced when it is turned on again.
      state->reset();
    } else {
      const fs::path dir = downloads::download_dir(settings);
      // Read before the listing: a file added while the folder is being listed moves the time past
      // the stored one, and the next round lists again.
      const auto modified = modified_time(dir);
      std::vector<fs::path> files;
      if (needs_listing(*state, dir, modified)) {
        files = pass(*state, dir, list_folder(dir, listing_from(*state, dir)), app.state<downloads::Downloads>());
        if (*state) (*state)->modified = modified;
      }
      if (!files.empty()) {
        log::info(kTarget, "new files in downloads", {{"count", files.size()}});
        Announcement a = announcement(files);
        if (auto posted = notify::send_local(app, std::move(a.notification), std::move(a.route)); !posted)
          log::warn(kTarget, "downloads notification failed: " + posted.error().text());
      }
    }
    schedule(app, state);
  });
}

}  // namespace

bool is_finished_name(std::string_view raw) {
  const std::string name = text::utf8_lossy(raw);
  if (name.starts_with('.') || name.starts_with("~$")) return false;
  // Lowered so that "Film.PART" is caught as well; the suffix table is in lower case.
  const std::string lower = ascii_lower(name);
  for (std::string_view suffix : kPartialSuffixes)
    if (lower.ends_with(suffix)) return false;
  return true;
}

Result<std::vector<FolderEntry>> list_folder(const fs::path& dir, std::optional<Stamp> from) {
  // Names and one lstat each through the folder's descriptor: no path is built for a file that is not kept.
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return Error(std::generic_category().message(errno));
  const int fd = ::dirfd(folder);
  std::vector<FolderEntry> out;
  Stamp newest = kEarliest;
  for (;;) {
    // readdir answers null both at the end and on failure, and only errno tells them apart. It is
    // cleared each time because a failed fstatat in the previous turn may have left a value.
    errno = 0;
    const dirent* d = ::readdir(folder);
    if (d == nullptr) break;
    const std::string_view name = d->d_name;
    // Some file systems do not report a type; those entries go on to fstatat, which decides.
    if (d->d_type != DT_REG && d->d_type != DT_UNKNOWN) continue;
    if (!is_finished_name(name)) continue;
    struct stat st {};
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const Stamp changed = static_cast<Stamp>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    // With a lower bound, files changed exactly then are kept. Without one, `newest` is a running
    // maximum: change times 5, 9, 7, 9 leave only the two files at 9.
    if (from ? changed < *from : changed < newest) continue;
    if (!from && changed > newest) {
      newest = changed;
      out.clear();
    }
    out.push_back({dir / name, static_cast<std::uint64_t>(st.st_size), changed});
  }
  // Saved first, since closedir may overwrite errno.
  const int failed = errno;
  ::closedir(folder);
  if (failed != 0) return Error(std::generic_category().message(failed));
  return out;
}

bool needs_listing(const std::optional<WatchState>& state, const fs::path& dir,
                   const std::optional<fs::file_time_type>& modified) {
  // A file that is still growing does not alter its folder's time, so a pending file forces a
  // listing by itself.
  if (!state || !modified || !state->modified || *state->modified != *modified || !state->pending.empty()) return true;
  return local::path_components(state->dir) != local::path_components(dir);
}

std::optional<Stamp> listing_from(const std::optional<WatchState>& state, const fs::path& dir) {
  if (!state || local::path_components(state->dir) != local::path_components(dir)) return std::nullopt;
  return state->since;
}

std::vector<fs::path> pass(std::optional<WatchState>& state, const fs::path& dir,
                           const Result<std::vector<FolderEntry>>& listing, downloads::Downloads& downloads) {
  // A folder that cannot be listed this time is not taken as empty: its files would be announced as new later.
  if (!listing) return {};
  // Compared by components, so a trailing slash in the setting does not restart the watch.
  if (!state || local::path_components(state->dir) != local::path_components(dir)) {
    // Everything there now counts as known through the newest change time; the files that share it by name.
    Stamp since = kEarliest;
    for (const FolderEntry& e : *listing) since = std::max(since, e.changed);
    state.emplace(WatchState{dir, since, {}, {}, {}, {}});
    for (const FolderEntry& e : *listing)
      if (e.changed == since) state->at_since.insert(e.path);
    return {};
  }
  std::set<fs::path, ByBytes> listed;
  std::vector<fs::path> fresh;
  for (const FolderEntry& e : *listing) {
    if (e.changed < state->since) continue;
    listed.insert(e.path);
    // A file new to the folder can carry the very same change time; its name is not in the set, so
    // it goes on.
    if (e.changed == state->since && state->at_since.contains(e.path)) continue;
    if (state->known.contains(e.path)) continue;
    auto it = state->pending.find(e.path);
    // Sizes 0, 500, 900, 900 on four passes: the first three only update `pending`, the fourth
    // matches and the file is announced.
    if (it != state->pending.end() && e.size != 0 && e.size == it->second) {
      state->pending.erase(it);
      state->known.insert(e.path);
      fresh.push_back(e.path);
    } else {
      state->pending[e.path] = e.size;
    }
  }
  // Names no longer listed are dropped from all three sets, so they stay small and a file deleted
  // and downloaded again is announced again.
  std::erase_if(state->at_since, [&](const fs::path& p) { return !listed.contains(p); });
  std::erase_if(state->known, [&](const fs::path& p) { return !listed.contains(p); });
  std::erase_if(state->pending, [&](const auto& e) { return !listed.contains(e.first); });
  std::sort(fresh.begin(), fresh.end(), ByBytes{});
  // Own downloads are removed only here, after they entered `known`, so later passes do not
  // consider them again.
  return downloads::without_own_downloads(downloads, std::move(fresh));
}

Announcement announcement(const std::vector<fs::path>& files) {
  Announcement a;
  a.notification.title = files.size() == 1 ? "다운로드에 새 파일 — " + downloads::last_component(files.front())
                                           : "다운로드에 새 파일 " + std::to_string(files.size()) + "개";
  a.notification.body = "누르면 빠른 실행 창에 첨부해 둘게요 — 정리 · 요약을 맡겨 보세요";
  a.notification.thread = "vantu-downloads";
  a.notification.level = notify::Level::Passive;
  notify::route::LauncherFiles attached;
  // With 14 files the title says 14 and the first 10 in path order are attached.
  for (std::size_t i = 0; i < files.size() && i < kMaxAttached; ++i) attached.paths.push_back(files[i].string());
  a.route = std::move(attached);
  return a;
}

void watch_downloads(framework::App& app) { schedule(app, std::make_shared<std::optional<WatchState>>()); }

}  // namespace vantu::folder_watch
