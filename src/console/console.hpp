#pragma once
// The console as start-up needs it: whether one can be shown, where a development console is, and the own
// scheme "vantu" (whose pages are served by the console module; a stand-in answers 404 until it lands).

#include <filesystem>
#include <optional>
#include <string>

#include "framework/scheme.hpp"

namespace vantu::state {
struct AppState;
struct Settings;
}
namespace vantu::framework {
class App;
}

namespace vantu::console {

// The console address override: VANTU_CONSOLE_URL, else the setting consoleDevUrl; trimmed; none when empty.
std::optional<std::string> dev_console_url(const state::AppState& state);
std::optional<std::string> dev_console_url(const state::Settings& settings);

// Keeps the capability check's copy of that address (the managed config::DevOrigin) and the framework's list of
// our own page origins current: set now from the settings in force, then after every save.
void track_dev_origin(framework::App& app);

// console/current.json in the data folder names the installed bundle's folder under console/versions; none when
// the record is missing, unreadable or names anything but a plain folder name.
std::optional<std::filesystem::path> installed_dir(const std::filesystem::path& data_dir);

// A console can be shown: an override is set or an installed bundle's folder exists. Cannot fail.
bool is_available(const state::AppState& state);

// Answers one request of the scheme "vantu" through the responder (always).
void handle_scheme_request(framework::App& app, framework::SchemeRequest request,
                           framework::SchemeResponder responder);

}  // namespace vantu::console
