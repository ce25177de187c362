#pragma once
// Downloads: where they go, and the module's managed state (a minimal form until the module lands).

#include <filesystem>
#include <mutex>

#include "base/error.hpp"
#include "src/app/settings.hpp"

namespace vantu::downloads {

// Downloads from console windows in progress. Starts empty.
struct Downloads {
  std::mutex mu;
};

// The folder downloads go to: the setting downloadDir when it names an existing folder, else the user's
// Downloads folder (XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads) when it exists, else the temporary
// folder. Always a path.
std::filesystem::path download_dir(const state::Settings& settings);

// Shows the file selected in the file manager without waiting; only a failure to start is an error (downloads
// module; stand-in until it lands: shows nothing).
Status reveal_in_finder(const std::filesystem::path& path);

}  // namespace vantu::downloads
