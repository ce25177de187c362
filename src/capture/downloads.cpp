/*
 * Handles a web view's download events in two stages. A request gets a name and a folder, then
 * either a reserved free path or one chosen in a save dialog, and is entered in in_progress. The
 * end of the download takes that entry out again, and a success goes on to finished and gets its
 * permissions and origin attributes. Both stages find the entry through key_of, and the two locks
 * are never held together. handle works only through the callbacks of Host, which handle_download
 * fills from the application.
 */
#include "src/capture/downloads.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/file_manager.hpp"
#include "src/app/state.hpp"
#include "src/capture/local.hpp"
#include "src/console/console_action.hpp"
#include "src/console/windows.hpp"

namespace vantu::downloads {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::downloads";

// Far above any real user-dirs.dirs.
constexpr std::size_t kUserDirsLimit = 64 * 1024;

// Links are followed, and a path that cannot be examined counts as no folder because the error is
// dropped.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// A name is taken when anything is there, a dangling link included. A place that cannot be examined is not
// taken: the download then fails there instead of the search running forever.
bool exists_on_disk(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// Compares the written components without touching the disk, so it also works for files that do
// not exist yet.
bool same_path(const fs::path& a, const fs::path& b) { return local::path_components(a) == local::path_components(b); }

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs: a quoted path, absolute or starting with $HOME.
std::optional<fs::path> user_dirs_download() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  const fs::path file =
      (config != nullptr && config[0] == '/' ? fs::path(config) : paths::home() / ".config") / "user-dirs.dirs";
  // A named pipe or a device there must neither park the caller (the main thread) nor fill its memory.
  auto text = atomic_file::read_stored(file, kUserDirsLimit);
  if (!text || !*text) return std::nullopt;
  std::istringstream in(std::move(**text));
  std::string line;
  static constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    // The length check keeps the opening quote from passing as the closing one: a line that is
    // just the 18 characters of kKey also ends in a quote. A malformed line is skipped, and a
    // later one may still match.
    if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    // For "$HOME/Downloads" the rest is "/Downloads"; joined as it is, that absolute path would
    // replace the home folder, so relative_path() drops the leading slash first.
    if (value.rfind("$HOME", 0) == 0) return paths::home() / fs::path(value.substr(5)).relative_path();
    if (!value.empty() && value[0] == '/') return fs::path(value);
  }
  return std::nullopt;
}

bool is_web_address(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

// A chosen path that exists is taken out of the way so that the download can take its place.
Status make_room(const fs::path& chosen) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a chosen link is removed and its target stays.
  const fs::file_status st = fs::symlink_status(chosen, ec);
  // A missing file can be reported through ec as well as through the type, so that one error is
  // let through to the next check.
  if (ec && ec != std::errc::no_such_file_or_directory) return atomic_file::os_error(ec.value());
  if (st.type() == fs::file_type::not_found) return {};
  // Refused here because fs::remove would delete an empty folder.
  if (st.type() == fs::file_type::directory) return Error("a folder has that name");
  // remove returns false without an error when the file vanished in the meantime, and that is room
  // enough.
  if (!fs::remove(chosen, ec) && ec) return atomic_file::os_error(ec.value());
  return {};
}

void log_started(std::string_view url, const fs::path& destination) {
  log::info(kTarget, "download started", {{"url", log::url(url)}, {"path", destination.string()}});
}

// Linux keeps where a file came from as freedesktop attributes in the user namespace; the first refusal ends it.
Status write_metadata(const fs::path& path, const WhereFrom& from, const std::optional<std::string>& tag) {
  if (from.origin)
    if (auto st = set_metadata(path, "user.xdg.origin.url", *from.origin); !st) return st;
  if (from.referrer)
    if (auto st = set_metadata(path, "user.xdg.referrer.url", *from.referrer); !st) return st;
  if (tag && !tag->empty())
    if (auto st = set_metadata(path, "user.xdg.tags", *tag); !st) return st;
  return {};
}

