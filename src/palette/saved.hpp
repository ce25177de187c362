#pragma once
// Saved commands: named texts the user keeps for agents, edited by the console and kept in saved-commands.json
// (the data folder). A body may hold fill-ins the application supplies when it runs ("{date}", "{clipboard}",
// "{selection}") and blanks of the user's own ("{대상}"): a command with blanks opens in the launcher for the user
// to finish, one without is handed over at once. The launcher also expands them as snippets.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/palette/search.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::saved {

struct SavedCommand {
  std::string id;
  std::string name;
  std::string body;
  friend bool operator==(const SavedCommand&, const SavedCommand&) = default;
};

// {"id", "name", "body"}.
json::Value to_json(const SavedCommand& command);
// All three keys required; other keys skipped.
Result<SavedCommand> from_json(json::Node node);

std::filesystem::path saved_commands_path(const std::filesystem::path& data_dir);
// The list in the console's order; a missing, unreadable or malformed file is an empty list. Read on every
// keystroke of the palette and the launcher, so the parsed list is kept until the file changes.
std::vector<SavedCommand> load_saved_commands(const std::filesystem::path& data_dir);
// Keeps the commands whose name and body are not blank (as they were given, untrimmed) and writes them as the
// whole file, through a temporary file and one rename; answers what it kept.
Result<std::vector<SavedCommand>> store_saved_commands(const std::filesystem::path& data_dir,
                                                       std::vector<SavedCommand> commands);

// The blanks of a body: the distinct names in "{" and "}" that the user fills, in order of first appearance. A name
// is 1 to 24 characters, begins and ends with a letter or a number, has only letters, numbers, space, "_", "-",
// "·", "." and "/" in between, and is no fill-in name. A "{" or a line break before the "}" ends that attempt.
std::vector<std::string> placeholders(std::string_view body);

// What the fill-in tokens stand for; each is asked only when the text holds its token.
struct FillIns {
  std::function<std::string()> date;
  std::function<std::string()> clipboard;
  std::function<std::string()> selection;
};
// Replaces "{date}", "{clipboard}" and "{selection}", in that order, wherever they occur.
std::string fill(std::string text, const FillIns& fill_ins);
// Today's local date, the clipboard's text and the frontmost application's selected text (only where it may be
// read without asking); empty where there is none. Reads the clipboard: never on the main thread.
FillIns application_fill_ins(framework::App& app);

// The commands as launcher and palette rows: kind "saved", the name, the body, command "saved:" and the id.
std::vector<search::Item> saved_items(const std::filesystem::path& data_dir);

// Starts a run of the command with that id on a thread of its own and returns; "없는 명령이에요" when there is none.
Status run_saved_command(framework::App& app, std::string_view id);
// The run: fills the body in; with blanks the launcher opens with the text, otherwise it is handed over.
void run_thread(framework::App& app, std::string name, std::string body);

// The launcher's ";key" expansion: the command whose name, without white space and in lower case, equals the key
// so normalised, else the one command whose name begins with it; its body with the date and the clipboard filled
// in and the selection left out. Reads the clipboard: never on the main thread.
struct Snippet {
  std::string name;
  std::string text;
};
std::optional<Snippet> snippet(framework::App& app, std::string_view key);

}  // namespace vantu::saved
