#pragma once
// The clipboard history as start-up needs it. Watching the clipboard and the history itself come with the
// clipboard module; until then the history loads empty and nothing is watched.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::clipboard {

// One remembered clip: "text" or "image" (an image names its file in the clipboard folder).
struct Clip {
  std::string kind;
  std::optional<std::string> image;
};

// The clipboard history: its folder (the data folder's "clipboard") and the clips loaded from its history.json.
struct ClipboardHistory {
  explicit ClipboardHistory(std::filesystem::path folder, std::vector<Clip> loaded = {})
      : dir(std::move(folder)), clips(std::move(loaded)) {}
  const std::filesystem::path dir;
  std::mutex mu;
  std::vector<Clip> clips;

  // The clips whose images the palette may show through the scheme: those of its last clipboard list.
  std::mutex palette_image_ids_mu;
  std::set<std::uint64_t> palette_image_ids;
};

std::size_t clip_count(ClipboardHistory& history);

// A copy of the clip with that id (stand-in: none yet).
std::optional<Clip> find_clip(ClipboardHistory& history, std::uint64_t id);
// The PNG bytes of an image clip's stored file (stand-in: none yet).
Result<std::vector<std::uint8_t>> read_entry_file(const ClipboardHistory& history, const Clip& clip);

// The clips of history.json in the clipboard folder (stand-in: none).
std::vector<Clip> load_history(const std::filesystem::path& clipboard_dir);

// Watches the clipboard for the life of the process (stand-in: watches nothing).
void start_poll_thread(framework::App& app);

}  // namespace vantu::clipboard
