#pragma once
// The quick launcher: a small input window over the window the user was in. Typing searches what the console
// published, five built-in commands and the saved commands; a row opens in the console, runs, or copies its link;
// free text goes to an agent through the outbox. The window is built hidden at start-up and never closed: every
// operation here does nothing without it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/types.hpp"
#include "src/capture/files.hpp"
#include "src/palette/search.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::commands {
struct CommandEntry;
}

namespace vantu::launcher {

inline constexpr std::string_view kLabel = "launcher";
inline constexpr double kWidth = 680;
// A focus loss this soon after a show is the desktop settling, not the user leaving.
inline constexpr std::chrono::milliseconds kBlurGrace{700};

// Brings the launcher up over the window the user was in: placed on the pointer's monitor with that window's
// context, or only refocused when it is up already. Before the console window exists it shows that instead.
void show_launcher(framework::App& app);
// Hands the files to the launcher (when there are any), then shows it.
void open_launcher(framework::App& app, const std::vector<files::DroppedFile>& files);
// Shows the launcher with its input filled with the text, for the user to finish.
void fill_launcher(framework::App& app, const std::string& text);
// Hides the launcher; its page keeps its state.
void hide_launcher(framework::App& app);

// Until page_ready, what is sent to the launcher's page waits, and is then sent in order. Without track_page
// (a launcher not built at start-up) everything is sent at once.
void track_page(framework::App& app);
void page_ready(framework::App& app);

// Where the launcher's top-left corner goes on a monitor, in logical points: centred across it, a quarter of its
// height down from its top edge.
framework::LogicalPosition place_on(const framework::Monitor& monitor);

// Tells the launcher's page that voice input starts ("start") or ends ("stop"): "launcher://voice".
Status emit_voice_state(framework::App& app, const std::string& state);
// Hands files to the launcher's page: "launcher://files" [{"token", "name", "size"}].
Status emit_dropped_files(framework::App& app, const std::vector<files::DroppedFile>& files);
// Tells the launcher's page why voice input ended: "launcher://voice-error" {"kind"}.
Status emit_voice_error(framework::App& app, const std::string& kind);

// ---- search ----

// A built-in row: kind "command", the Korean title, the English subtitle.
search::Item command_item(std::string id, std::string title, std::string subtitle);
// "new-task", "settings", "this-computer", "capture", "search", in that order.
const std::vector<search::Item>& builtin_items();

inline constexpr std::size_t kMaxRows = 8;

struct Row {
  search::Item item;
  std::int32_t score = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

// The launcher's rows for a query: the console's items, the built-ins, then `saved`, matched on their titles
// alone (5 more for kinds "command" and "saved"), best first, equal scores in that order, at most kMaxRows. A
// blank query finds nothing. The index stays locked for the whole ranking.
std::vector<Row> search(search::SearchIndex& index, std::string_view query, const std::vector<search::Item>& saved);
// Every row with all seven keys, absent texts as null.
json::Value rows_json(const std::vector<Row>& rows);

// ---- running a row ----

struct Run {
  enum class Kind { Open, Command, CopyLink };
  Kind kind = Kind::Open;
  std::string value;  // the path ("open", "copy-link") or the command id
  friend bool operator==(const Run&, const Run&) = default;
};
// {"kind": "open", "path"} · {"kind": "command", "id"} · {"kind": "copy-link", "path"}; other keys skipped.
Result<Run> run_from_json(json::Node node);

// Opens a console path, runs a built-in or saved command, or copies a row's "vantu://" link. A path must start
// with one "/" ("열 수 없는 경로예요", the launcher left up); a command hides the launcher first, whatever its id.
Status run(framework::App& app, const Run& run);

// The launcher's page, served at /__vantu/launcher: one document with its style and modules inline.
std::string_view page();

// The launcher's host commands and the console's search-index update.
std::span<const commands::CommandEntry> commands();

}  // namespace vantu::launcher
