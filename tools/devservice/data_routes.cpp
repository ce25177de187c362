/*
 * Matches a request's method, path and query against a fixed set and returns a function that
 * writes the answer. Matching needs only the request; the user's data arrives later, when the
 * caller runs that function. The functions therefore carry copies of what they need from the
 * request and hold no reference to it. A request that matches nothing gives nullopt, which leaves
 * the reply to the caller.
 */
#include "tools/devservice/data_routes.hpp"

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>

#include "tools/devservice/http.hpp"

namespace vantu::devservice {

using Json = nlohmann::json;

std::optional<DataAnswer> data_route(const httplib::Request& req) {
  const std::string q = raw_query(req);
  const std::string& p = req.path;
  // Compares the query as text, so the order of parameters counts: page=1&limit=200 matches the
  // agents route and limit=200&page=1 does not.
  auto get = [&](std::string_view path, std::string_view query) {
    return req.method == "GET" && p == path && q == query;
  };
  // The returned function copies the two pointers, not the text, so key and under must be string
  // literals or otherwise outlive it.
  auto list = [](const char* key, const char* under, bool nested) -> DataAnswer {
    return [=](const Json& d, httplib::Response& res) {
      // A user without this key gets an empty list, not an error. Nested gives
      // {"data":{"items":[...]}}, otherwise {"items":[...]}.
      Json items = d.value(key, Json::array());
      send_json(res, 200, nested ? Json{{"data", {{under, items}}}} : Json{{under, items}});
    };
  };
  if (get("/api/v1/agents", "page=1&limit=200")) return list("agents", "items", false);
  if (get("/api/v1/ai/conversations", "limit=20")) return list("conversations", "items", true);
  if (get("/api/v1/spaces", "")) return list("spaces", "data", false);
  if (get("/api/v1/me/skills", "")) return list("skills", "data", false);
  if (get("/api/v1/connections", "limit=200")) return list("connections", "items", false);
  if (get("/api/v1/connection-types", "limit=200&page=1")) return list("connectionTypes", "items", false);
  if (get("/api/v1/users/me/preferences", ""))
    return [](const Json& d, httplib::Response& res) { send_json(res, 200, d.value("preferences", Json::object())); };

  static const std::regex kArtifacts("^limit=50(&q=[^&]*)?$");
  if (req.method == "GET" && p == "/api/v1/artifacts" && std::regex_match(q, kArtifacts)) {
    // Without q the needle is empty; find then succeeds at position 0 for every name, so the whole
    // list is returned.
    const std::string needle = lower_ascii(req.get_param_value("q"));
    return [needle](const Json& d, httplib::Response& res) {
      Json items = Json::array();
      for (const auto& a : d.value("artifacts", Json::array()))
        if (lower_ascii(a.value("filename", "")).find(needle) != std::string::npos) items.push_back(a);
      send_json(res, 200, Json{{"data", items}});
    };
  }
  static const std::regex kSearch("^q=[^&]*&limit=20$");
  if (req.method == "GET" && p == "/api/v1/ai/conversations/search" && std::regex_match(q, kSearch)) {
    const std::string needle = lower_ascii(req.get_param_value("q"));
    return [needle](const Json& d, httplib::Response& res) {
      Json items = Json::array();
      for (const auto& c : d.value("conversations", Json::array())) {
        const std::string title = c.value("title", ""), snippet = c.value("snippet", "");
        // The newline keeps a match from running over the join: title "ab" and snippet "cd" would
        // otherwise be found by "bc".
        if (lower_ascii(title + "\n" + snippet).find(needle) == std::string::npos) continue;
        // title and snippet fall back to empty text, but id and agent_id do not: [] on a const
        // Json requires the key, so each conversation in the data must have both.
        items.push_back(
            {{"conversation_id", c["id"]}, {"agent_id", c["agent_id"]}, {"title", title}, {"snippet", snippet}});
      }
      send_json(res, 200, Json{{"data", {{"items", items}}}});
    };
  }
  static const std::regex kProjects("^/api/v1/agents/([^/]+)/projects$");
  std::smatch m;
  // The agent id is exactly one path segment: /api/v1/agents/a1/projects captures "a1".
  if (req.method == "GET" && std::regex_match(p, m, kProjects) && q == "limit=200") {
    const std::string agent = m[1].str();
    return [agent](const Json& d, httplib::Response& res) {
      const auto agents = d.value("agents", Json::array());
      // Tells an unknown agent (404) from a known one that has no projects entry, which gets an
      // empty list.
      const bool known =
          std::any_of(agents.begin(), agents.end(), [&](const Json& a) { return a.value("id", "") == agent; });
      if (!known) return send_error(res, 404, "no such agent");
      send_json(res, 200, Json{{"projects", d.value("projects", Json::object()).value(agent, Json::array())}});
    };
  }
  if (req.method == "POST" && p == "/api/v1/ai/agent-route" && q.empty()) {
    // Parsed now because the request is not kept. Malformed JSON gives a discarded value instead
    // of an exception, and is_object() is false for it. The route still matches, so the client
    // gets a 400 rather than the reply for an unknown path.
    const auto body = Json::parse(req.body, nullptr, false);
    const bool good = body.is_object() && body.contains("content") && body["content"].is_string();
    return [good](const Json& d, httplib::Response& res) {
      if (!good) return send_error(res, 400, "content is required");
      send_json(res, 200, Json{{"data", d.value("route", Json::object())}});
    };
  }
  return std::nullopt;
}

}  // namespace vantu::devservice
