#pragma once
// Where the application keeps its files on Linux (XDG base directories under HOME).

#include <filesystem>
#include <string_view>
#include <vector>

namespace vantu::paths {

inline constexpr std::string_view kBundleId = "io.vantu.desktop";

// HOME, or the system's temporary folder when HOME is unset or empty.
std::filesystem::path home();
// $XDG_CONFIG_HOME/io.vantu.desktop (default ~/.config).
std::filesystem::path config_dir();
// $XDG_DATA_HOME/io.vantu.desktop (default ~/.local/share).
std::filesystem::path data_dir();
// $XDG_STATE_HOME/io.vantu.desktop/logs (default ~/.local/state).
std::filesystem::path log_dir();
// Where shared data such as desktop entries is looked up, most important first: $XDG_DATA_HOME (default
// ~/.local/share), then each absolute entry of $XDG_DATA_DIRS (default /usr/local/share and /usr/share).
std::vector<std::filesystem::path> data_search_dirs();
// $XDG_RUNTIME_DIR/io.vantu.desktop, or a per-user folder under the temporary folder.
std::filesystem::path runtime_dir();

}  // namespace vantu::paths