// A missing download folder is made for the user alone: the fallback used to be the shared temporary folder,
// where anyone could read a download or put a file of the same name first.
Status make_private_folder(const fs::path& folder) {
  if (is_folder(folder)) return {};
  std::error_code ec;
  // Missing parents get the default mode; only the last folder is made with 0700. An error here is
  // not looked at, since mkdir then fails and reports its own.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return atomic_file::os_error(errno);
  return {};
}

// A file saved into a folder that only its owner can enter stays the owner's alone.
void keep_private(const fs::path& file) {
  struct stat folder {};
  // The mask 077 covers group and others: a folder of mode 0700 gives 0 and the file is narrowed
  // to 0600, while 0755 gives 055 and the file keeps its mode.
  if (::stat(file.parent_path().c_str(), &folder) != 0 || (folder.st_mode & 077) != 0) return;
  if (::chmod(file.c_str(), 0600) != 0) log::debug(kTarget, "download mode: " + atomic_file::os_error(errno).text());
}

bool start(Downloads& downloads, const Host& host, framework::DownloadEvent& event,
           const std::optional<std::string>& page_url) {
  // 1-2. The name: only the last component of what the page proposes, so that no destination leaves the folder.
  std::string name = last_component(event.destination);
  if (name.empty()) name = last_component(event.suggested_name);
  if (name.empty()) name = "download";
  // The comparison is with the user's own Downloads folder, which can differ from the folder
  // chosen in the next step.
  name = undo_numbering(name, event.destination, host.user_downloads());

  // 3. The folder.
  const state::Settings settings = host.settings();
  const fs::path folder = download_dir(settings);
  // A failure is only logged, and the request goes on with the same folder.
  if (auto made = make_private_folder(folder); !made)
    log::warn(kTarget, "download folder not made: " + made.error().text(), {{"path", folder.string()}});
  const Key key = key_of(event);
  WhereFrom from = where_from(event.url, page_url);

  // 4. The user says where: the download waits for the save dialog, the page does not.
  if (settings.download_ask) {
    // Without a way to defer, the dialog could not be waited for, so the download is refused.
    if (!event.defer) return false;
    framework::DownloadAnswer answer = event.defer();
    host.ask(folder, name,
             [&downloads, key, from = std::move(from), url = event.url, answer](std::optional<fs::path> chosen) {
               if (!chosen) return answer(std::nullopt);
               if (auto room = make_room(*chosen); !room) {
                 log::warn(kTarget, "download: could not replace existing file: " + room.error().text());
                 return answer(std::nullopt);
               }
               log_started(url, *chosen);
               {
                 // The entry is made before the answer, so that finish finds it however soon the
                 // download ends. The lock is released first, so answer runs without it.
                 std::lock_guard lock(downloads.in_progress_mu);
                 downloads.in_progress[key] = InProgress{*chosen, from};
               }
               answer(chosen->string());
             });
    // This only says that the download is not refused; its path, or its cancellation, comes later
    // through answer.
    return true;
  }

  // 5-9. The first free name, reserved at once so that a download starting meanwhile does not take it too.
  const fs::path destination = reserve(downloads, key, folder, name, std::move(from));
  log_started(event.url, destination);
  event.destination = destination.string();
  return true;
}

void finish(Downloads& downloads, const Host& host, const framework::DownloadEvent& event) {
  std::optional<InProgress> entry;
  {
    std::lock_guard lock(downloads.in_progress_mu);
    auto it = downloads.in_progress.find(key_of(event));
    // A download that was refused or cancelled in the dialog has no entry, so its end is neither
    // logged nor told to the console.
    if (it == downloads.in_progress.end()) return;
    entry = std::move(it->second);
    downloads.in_progress.erase(it);
  }
  const fs::path& destination = entry->destination;
  log::info(kTarget, "download finished", {{"success", event.success}, {"path", destination.string()}});
  if (event.success) {
    {
      // Recorded before host.tell, so that a console reacting at once already finds the path in
      // finished.
      std::lock_guard lock(downloads.finished_mu);
      downloads.finished.push_back(destination);
    }
    keep_private(destination);
    // The settings are read again here, so the tag is the one set when the download ends. Refused
    // attributes leave the download a success.
    if (auto st = write_metadata(destination, entry->from, host.settings().download_tag); !st)
      log::debug(kTarget, "download metadata: " + st.error().text());
  }
  // Failures are told too, with success false.
  host.tell(Finished{last_component(destination), destination.string(), event.success});
}

}  // namespace

