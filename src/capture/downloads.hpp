#pragma once
// Downloads from console windows: where each goes (a free name in the download folder, or where the user says),
// where it came from (kept as the file's extended attributes), the console told when each ends, and the
// downloads this run saved, which alone the console may reveal or preview.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "src/app/settings.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::downloads {

// Where a download came from: its own address and the address of the page that started it, each only when it
// is a web address (http or https), without query and fragment; the page's is left out when it is the same.
struct WhereFrom {
  std::optional<std::string> origin;
  std::optional<std::string> referrer;
  friend bool operator==(const WhereFrom&, const WhereFrom&) = default;
};

// A download being written.
struct InProgress {
  std::filesystem::path destination;
  WhereFrom from;
};

// A download as the record knows it: by the web view's id, or by its URL when the web view gives none, so that
// two downloads of one URL at once are two entries.
struct Key {
  std::uint64_t id = 0;
  std::string url;  // only when id is 0
  auto operator<=>(const Key&) const = default;
};
Key key_of(const framework::DownloadEvent& event);

// Downloads from console windows since start. Each part has its own lock, held for one list or map operation.
struct Downloads {
  std::mutex finished_mu;
  std::vector<std::filesystem::path> finished;  // saved successfully, in finishing order
  std::mutex in_progress_mu;
  std::map<Key, InProgress> in_progress;  // their destinations count as taken names
};

// The user's Downloads folder when it exists: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::optional<std::filesystem::path> user_downloads_dir();

// The folder downloads go to: the setting downloadDir when it names an existing folder, else the user's
// Downloads folder, else where that folder belongs (a download makes it, for the user alone), never a shared
// folder. Always a path.
std::filesystem::path download_dir(const state::Settings& settings);

// The last component of a path, invalid UTF-8 replaced; empty when there is none ("/", "..", "").
std::string last_component(const std::filesystem::path& path);

// "archive.tar.gz" is "archive.tar" and ".gz"; a name without a "." or whose only "." is its first character
// (".env") is all stem.
struct NameParts {
  std::string stem;
  std::string extension;
};
NameParts split_name(std::string_view name);

// The web view's own numbering undone: "report (1).pdf" proposed directly in the user's Downloads folder is
// "report.pdf" when that file exists there. Any other name or place gives the name back.
std::string undo_numbering(const std::string& name, const std::filesystem::path& proposed,
                           const std::optional<std::filesystem::path>& user_downloads);

// The first of folder/name, "{stem} (1){ext}", "(2)", … that neither exists on disk (links included) nor is the
// destination of a download in progress, taken for `key` in the same step.
std::filesystem::path reserve(Downloads& downloads, const Key& key, const std::filesystem::path& folder,
                              const std::string& name, WhereFrom from);

// The address without its query and fragment.
std::string without_query(std::string_view url);
WhereFrom where_from(std::string_view url, const std::optional<std::string>& page_url);

// Whether the path is one of `finished`, comparing component by component: repeated and trailing separators
// and "." make no difference; ".." and links are not resolved.
bool is_recorded(Downloads& downloads, const std::filesystem::path& path);
// Whether the application saved or is saving the file: one of `finished` or an in-progress destination.
bool is_own_download(Downloads& downloads, const std::filesystem::path& path);
// The same for many paths at once: the ones that are none of the application's own downloads, in their order.
std::vector<std::filesystem::path> without_own_downloads(Downloads& downloads,
                                                         std::vector<std::filesystem::path> paths);

// Sets an extended attribute on the file itself (a link is not followed); "setxattr {name}: {reason}" when
// the file system refuses.
Status set_metadata(const std::filesystem::path& path, std::string_view name, std::string_view bytes);

// Shows the file selected in the file manager without waiting; only a failure to start is an error.
Status reveal_in_finder(framework::App& app, const std::filesystem::path& path);

// What the console hears when a download ends.
struct Finished {
  std::string name;  // the destination's last component
  std::string path;
  bool success = false;
};

// What handling a download reaches beyond its record; handle_download fills it from the application.
struct Host {
  std::function<state::Settings()> settings;
  std::function<std::optional<std::filesystem::path>()> user_downloads;
  // The save dialog, opening in the folder with the name filled in; `done` once, with none when cancelled.
  std::function<void(const std::filesystem::path& folder, const std::string& name,
                     std::function<void(std::optional<std::filesystem::path>)> done)>
      ask;
  std::function<void(Finished)> tell;
};

// The download callback of console windows: on Requested chooses the destination (with downloadAsk through
// the save dialog, answered later through the event) and answers whether the download goes ahead; on Finished
// records a success with its metadata and tells the console. page_url: the window's page, when known.
bool handle(Downloads& downloads, const Host& host, framework::DownloadEvent& event,
            const std::optional<std::string>& page_url);
bool handle_download(framework::App& app, framework::DownloadEvent& event, const std::optional<std::string>& page_url);

}  // namespace vantu::downloads
