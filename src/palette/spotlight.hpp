#pragma once
// The palette's agents, titled recent conversations and spaces offered to the desktop's search while the setting
// spotlightIndex is on (platform::SearchableIndex); opening one shows its page in the console.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/searchable_index.hpp"
#include "src/palette/palette.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::spotlight {

// Every item of the application belongs to this domain.
inline constexpr std::string_view kDomain = "io.vantu.desktop.items";
inline constexpr std::chrono::seconds kRefreshInterval{900};

// Managed record: the handler of activities that was installed before ours, kept the first time only.
struct Spotlight {
  std::mutex mu;
  bool installed = false;
  std::optional<platform::ActivityHandler> previous;
};

// The items of the index: agents, then the conversations with a title, then spaces, each in index order.
std::vector<platform::SearchableItem> build_items(const palette::PaletteIndex& index, bool korean);

// Replaces the domain's items with those of the palette's index (setting off: nothing; no agents: cleared). The
// new items are indexed only once the old ones are gone, so the two sets never mix.
void reindex(framework::App& app);
// Removes every item the application offered.
void clear_index(framework::App& app);
// At once, then every 900 s: while spotlightIndex is on (read each time), refreshes the palette's index and the
// items. Blocks on the network.
void refresh_task(framework::App& app);
// Makes on_item_opened the handler of opened items, passing on what it does not handle to the handler it replaced.
// Main thread.
void install_activity_handler(framework::App& app);
// An opened item: its id up to "#", when a console path, opens in the console; anything else goes to the earlier
// handler, else is not handled.
bool on_item_opened(framework::App& app, const platform::UserActivity& activity);

}  // namespace vantu::spotlight
