#pragma once
// The page side of the framework: the scripts injected into every page, and the text formats that pass between the
// page API and the core.
//
// In a page, the global object window.__VANTU__ carries "app" (getVersion, getName, getIdentifier), "core"
// (invoke), "event" (listen, unlisten), "window"
// (getCurrent() with startDragging, toggleMaximize, setSize, onDragDropEvent) and, each added by its own script only
// when the global object exists, the plugin namespaces "autostart", "deepLink", "dialog", "globalShortcut",
// "notification", "updater" and "windowState".
//
// Transport: the page API talks only through DOM events on the top document whose detail is a string.
//   page -> native: a CustomEvent kRequestEvent whose detail is a request text;
//   native -> page: a CustomEvent kResponseEvent whose detail is a response text, and a CustomEvent kEventEvent
//   whose detail is an event message text.
// A backend relays these (for example from an isolated script world that only the top frame has) and never reads
// them; parse_request() and the response/event functions below are the only places that know the formats.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "framework/invoke.hpp"

namespace vantu::framework::page_api {

inline constexpr std::string_view kGlobalName = "__VANTU__";
inline constexpr std::string_view kRequestEvent = "__vantu_ipc_req";
inline constexpr std::string_view kResponseEvent = "__vantu_ipc_res";
inline constexpr std::string_view kEventEvent = "__vantu_ipc_evt";

// Framework event sent to a window's pages when files are dragged over or dropped on it. Payload:
// {"type": "enter"|"over"|"drop"|"leave", "paths": [..], "position": {"x": .., "y": ..}}.
inline constexpr std::string_view kDragDropEvent = "vantu://drag-drop";

// The framework's page scripts, in injection order: the core object first, then the seven plugin namespaces.
const std::vector<std::string>& global_scripts();

// The first script of every page of a window: tells the page API which window it is in.
std::string bootstrap_script(std::string_view label);

// A page request: {"id": n, "cmd": "name", "args": <json>} or, for a raw byte body, {"id": n, "cmd": "name",
// "bytes": "<base64>"}.
struct Request {
  std::uint64_t id = 0;
  std::string command;
  std::variant<Json, Bytes> payload = Json::object();
  // Argument key → a key the page gave twice within that argument (or the argument's own key, given twice).
  std::map<std::string, std::string> repeated_args;
};
Result<Request> parse_request(std::string_view text);
std::string format_request(const Request& request);  // the page API's side, for tests and tools

// Response texts: {"id":n,"ok":true,"value":<json>} / {"id":n,"ok":true,"bytes":"<base64>"} /
// {"id":n,"ok":false,"error":"<text>"}.
std::string response_value(std::uint64_t id, const Json& value);
std::string response_bytes(std::uint64_t id, const Bytes& bytes);
std::string response_error(std::uint64_t id, std::string_view message);

// An event message text: {"event":"name","payload":<json>}.
std::string event_message(std::string_view event, const Json& payload);

// A main-world script that dispatches one of the three DOM events above with the text as its detail.
std::string dispatch_script(std::string_view dom_event, std::string_view text);

std::string base64_encode(const Bytes& bytes);
Result<Bytes> base64_decode(std::string_view text);

}  // namespace vantu::framework::page_api
