#pragma once
// The clipboard history: what the user copied (texts and images), kept in the data folder's "clipboard" as a
// compact history.json with one PNG file per image, listed for the palette, put back, deleted and cleared. The
// store knows nothing of the clipboard itself: it receives content already read.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace vantu::framework {
class App;
}
namespace vantu::platform {
class Pasteboard;
}

namespace vantu::clipboard {

inline constexpr std::size_t kMaxTextChars = 50'000;
inline constexpr std::size_t kMaxImageBytes = 12'582'912;
inline constexpr std::size_t kMaxEntries = 100;
inline constexpr std::size_t kMaxImages = 20;
inline constexpr std::size_t kPreviewChars = 400;

enum class ClipKind { Text, Image };

// One history entry.
struct Clip {
  std::string hash;                   // 24 lower-case hex digits of the content's SHA-256
  std::optional<std::string> text;    // text entries: the text as copied
  std::optional<std::string> image;   // image entries: "{id}.png" in the history folder
  std::optional<std::string> source;  // where the copy came from
  std::uint64_t id = 0;
  std::int64_t at = 0;  // milliseconds since the epoch of the latest copy
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ClipKind kind = ClipKind::Text;
  friend bool operator==(const Clip&, const Clip&) = default;
};

// What the watcher remembers of the clipboard between its steps.
struct WatchMemory {
  bool seen = false;       // a change count was seen
  std::int64_t count = 0;  // the last one
  bool stepping = false;   // a step waits for the clipboard's answers
};

// The managed record. Lock order: `mu` before `listed_images_mu`; `watch_mu` is never held with the others.
struct ClipboardHistory {
  explicit ClipboardHistory(std::filesystem::path folder, std::vector<Clip> loaded = {})
      : dir(std::move(folder)), clips(std::move(loaded)) {}
  const std::filesystem::path dir;
  std::mutex mu;
  std::vector<Clip> clips;  // newest first

  // The image entries the palette's last listing showed: only these are served as thumbnails.
  std::mutex listed_images_mu;
  std::set<std::uint64_t> listed_images;

  std::mutex watch_mu;
  WatchMemory watch;
};

struct TextContent {
  std::string text;
};
struct ImageContent {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using Content = std::variant<TextContent, ImageContent>;

// "t:" + text or "i:" + PNG bytes through SHA-256; the first 12 bytes in lower-case hex.
std::string clip_hash(const Content& content);

// Records the content at the front (a repeat moves its entry there with the new time, keeping its source unless a
// new one is given), prunes to kMaxEntries with at most kMaxImages images and saves. False when the content is
// outside the limits (blank or too long text, empty or too large image): nothing changes then.
Result<bool> record_clip(ClipboardHistory& history, Content content, std::optional<std::string> source,
                         std::int64_t at);

std::size_t clip_count(ClipboardHistory& history);
// A copy of the entry with that id.
std::optional<Clip> find_clip(ClipboardHistory& history, std::uint64_t id);
// The bytes of an image entry's file.
Result<std::vector<std::uint8_t>> read_entry_file(const ClipboardHistory& history, const Clip& clip);
// Removes an image entry's file; failures are ignored.
void remove_entry_file(const ClipboardHistory& history, const Clip& clip);

// history.json's text: a compact array, newest first, keys in the file's order, absent optional keys left out.
std::string history_text(const std::vector<Clip>& clips);
// The entries of history.json's text; an error for anything but an array of valid entries.
Result<std::vector<Clip>> parse_history(std::string_view text);
// Writes history.json through history.tmp (owner only). The caller holds `mu`.
Status save_history(const ClipboardHistory& history, const std::vector<Clip>& clips);
// Creates the folder with its parents and makes it owner only ("create {}" and the reason when it cannot).
Status ensure_private_dir(const std::filesystem::path& dir);
// Writes the file through "<stem>.tmp" created owner only, then one rename.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes);
std::int64_t now_millis();

// The entries of history.json in the folder: none when it is missing; none when it cannot be read, after a copy of
// it was kept as history.json.invalid (with a warning). Image entries stay only when their file is "{id}.png" and
// exists. A list longer than the store keeps (kMaxEntries, kMaxImages) is cut as recording prunes it; the whole
// file is then kept aside as history.json.full and the cut list saved in its place.
std::vector<Clip> load_history(const std::filesystem::path& clipboard_dir);

// "palette_clips": the rows for the query (trimmed, lower-cased); the listed images become `listed_images`.
json::Value list_clips(ClipboardHistory& history, std::string_view query);
// "palette_clip_delete" after the id is parsed: removes the entry and its file (when there is one) and saves.
Status delete_clip(ClipboardHistory& history, std::uint64_t id);
// "palette_clip_clear": every entry and every PNG file of the folder go; the history is saved empty.
Status clear_history(ClipboardHistory& history);

// ---- the watcher and the put-back ----

inline constexpr std::chrono::milliseconds kPollInterval{600};
inline constexpr std::string_view kRemoteCopyType = "com.apple.is-remote-clipboard";
inline constexpr std::string_view kRemoteSource = "다른 기기";
// Copies marked with any of these are never kept: the seven markers of clipboard tools, then the hint Linux
// password managers set.
inline constexpr std::array<std::string_view, 8> kSkippedTypes = {
    "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",   "org.nspasteboard.AutoGeneratedType",
    "com.agilebits.onepassword",      "io.vantu.clipboard.TransientType", "com.typeit4me.clipping",
    "Pasteboard generator type",      "x-kde-passwordManagerHint"};
bool is_skipped_type(const std::vector<std::string>& types);

// VANTU_DEBUG_CLIPBOARD_PASTEBOARD when set to valid, non-empty text: the board watched and written instead.
std::optional<std::string> debug_board_name();
// The board the watcher reads and the put-back writes: the named one, else the general clipboard.
std::shared_ptr<platform::Pasteboard> board(framework::App& app);

// Every kPollInterval on the application's scheduler (the first after one interval): while the palette's
// clipboard switch is on, hands watch_step to the main thread without waiting for it. Where the board tells of
// its changes (the X server's selection notices, the compositor's data-control), the first look is the only tick:
// each change, and switching the source on, is looked at then instead.
void start_poll_thread(framework::App& app);
// One look at the board on the main thread: a changed count (never the first one seen) leads to its types, then
// its text, else its image, recorded with their source.
void watch_step(framework::App& app);

// The paste into the application in front, kPasteDelay after the palette hid, on the blocking pool: Control+V
// posted by the accessibility service to the focused window; nothing when no other application is in front.
inline constexpr std::chrono::milliseconds kPasteDelay{160};
void paste_to_front_app(framework::App& app);

// "palette_clip_use": the entry back on the board; "copied", "pasted" (the palette hides and the paste follows)
// or "no-permission". A paste the keys cannot deliver (a Wayland program in front) is answered "copied".
Result<std::string> use_clip(framework::App& app, std::string_view id, bool paste);

}  // namespace vantu::clipboard
