#pragma once
// The window the user was in when the palette or the launcher came up: read once as the panel shows, labelled in
// the panel, and described in a block appended to a text handed to an agent. Each panel has its own slot; a send
// takes the record out, so a context goes with at most one send, and only from the panel it was read for.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frontmost_window.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::context {

inline constexpr std::size_t kMaxTitleChars = 200;

struct FrontmostContext {
  std::string app_name;
  std::optional<std::string> window_title;  // not blank, at most kMaxTitleChars scalar values
  std::optional<std::string> document;      // not blank; a file URL as its path
  friend bool operator==(const FrontmostContext&, const FrontmostContext&) = default;
};

enum class Panel { Launcher, Palette };

// Managed record: the two slots, each behind its own lock, held only to store or take; both start empty.
struct Contexts {
  struct Slot {
    std::mutex mu;
    std::optional<FrontmostContext> value;
  };
  Slot launcher;
  Slot palette;
  // Whether the desktop reported the window in front when the palette last came up (an X11 program; under a
  // Wayland session a Wayland program is not reported). Kept apart from the slot, which others take.
  std::atomic<bool> palette_front_known{false};
};

// Replaces what the panel's slot holds; none empties it.
void store(Contexts& contexts, Panel panel, std::optional<FrontmostContext> context);
// Takes the record out of the panel's slot, leaving it empty.
std::optional<FrontmostContext> take(Contexts& contexts, Panel panel);

// The record from what the desktop reported: a title or document is kept only when not blank, a title cut to
// kMaxTitleChars, a file URL turned into its path. Without trust only the application's name is kept.
FrontmostContext from_window(const platform::FrontWindow& window, bool trusted);

}  // namespace vantu::context

namespace vantu::palette {

// Reads the frontmost window through the application's reader. Run by the panel's showing, before the slot's lock.
std::optional<context::FrontmostContext> frontmost_context(framework::App& app);

// "{app} — {title}", or the application's name alone when there is no title or it is the name itself.
std::string context_label(const context::FrontmostContext& context);

// The text without its trailing white space, an empty line and the "[Current window]" block ("[지금 보던 창]" in
// Korean): the application, then the window and the document when known.
std::string append_context(std::string_view text, const context::FrontmostContext& context, bool korean);

}  // namespace vantu::palette
