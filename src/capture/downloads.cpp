#include "src/capture/downloads.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "base/log.hpp"
#include "base/paths.hpp"

namespace vantu::downloads {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs: a quoted path, absolute or starting with $HOME.
std::optional<fs::path> user_dirs_download() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path file =
      (config != nullptr && config[0] == '/' ? fs::path(config) : paths::home() / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  static constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.rfind("$HOME", 0) == 0) return paths::home() / fs::path(value.substr(5)).relative_path();
    if (!value.empty() && value[0] == '/') return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

fs::path download_dir(const state::Settings& settings) {
  if (settings.download_dir && is_folder(*settings.download_dir)) return *settings.download_dir;
  if (auto xdg = user_dirs_download(); xdg && is_folder(*xdg)) return *xdg;
  if (fs::path home_downloads = paths::home() / "Downloads"; is_folder(home_downloads)) return home_downloads;
  return fs::temp_directory_path();
}

Status reveal_in_finder(const fs::path& path) {
  log::debug("vantu_desktop::downloads", "reveal stand-in", {{"path", path.string()}});
  return {};
}

}  // namespace vantu::downloads