Key key_of(const framework::DownloadEvent& event) {
  // With an id the URL stays out of the key, so both stages match even if their events carry
  // different URLs.
  if (event.id != 0) return Key{event.id, {}};
  return Key{0, event.url};
}

std::optional<fs::path> user_downloads_dir() {
  if (auto xdg = user_dirs_download(); xdg && is_folder(*xdg)) return *xdg;
  if (fs::path home_downloads = paths::home() / "Downloads"; is_folder(home_downloads)) return home_downloads;
  return std::nullopt;
}

fs::path download_dir(const state::Settings& settings) {
  // A configured folder that does not exist is passed over, not created.
  if (settings.download_dir && is_folder(*settings.download_dir)) return *settings.download_dir;
  if (auto user = user_downloads_dir()) return *user;
  // Reached only when neither folder exists. The configured XDG path is taken again, this time
  // without the existence check, and start then has make_private_folder create it.
  return user_dirs_download().value_or(paths::home() / "Downloads");
}

std::string last_component(const fs::path& path) {
  std::string last;
  for (const auto& part : path) {
    const std::string s = part.string();
    // A trailing separator ends the iteration with an empty part: "a/b/" gives "a", "b" and "",
    // and the result stays "b".
    if (s.empty() || s == ".") continue;
    last = s;
  }
  // Neither can serve as a file name, and joining ".." to the download folder would lead out of
  // it.
  if (last == ".." || last == "/") return {};
  return text::utf8_lossy(last);
}

NameParts split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot at the end still splits: "report." is "report" and ".".
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// For "report (1).pdf" the stem is "report (1)", inner is "report (1", the last " (" is at 6,
// digits is "1" and shorter is "report.pdf". reserve then numbers afresh for the real target
// folder, so a folder without that file gets plain "report.pdf".
std::string undo_numbering(const std::string& name, const fs::path& proposed,
                           const std::optional<fs::path>& user_downloads) {
  if (!user_downloads || !same_path(proposed.parent_path(), *user_downloads)) return name;
  const NameParts parts = split_name(name);
  if (!parts.stem.ends_with(')')) return name;
  const std::string_view inner = std::string_view(parts.stem).substr(0, parts.stem.size() - 1);
  // The last group counts, so "a (1) (2)" loses only " (2)".
  const auto open = inner.rfind(" (");
  if (open == std::string_view::npos) return name;
  const std::string_view digits = inner.substr(open + 2);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return name;
  std::string shorter = std::string(inner.substr(0, open)) + parts.extension;
  // Without the unnumbered file in that folder, the number is taken as part of the real name and
  // kept.
  return exists_on_disk(*user_downloads / shorter) ? shorter : name;
}

fs::path reserve(Downloads& downloads, const Key& key, const fs::path& folder, const std::string& name,
                 WhereFrom from) {
  const NameParts parts = split_name(name);
  // One lock spans the search and the insertion; released in between, two downloads could settle
  // on the same name. Code inside must not lock in_progress_mu again, which rules out
  // is_own_download here.
  std::lock_guard lock(downloads.in_progress_mu);
  auto held = [&](const fs::path& candidate) {
    return std::any_of(downloads.in_progress.begin(), downloads.in_progress.end(),
                       [&](const auto& e) { return same_path(e.second.destination, candidate); });
  };
  fs::path candidate = folder / name;
  // The disk alone is not enough, since a download in progress may not have created its file yet.
  // With "a.pdf" on disk and "a (1).pdf" in progress, the result is "a (2).pdf".
  for (std::uint64_t n = 1; exists_on_disk(candidate) || held(candidate); ++n)
    candidate = folder / (parts.stem + " (" + std::to_string(n) + ")" + parts.extension);
  downloads.in_progress[key] = InProgress{candidate, std::move(from)};
  return candidate;
}

