#pragma once
// Managed state of the `palette` module (a minimal form until the module lands).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "src/app/icons.hpp"

namespace vantu::palette {

// The command palette's caches. Start empty.
struct Palette {
  std::mutex mu;
  // The file icons of the rows the last query returned (the scheme serves only those).
  icons::IconStore icons;
};

// Empties the service data the palette keeps for the signed-in account: its index of agents, conversations and
// spaces, the remote search results and the agent-routing preferences (stand-in).
void clear_service_caches(Palette& palette);

namespace apps {
// The file's icon as a 64 x 64 PNG (stand-in: none yet).
Result<std::vector<std::uint8_t>> icon_png(const std::string& path);
// The file of the installed application with this desktop-file id (stand-in: none found).
std::optional<std::string> find_by_desktop_id(std::string_view desktop_id);
}  // namespace apps

}  // namespace vantu::palette
