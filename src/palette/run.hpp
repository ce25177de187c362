#pragma once
// Running a palette row ("palette_run") and the openers it uses: files and folders, applications, the desktop's
// settings panels and web addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::palette {

struct RunArgs {
  std::string id;
  std::optional<std::string> text;
  bool alt = false;
  bool context = false;             // append the window the user was in to a text handed to an agent
  std::optional<std::string> pick;  // the agent ("a:" id) chosen for a quick action
  bool mini = false;                // the console may open the new task in a mini window
};

// Resolves the row, remembers the pick, resolves the chosen agent, hides the palette (not while a text goes to an
// agent row), logs "palette run" and performs the row. Answers the agent's name when an agent row took a text,
// else null; the error text otherwise.
Result<json::Value> run_item(framework::App& app, const RunArgs& args);

// The word a row's target is logged with ("calc", "agent", ...).
std::string_view kind_word(std::size_t variant_index);

// Whether the palette offers a pane's row: only panes this desktop can open, so that no row of the other system's
// settings (Siri, Time Machine, …) is offered only to fail.
bool pane_offered(std::string_view pane);

// Opens the file with its default application; shows it selected in the file manager.
Status open_file(framework::App& app, const std::string& path);
Status reveal_file(framework::App& app, const std::string& path);

}  // namespace vantu::palette
