/*
 * Walks the top level of one folder and deletes entries past the age limit, using error codes
 * rather than exceptions.
 */
#include "src/startup/prune.hpp"

#include <sys/stat.h>

#include <system_error>

namespace vantu::state {

namespace fs = std::filesystem;

void prune_temp_dir(const fs::path& folder, WallTime now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    struct stat st {};
    // lstat describes a link itself, so a link to a folder fails S_ISDIR below and never reaches
    // remove_all.
    if (::lstat(path.c_str(), &st) != 0) continue;
    const WallTime modified{std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
    if (modified > now) continue;
    // An entry exactly 86,400 seconds old stays; at 86,401 it goes.
    if (now - modified <= kTempFileAge) continue;
    std::error_code rm;
    if (S_ISDIR(st.st_mode)) fs::remove_all(path, rm);
    else fs::remove(path, rm);
  }
}

}  // namespace vantu::state
