#pragma once
// What the host asks the console in the main window to do: the payload of the event "host://action". The
// console is outside this program, so the JSON form is the contract: compact, "action" first, then the kind's
// fields in order; no member is ever null.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/capture/files.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::windows {

inline constexpr std::string_view kActionEvent = "host://action";

namespace action {
struct NewTask {};
struct Search {};
struct Settings {};
struct Navigate {
  std::string path;  // a console path
};
struct LaunchTask {
  std::string text;
  std::vector<files::DroppedFile> files;  // written only when not empty
  std::optional<std::string> agent_id;
  bool detached = false;   // written only when true
  bool open_mini = false;  // written only when true
};
struct AppUpdateReady {
  std::string version;
};
struct DownloadFinished {
  std::string name;
  std::string path;
  bool success = false;  // always written
};
struct NotificationResponse {
  std::string id;
  std::optional<std::string> button;
  std::optional<std::string> text;
};
struct CallStart {
  std::string call_id;
  std::string agent_id;
};
struct CallEnd {
  std::string call_id;
};
}  // namespace action

using ConsoleAction = std::variant<action::NewTask, action::Search, action::Settings, action::Navigate,
                                   action::LaunchTask, action::AppUpdateReady, action::DownloadFinished,
                                   action::NotificationResponse, action::CallStart, action::CallEnd>;

// "new-task", "search", "settings", "navigate", "launch-task", "app-update-ready", "download-finished",
// "notification-response", "call-start", "call-end".
std::string_view kind_name(const ConsoleAction& action);

json::Value to_json(const ConsoleAction& action);

// Emits kActionEvent with the action to the window "main" only; succeeds without sending when there is none.
Status emit_console_action(framework::App& app, const ConsoleAction& action);

}  // namespace vantu::windows
