#pragma once
// The palette's client of the service: authorised JSON requests under the environment's platform address, the
// index of agents, recent conversations and spaces that it refreshes in the background (the palette never waits
// for it), and the searches of the tabs whose data only the service has (skills, projects, output files,
// connectors, conversation search), cached for a minute.
//
// Everything here blocks on the network: run it on the blocking pool.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/palette/palette.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::palette::vantu {

inline constexpr std::chrono::seconds kRequestTimeout{10};
// The generated avatars' service.
inline constexpr std::string_view kAvatarService = "https://api.dicebear.com";

inline constexpr std::string_view kAgentsPath = "/api/v1/agents?page=1&limit=200";
inline constexpr std::string_view kConversationsPath = "/api/v1/ai/conversations?limit=20";
inline constexpr std::string_view kSpacesPath = "/api/v1/spaces";

// platformUrl of the current environment without its trailing "/"s, then the path.
std::string api_url(framework::App& app, std::string_view path);

// A request of the service with the bearer token. `label` names it in errors: "{label}: {code reason}" for a status
// outside 200–299, the transport's error under the label; a body that is not JSON fails with the reader's error.
struct JsonRequest {
  std::string method;
  std::string path;                 // "/api/v1/…"
  std::optional<std::string> body;  // sent as JSON
  std::chrono::milliseconds timeout;
  std::string label;
};
Result<json::Value> request_json(framework::App& app, std::string_view token, const JsonRequest& request);

// GET of the path with the bearer token, at most kRequestTimeout. Fails with "GET {path}: {code reason}" for a
// status outside 200–299, the transport's error under "GET {path}", or the JSON reader's error.
Result<json::Value> get_json(framework::App& app, std::string_view token, std::string_view path);

// The member when it is a non-empty string.
std::optional<std::string> json_str(const json::Value& object, std::string_view key);

// The records of a list, in its order; an element without a required member is skipped.
std::vector<PaletteAgent> agent_records(const json::Value& list);  // also skips "status": "deleted"
std::vector<PaletteConversation> conversation_records(const json::Value& list);
std::vector<PaletteSpace> space_records(const json::Value& list);

// djb2 over the text's UTF-16 code units, in lower-case hex without leading zeros ("abc" → "b885c8b").
std::string djb2_hex(std::string_view text);

// Refreshes the index: one refresh at a time (a second one for the same account returns false at once; one for a
// newer account waits for the running one, whose result is then dropped, and runs), three requests at once, only
// the agents' failing it. True only when the index was replaced; a failure keeps the lists and stores the error.
bool refresh_index(framework::App& app);

// The remote kind of a filter for the trimmed query: "search" for "all" and "chat" with 2 characters or more,
// "skill", "project", "artifact", "connector"; none otherwise.
std::optional<std::string> remote_kind(std::string_view filter, std::string_view trimmed_query);
// "kind:query" for the kinds whose answer depends on the query, else the kind.
std::string cache_key(std::string_view kind, std::string_view trimmed_query);

// Rows of the service's answers; elements without a required member are skipped.
std::vector<RemoteRow> conversation_hit_rows(const json::Value& list, const std::vector<PaletteAgent>& agents);
std::vector<RemoteRow> skill_rows(const json::Value& list);
std::vector<RemoteRow> project_rows(const json::Value& list, const PaletteAgent& agent);
std::vector<RemoteRow> artifact_rows(const json::Value& list);
std::vector<RemoteRow> connector_rows(const json::Value& list, const std::map<std::string, std::string>& type_names);
// Connection-type id → its display name (else its name); a later element replaces an earlier one.
std::map<std::string, std::string> connection_type_names(const json::Value& list);

// The palette's short form of an error chain: the part after the last ": ", at most 40 characters; "request
// failed" when there is none or it holds a "?".
std::string short_failure_text(std::string_view chain);

// The service's rows for the query under the filter, as palette rows "x0"… (at most 60) added to the result
// table; [] when the filter has no remote kind or a newer query ran meanwhile. Fails with the short text.
Result<std::vector<PaletteRow>> fetch_remote(framework::App& app, std::string_view query, std::string_view filter);

}  // namespace vantu::palette::vantu

namespace vantu::palette {

// The index's agents for the page: agents of the recent conversations first, in conversation order, then the
// others; {"id", "name", "slug"?, "avatar"}.
json::Value agents_json(const PaletteIndex& index);

// Refreshes the index; when it was replaced, rebuilds the desktop search items and tells the palette page
// ("palette://data").
void refresh_and_reindex(framework::App& app);

}  // namespace vantu::palette

namespace vantu::bridge {

// The refresh the preferences start: the index, then the desktop search items whatever came of it; no event.
void refresh_palette_task(framework::App& app);

}  // namespace vantu::bridge