// With neither character present the position is npos, and substr then returns the whole address.
std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

WhereFrom where_from(std::string_view url, const std::optional<std::string>& page_url) {
  WhereFrom from;
  if (is_web_address(url)) from.origin = without_query(url);
  if (page_url && is_web_address(*page_url)) {
    std::string page = without_query(*page_url);
    // An empty origin differs from any string, so a page is still kept when the download's own
    // address is not a web address, as with a "blob:" URL.
    if (page != from.origin) from.referrer = std::move(page);
  }
  return from;
}

bool is_recorded(Downloads& downloads, const fs::path& path) {
  std::lock_guard lock(downloads.finished_mu);
  return std::any_of(downloads.finished.begin(), downloads.finished.end(),
                     [&](const fs::path& p) { return same_path(p, path); });
}

bool is_own_download(Downloads& downloads, const fs::path& path) {
  // is_recorded has released finished_mu by the time the second lock is taken.
  if (is_recorded(downloads, path)) return true;
  std::lock_guard lock(downloads.in_progress_mu);
  return std::any_of(downloads.in_progress.begin(), downloads.in_progress.end(),
                     [&](const auto& e) { return same_path(e.second.destination, path); });
}

std::vector<fs::path> without_own_downloads(Downloads& downloads, std::vector<fs::path> paths) {
  if (paths.empty()) return paths;
  // Each path compared by its components once, not once for every recorded download.
  std::set<std::vector<std::string>> own;
  {
    std::lock_guard lock(downloads.finished_mu);
    for (const fs::path& p : downloads.finished) own.insert(local::path_components(p));
  }
  {
    std::lock_guard lock(downloads.in_progress_mu);
    for (const auto& e : downloads.in_progress) own.insert(local::path_components(e.second.destination));
  }
  // own is a copy, so the paths are compared with both locks released.
  std::erase_if(paths, [&](const fs::path& p) { return own.contains(local::path_components(p)); });
  return paths;
}

Status set_metadata(const fs::path& path, std::string_view name, std::string_view bytes) {
  // The call needs a terminated name, which a string_view does not promise; the value is passed by
  // length.
  const std::string attribute(name);
  // Flag 0 creates the attribute or replaces an existing one.
  if (::lsetxattr(path.c_str(), attribute.c_str(), bytes.data(), bytes.size(), 0) != 0)
    return Error("setxattr " + attribute + ": " + atomic_file::os_error(errno).text());
  return {};
}

Status reveal_in_finder(framework::App& app, const fs::path& path) {
  auto files = app.try_state<platform::FileManager>();
  if (!files) return Error("no file manager");
  return files->reveal(path);
}

bool handle(Downloads& downloads, const Host& host, framework::DownloadEvent& event,
            const std::optional<std::string>& page_url) {
  if (event.stage == framework::DownloadEvent::Stage::Requested) return start(downloads, host, event, page_url);
  // Any stage other than Requested is treated as the end.
  finish(downloads, host, event);
  return true;
}

bool handle_download(framework::App& app, framework::DownloadEvent& event, const std::optional<std::string>& page_url) {
  auto downloads = app.try_state<Downloads>();
  // Without the record there is nowhere to reserve a name, so a request is refused.
  if (!downloads) return false;
  Host host;
  host.settings = [&app] { return state::settings_snapshot(app.state<state::AppState>()); };
  host.user_downloads = &user_downloads_dir;
  host.ask = [&app](const fs::path& folder, const std::string& name,
                    std::function<void(std::optional<fs::path>)> done) {
    auto* plugin = app.plugin<framework::plugins::DialogPlugin>();
    // Without the dialog plugin the answer comes at once, inside ask, and the download is
    // cancelled as if the user had closed the dialog.
    if (plugin == nullptr) return done(std::nullopt);
    plugin->dialogs().save_file({}, folder, name, std::move(done));
  };
  host.tell = [&app](Finished finished) {
    windows::send_console_action(
        app, windows::action::DownloadFinished{std::move(finished.name), std::move(finished.path), finished.success});
  };
  return handle(*downloads, host, event, page_url);
}

}  // namespace vantu::downloads
