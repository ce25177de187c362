/*
 * Fetches the palette's data from the service over HTTP and turns the JSON into records and rows.
 * Two paths run through it: refresh_index loads agents, conversations and spaces into the shared
 * Palette state, and fetch_remote answers a typed query with rows from the service or from a
 * short-lived cache. Both note the account epoch before they fetch and check it, or pass it on,
 * before they store, because the account can change while a request is under way.
 * clear_service_caches moves that epoch first and empties the stores afterwards. The parsers in
 * between take JSON of any shape and skip records that lack a needed field, so one bad record does
 * not fail a whole list.
 */
#include "src/palette/vantu.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/app/service.hpp"
#include "src/app/state.hpp"
#include "src/console/auth.hpp"
#include "src/palette/spotlight.hpp"

namespace vantu::palette::vantu {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::palette";
// Counts the rows that are left after local filtering, not the rows received.
constexpr std::size_t kMaxRemoteRows = 60;
// When a store finds this many entries, the whole cache is emptied; there is no eviction by age or
// use.
constexpr std::size_t kCacheLimit = 65;
// The age is cut to whole seconds before the comparison, so an entry 59.9 s old counts as 59 and
// is still served; from 60 s on it is fetched again.
constexpr std::chrono::seconds kFreshFor{59};  // whole seconds elapsed, at most

// Null for a missing key and also when the value is not an object, so lookups can be made on
// answers of unexpected shape. The pointer leads into the given value and lasts no longer than it
// does.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// The member when it is an array; none otherwise.
const json::Value* array_member(const json::Value& object, std::string_view key) {
  const json::Value* m = member(object, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

// Static, because elements returns a reference that must outlive the call.
const json::Value& empty_list() {
  static const json::Value empty = json::Value::array();
  return empty;
}

// The elements of a list; nothing when it is not one.
const json::Value& elements(const json::Value* list) {
  return list != nullptr && list->is_array() ? *list : empty_list();
}

// A status without a known reason phrase is shown as its number alone.
std::string status_text(long status) {
  const std::string_view reason = service::reason_phrase(status);
  return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason);
}

// The pointer leads into the vector and is valid until the vector changes.
const PaletteAgent* find_agent(const std::vector<PaletteAgent>& agents, std::string_view id) {
  for (const auto& a : agents)
    if (a.id == id) return &a;
  return nullptr;
}

// ---- the index --------------------------------------------------------------------------------------------------

Result<PaletteIndex> fetch_index(framework::App& app) {
  // One token serves the three requests. It is declared before the futures, whose destructors wait
  // for their threads, so the references the lambdas capture outlive those threads.
  auto token = auth::access_token(app);
  if (!token) return token.error();
  // The three requests go out together; each waits at most kRequestTimeout.
  auto conversations = std::async(std::launch::async, [&] { return get_json(app, *token, kConversationsPath); });
  auto spaces = std::async(std::launch::async, [&] { return get_json(app, *token, kSpacesPath); });
  auto agents = get_json(app, *token, kAgentsPath);
  auto c = conversations.get();
  auto s = spaces.get();
  // The agents are required and their failure fails the whole index. A failed request for
  // conversations or spaces leaves just that list empty.
  if (!agents) return agents.error();

  PaletteIndex index;
  // "data" is tried when "items" is missing, not when "items" has the wrong type; in that case the
  // list is empty.
  const json::Value* agent_list = member(*agents, "items");
  if (agent_list == nullptr) agent_list = member(*agents, "data");
  index.agents = agent_records(elements(agent_list));
  if (c) {
    // The list is looked for under data.items first, then under a top-level "items".
    const json::Value* list = nullptr;
    if (const json::Value* data = member(*c, "data")) list = member(*data, "items");
    if (list == nullptr) list = member(*c, "items");
    index.conversations = conversation_records(elements(list));
  }
  // The spaces may come as a bare array or wrapped in "data".
  if (s) index.spaces = space_records(s->is_array() ? *s : elements(array_member(*s, "data")));

  // Avatars are made absolute here, where the platform address is at hand. Later calls of
  // avatar_url with an empty platform address then find a full address and return it unchanged.
  const std::string platform_url = state::settings_snapshot(app.state<state::AppState>()).environment.platform_url;
  for (auto& agent : index.agents) agent.avatar = avatar_url(agent, platform_url);
  return index;
}

// ---- remote search ----------------------------------------------------------------------------------------------

Result<std::vector<RemoteRow>> fetch_rows(framework::App& app, std::string_view kind, const std::string& query,
                                          const PaletteIndex& index) {
  // The kinds are those remote_kind returns. A kind not tested below is treated as "project", so a
  // new kind needs its own branch before the final loop.
  auto token = auth::access_token(app);
  if (!token) return token.error();
  if (kind == "search") {
    auto answer =
        get_json(app, *token, "/api/v1/ai/conversations/search?q=" + text::form_urlencode(query) + "&limit=20");
    if (!answer) return answer.error();
    const json::Value* data = member(*answer, "data");
    return conversation_hit_rows(elements(data != nullptr ? member(*data, "items") : nullptr), index.agents);
  }
  if (kind == "skill") {
    auto answer = get_json(app, *token, "/api/v1/me/skills");
    if (!answer) return answer.error();
    return skill_rows(elements(member(*answer, "data")));
  }
  if (kind == "artifact") {
    std::string path = "/api/v1/artifacts?limit=50";
    if (!query.empty()) path += "&q=" + text::form_urlencode(query);
    auto answer = get_json(app, *token, path);
    if (!answer) return answer.error();
    return artifact_rows(elements(member(*answer, "data")));
  }
  if (kind == "connector") {
    // The types load on a second thread while the connections load on this one; their future is
    // collected before the connections are checked for failure.
    auto types = std::async(std::launch::async,
                            [&] { return get_json(app, *token, "/api/v1/connection-types?limit=200&page=1"); });
    auto connections = get_json(app, *token, "/api/v1/connections?limit=200");
    auto type_answer = types.get();
    if (!connections) return connections.error();
    // Without the types the connections are listed all the same, without their type names.
    const auto names = type_answer ? connection_type_names(elements(member(*type_answer, "items")))
                                   : std::map<std::string, std::string>{};
    return connector_rows(elements(member(*connections, "items")), names);
  }
  // "project": each agent's projects in turn; one agent's failure leaves only its rows out.
  std::vector<RemoteRow> rows;
  // The requests run one after another, so the time grows with the number of agents. If they all
  // fail, the answer is an empty list and not an error.
  for (const PaletteAgent& agent : index.agents) {
    auto answer = get_json(app, *token, "/api/v1/agents/" + text::path_segment(agent.id) + "/projects?limit=200");
    if (!answer) {
      log::debug(kTarget, "palette projects: " + answer.error().text());
      continue;
    }
    auto more = project_rows(elements(member(*answer, "projects")), agent);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rows;
}

// The requests for these kinds carry no query, so the match against the typed text happens in
// fetch_remote. cache_key leaves the query out for the same kinds; the two functions have to
// agree, or one query's rows would be served for another.
bool filtered_locally(std::string_view kind) { return kind == "skill" || kind == "project" || kind == "connector"; }

}  // namespace

// ---- the client -------------------------------------------------------------------------------------------------

std::string api_url(framework::App& app, std::string_view path) {
  return service::api_url(state::settings_snapshot(app.state<state::AppState>()).environment, path);
}

// Fails on a transport error, on a status outside 200 to 299 and on a body that is not JSON. The
// first two put the request's label in the error.
Result<json::Value> request_json(framework::App& app, std::string_view token, const JsonRequest& request) {
  http::Request req;
  req.method = request.method;
  req.url = api_url(app, request.path);
  req.headers = {{"Authorization", "Bearer " + std::string(token)}, {"Accept", "application/json"}};
  // A body that is present but empty still sends the Content-Type header.
  if (request.body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = *request.body;
  }
  req.timeout = request.timeout;
  auto response = app.state<state::AppState>().http.send(req);
  if (!response) return response.error().context(request.label);
  // A 3xx answer that reaches this point is a failure too.
  if (response->status < 200 || response->status > 299)
    return Error(request.label + ": " + status_text(response->status));
  auto document = json::parse_document(response->body);
  if (!document) return document.error();
  // The root is moved out of the document, which is not used afterwards.
  return std::move(*document).take_root();
}

// The label repeats the path with its query string, so a full error chain can contain typed text;
// short_failure_text keeps just the tail of such a chain.
Result<json::Value> get_json(framework::App& app, std::string_view token, std::string_view path) {
  return request_json(app, token,
                      {"GET", std::string(path), std::nullopt, kRequestTimeout, "GET " + std::string(path)});
}

// An empty string counts as missing, like a wrong type or an absent key. The fallbacks of the
// record builders rely on this: an agent with the name "" gets its slug as its name.
std::optional<std::string> json_str(const json::Value& object, std::string_view key) {
  const json::Value* m = member(object, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  std::string s = m->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::vector<PaletteAgent> agent_records(const json::Value& list) {
  std::vector<PaletteAgent> out;
  for (const json::Value& e : elements(&list)) {
    const json::Value* status = member(e, "status");
    // Deleted agents are dropped here, so they do not reach the index; a missing status keeps the
    // agent.
    if (status != nullptr && status->is_string() && status->get<std::string>() == "deleted") continue;
    auto id = json_str(e, "id");
    if (!id) continue;
    PaletteAgent agent;
    agent.slug = json_str(e, "slug");
    // The name falls back to the slug and then to the id. This line has to come before the id is
    // moved out below.
    agent.name = json_str(e, "name").value_or(agent.slug.value_or(*id));
    agent.id = std::move(*id);
    agent.avatar = json_str(e, "avatar_url");
    out.push_back(std::move(agent));
  }
  return out;
}

// A conversation needs its own id and its agent's id, since both go into its path. The title may
// be missing.
std::vector<PaletteConversation> conversation_records(const json::Value& list) {
  std::vector<PaletteConversation> out;
  for (const json::Value& e : elements(&list)) {
    auto id = json_str(e, "id");
    auto agent_id = json_str(e, "agent_id");
    if (!id || !agent_id) continue;
    const json::Value* awaiting = member(e, "awaiting_input");
    // A missing status is an empty optional, which compares unequal to "running", so the
    // conversation counts as not running.
    out.push_back({std::move(*id), std::move(*agent_id), json_str(e, "title"),
                   json_str(e, "last_run_status") == "running",
                   awaiting != nullptr && awaiting->is_boolean() && awaiting->get<bool>()});
  }
  return out;
}

// Unlike an agent, a space without a name is skipped, as nothing stands in for it.
std::vector<PaletteSpace> space_records(const json::Value& list) {
  std::vector<PaletteSpace> out;
  for (const json::Value& e : elements(&list)) {
    auto id = json_str(e, "id");
    auto name = json_str(e, "name");
    if (!id || !name) continue;
    out.push_back({std::move(*id), std::move(*name), json_str(e, "key")});
  }
  return out;
}

// Hashes UTF-16 code units, not UTF-8 bytes, in 32-bit arithmetic that wraps on overflow. For "a"
// it computes 5381 * 33 + 97 = 177670 and returns "2b606"; the empty text gives "1505". A change
// in the units or the width would change the seeds built in avatar_url and with them the generated
// pictures.
std::string djb2_hex(std::string_view text) {
  std::uint32_t hash = 5381;
  const auto add = [&](std::uint32_t unit) { hash = hash * 33u + unit; };
  for (char32_t c : unicode::decode(text)) {
    if (c > 0xFFFF) {
      // Characters above U+FFFF are added as a surrogate pair: U+1F600 gives v = 0xF600 and adds
      // 0xD83D, then 0xDE00.
      const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
      add(0xD800 + (v >> 10));
      add(0xDC00 + (v & 0x3FF));
    } else {
      add(static_cast<std::uint32_t>(c));
    }
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Digits are put in front, lowest first, without leading zeros. The body runs at least once, so
  // a hash of 0 gives "0" and not an empty text.
  do {
    out.insert(out.begin(), kHex[hash & 0xF]);
    hash >>= 4;
  } while (hash != 0);
  return out;
}

// A full http or https address is returned as it is, and a path starting with "/" is joined to the
// platform address. Anything else, including no avatar, gets a generated picture that depends on
// the seed alone.
std::string avatar_url(const PaletteAgent& agent, std::string_view platform_url) {
  if (agent.avatar) {
    const std::string& avatar = *agent.avatar;
    if (avatar.starts_with("https://") || avatar.starts_with("http://")) return avatar;
    // Trailing slashes of the platform address go first, so that a base ending in "/" and "/a.png"
    // do not meet in "//". With an empty platform address the path comes back unchanged.
    if (avatar.starts_with("/")) {
      while (platform_url.ends_with('/')) platform_url.remove_suffix(1);
      return std::string(platform_url) + avatar;
    }
  }
  const std::string& seed = agent.slug ? *agent.slug : agent.name;
  return std::string(kAvatarService) + "/9.x/bottts-neutral/svg?seed=" + text::percent_encode(seed) + "-" +
         djb2_hex(seed);
}

// ---- the index --------------------------------------------------------------------------------------------------

bool refresh_index(framework::App& app) {
  // One refresh runs at a time. False means that this call stored nothing: the fetch failed, the
  // account changed, or a refresh for the same account was already running. It therefore does not
  // prove an error.
  Palette& palette = app.state<Palette>();
  std::uint64_t epoch = 0;
  {
    std::unique_lock lock(palette.refresh_mu);
    for (;;) {
      // Read again after each wait, because the account may have changed once more in the
      // meantime.
      epoch = palette.account_epoch.load();
      if (!palette.refreshing) break;
      // The running refresh answers for this account; one begun for the previous account stores nothing, so this
      // one waits for it to end and then runs.
      if (palette.refreshing_epoch == epoch) return false;
      // The wait releases refresh_mu, which the running refresh needs to clear its flag. The loop
      // then tests everything anew, which also covers spurious wake-ups.
      palette.refresh_done.wait(lock);
    }
    palette.refreshing = true;
    palette.refreshing_epoch = epoch;
  }
  // Fetched without the lock, so that other callers can look at the flag and leave instead of
  // waiting for the network.
  auto fetched = fetch_index(app);
  {
    std::lock_guard lock(palette.refresh_mu);
    palette.refreshing = false;
  }
  // Wakes every waiter: the first to take the lock starts its refresh, and the others for the same
  // account then return false.
  palette.refresh_done.notify_all();

  if (!fetched) {
    const std::string chain = fetched.error().text();
    log::warn(kTarget, "palette vantu data: " + chain);
    // The epoch from the start goes along, so the error is tied to the account it was fetched for.
    store_index_error(palette, chain, epoch);
    return false;
  }
  // Counted now, because the index is moved away in the next call.
  const std::size_t agents = fetched->agents.size(), conversations = fetched->conversations.size(),
                    spaces = fetched->spaces.size();
  if (!store_index_for(palette, std::move(*fetched), epoch, app.clock().mono())) {
    log::info(kTarget, "palette vantu data dropped: the account changed meanwhile");
    return false;
  }
  log::info(kTarget, "palette vantu data", {{"agents", agents}, {"conversations", conversations}, {"spaces", spaces}});
  return true;
}

// ---- remote search ----------------------------------------------------------------------------------------------

std::optional<std::string> remote_kind(std::string_view filter, std::string_view trimmed_query) {
  // Counts characters, not bytes: a single Korean syllable is three bytes in UTF-8 but one scalar,
  // and is too short to search for.
  if (filter == "all" || filter == "chat") {
    if (unicode::count_scalars(trimmed_query) >= 2) return "search";
    return std::nullopt;
  }
  // These filters work with an empty query too and then list what the service returns. An unknown
  // filter has no kind, which fetch_remote answers with an empty list.
  for (std::string_view kind : {"skill", "project", "artifact", "connector"})
    if (filter == kind) return std::string(kind);
  return std::nullopt;
}

std::string cache_key(std::string_view kind, std::string_view trimmed_query) {
  // "plan" gives "search:plan" for a search, but just "skill" for skills, so one cached skill list
  // serves each text typed.
  if (kind == "search" || kind == "artifact") return std::string(kind) + ":" + std::string(trimmed_query);
  return std::string(kind);
}

std::vector<RemoteRow> conversation_hit_rows(const json::Value& list, const std::vector<PaletteAgent>& agents) {
  std::vector<RemoteRow> out;
  for (const json::Value& e : elements(&list)) {
    auto agent_id = json_str(e, "agent_id");
    auto conversation_id = json_str(e, "conversation_id");
    if (!agent_id || !conversation_id) continue;
    // The snippet comes first, then the name of the agent if the index knows it; otherwise the row
    // has no subtitle.
    std::optional<std::string> subtitle = json_str(e, "snippet");
    if (!subtitle)
      if (const PaletteAgent* agent = find_agent(agents, *agent_id)) subtitle = agent->name;
    out.push_back({json_str(e, "title").value_or("\u2014"),
                   "/agents/" + *agent_id + "/conversations/" + *conversation_id, std::move(subtitle), "conversation"});
  }
  return out;
}

std::vector<RemoteRow> skill_rows(const json::Value& list) {
  std::vector<RemoteRow> out;
  for (const json::Value& e : elements(&list)) {
    // The id sits on the outer record and the names and category in the nested "skill" object, so
    // both are needed.
    const json::Value* skill = member(e, "skill");
    auto id = json_str(e, "skill_id");
    if (skill == nullptr || !id) continue;
    auto title = json_str(*skill, "display_name");
    if (!title) title = json_str(*skill, "name");
    if (!title) continue;
    out.push_back({std::move(*title), "/resources/skills/" + *id, json_str(*skill, "category"), "skill"});
  }
  return out;
}

std::vector<RemoteRow> project_rows(const json::Value& list, const PaletteAgent& agent) {
  std::vector<RemoteRow> out;
  for (const json::Value& e : elements(&list)) {
    auto name = json_str(e, "name");
    auto agent_id = json_str(e, "agent_id");
    if (!name || !agent_id) continue;
    // The row opens the agent's page, as the path carries no project id. The path uses the
    // record's agent_id, the subtitle the name of the agent that was asked.
    out.push_back({std::move(*name), "/agents/" + *agent_id, agent.name, "project"});
  }
  return out;
}

std::vector<RemoteRow> artifact_rows(const json::Value& list) {
  std::vector<RemoteRow> out;
  for (const json::Value& e : elements(&list)) {
    auto filename = json_str(e, "filename");
    auto id = json_str(e, "id");
    if (!filename || !id) continue;
    std::optional<std::string> day;
    // The first ten characters of an ISO 8601 timestamp are its YYYY-MM-DD part.
    if (auto updated = json_str(e, "updated_at")) day = std::string(unicode::first_scalars(*updated, 10));
    out.push_back({std::move(*filename), "/outputs/" + *id, std::move(day), "artifact"});
  }
  return out;
}

std::map<std::string, std::string> connection_type_names(const json::Value& list) {
  std::map<std::string, std::string> names;
  for (const json::Value& e : elements(&list)) {
    auto id = json_str(e, "id");
    auto name = json_str(e, "display_name");
    if (!name) name = json_str(e, "name");
    if (!id || !name) continue;
    // When an id appears twice, the later name replaces the earlier one.
    names[*id] = std::move(*name);
  }
  return names;
}

// The rows share one path, since it names the connectors page and not a single connector. An
// unknown type leaves the subtitle out but keeps the row.
std::vector<RemoteRow> connector_rows(const json::Value& list, const std::map<std::string, std::string>& type_names) {
  std::vector<RemoteRow> out;
  for (const json::Value& e : elements(&list)) {
    auto title = json_str(e, "display_name");
    if (!title) continue;
    std::optional<std::string> subtitle;
    if (auto type = json_str(e, "connection_type_id"))
      if (auto it = type_names.find(*type); it != type_names.end()) subtitle = it->second;
    out.push_back({std::move(*title), "/resources/connectors", std::move(subtitle), "connector"});
  }
  return out;
}

// Keeps what follows the last ": " of the chain: "GET /api/v1/me/skills: 503 Service Unavailable"
// becomes "503 Service Unavailable". The result is cut to 40 characters.
std::string short_failure_text(std::string_view chain) {
  const std::size_t at = chain.rfind(": ");
  if (at == std::string_view::npos) return "request failed";
  const std::string_view last = chain.substr(at + 2);
  // A tail with a "?" may be an address with its query string, so the general text is returned in
  // its place.
  if (last.find('?') != std::string_view::npos) return "request failed";
  return std::string(unicode::first_scalars(last, 40));
}

// Blocks on the network unless the cache has fresh rows. An empty list can mean no matches,
// nothing to ask for, or an answer overtaken by a newer query; just a failed fetch gives an error.
Result<std::vector<PaletteRow>> fetch_remote(framework::App& app, std::string_view query, std::string_view filter) {
  const std::string q(text::trim(query));
  const auto kind = remote_kind(filter, q);
  if (!kind) return std::vector<PaletteRow>{};
  Palette& palette = app.state<Palette>();
  // Both counters are read before any work, so a change at any later moment shows up in the
  // comparisons below.
  const std::uint64_t generation = palette.generation.load();
  const std::uint64_t epoch = palette.account_epoch.load();
  // Held in a local for the whole call, because fetch_rows reads the agents by reference during
  // its requests.
  const auto snapshot = index_snapshot(palette);
  const std::string key = cache_key(*kind, q);

  std::optional<std::vector<RemoteRow>> rows;
  {
    std::lock_guard lock(palette.remote_mu);
    if (auto it = palette.remote_cache.find(key); it != palette.remote_cache.end()) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(app.clock().mono() - it->second.stored);
      // Copied under the lock: another thread may clear or replace the entry once it is released.
      if (age <= kFreshFor) rows = it->second.rows;
    }
  }
  if (!rows) {
    auto fetched = fetch_rows(app, *kind, q, index_of(*snapshot));
    if (!fetched) {
      std::string status = short_failure_text(fetched.error().text());
      log::info(kTarget, "palette remote failed", {{"kind", *kind}, {"status", status}});
      // A failure is not cached, so the next call asks the service again.
      return Error(std::move(status));
    }
    rows = std::move(*fetched);
    std::lock_guard lock(palette.remote_mu);
    // Rows fetched for the previous account never reach the cache.
    if (palette.account_epoch.load() == epoch) {
      if (palette.remote_cache.size() >= kCacheLimit) palette.remote_cache.clear();
      // Stores a copy, as the rows are moved into the result further down. The cached rows are
      // unfiltered, and their age counts from the end of the fetch.
      palette.remote_cache[key] = {app.clock().mono(), *rows};
    }
  }

  // A newer query (or another account) took over meanwhile: its rows are not this answer's.
  if (palette.generation.load() != generation || palette.account_epoch.load() != epoch)
    return std::vector<PaletteRow>{};
  const std::string section =
      (filter == "all" || filter == "chat") ? std::string("search") : std::string(section_for_filter(filter));

  // Held to the end, because the loop below writes a target for each row it keeps.
  std::lock_guard lock(palette.targets_mu);
  if (section == "search" && !q.empty() && rows->size() >= 2) {
    const std::string needle = unicode::lower(q);
    // Hits with the query in their title move to the front, and both groups keep the service's
    // order. For "plan", the titles "Notes", "Plan A", "Misc", "Planning" become "Plan A",
    // "Planning", "Notes", "Misc".
    std::stable_partition(rows->begin(), rows->end(), [&](const RemoteRow& r) {
      return unicode::lower(r.title).find(needle) != std::string::npos;
    });
  }
  std::vector<PaletteRow> out;
  for (RemoteRow& r : *rows) {
    if (out.size() >= kMaxRemoteRows) break;
    if (filtered_locally(r.kind) && !q.empty()) {
      // The views point into r, so the match has to come before its title and subtitle are moved
      // out.
      const std::array<std::string_view, 2> candidates = {r.title, r.subtitle ? std::string_view(*r.subtitle) : ""};
      if (!best_match(q, candidates).matched) continue;
    }
    PaletteRow row;
    // Numbered by the rows kept, so the ids run x0, x1, x2 without gaps. Each answer starts again
    // at x0 and overwrites the targets of the ids it reuses.
    row.id = "x" + std::to_string(out.size());
    row.kind = r.kind;
    row.section = section;
    row.title = std::move(r.title);
    row.subtitle = std::move(r.subtitle);
    row.alt = true;
    row.target = target::Console{r.path};
    palette.targets[row.id] = row.target;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vantu::palette::vantu

namespace vantu::palette {

// The platform address can be empty here because fetch_index has already resolved the avatars of
// indexed agents.
std::optional<std::string> agent_avatar(const PaletteAgent& agent) { return vantu::avatar_url(agent, ""); }

// Agents with conversations come first, in the order of those conversations, then the rest in
// index order. With agents A, B, C and conversations of C, A, C the result is C, A, B.
json::Value agents_json(const PaletteIndex& index) {
  std::vector<const PaletteAgent*> listed;
  const auto add = [&](const PaletteAgent* agent) {
    // Compares addresses, which works because the pointers all lead into index.agents.
    if (agent != nullptr && std::find(listed.begin(), listed.end(), agent) == listed.end()) listed.push_back(agent);
  };
  for (const auto& conversation : index.conversations) {
    const auto it = std::find_if(index.agents.begin(), index.agents.end(),
                                 [&](const PaletteAgent& a) { return a.id == conversation.agent_id; });
    // A conversation whose agent is not in the index adds nothing.
    if (it != index.agents.end()) add(&*it);
  }
  for (const auto& agent : index.agents) add(&agent);
  json::Value out = json::Value::array();
  for (const PaletteAgent* agent : listed) {
    json::Value o = json::Value::object();
    o["id"] = agent->id;
    o["name"] = agent->name;
    if (agent->slug) o["slug"] = *agent->slug;
    o["avatar"] = vantu::avatar_url(*agent, "");
    out.push_back(std::move(o));
  }
  return out;
}

void clear_service_caches(Palette& palette) {
  // First the epoch, so that work still fetching for the previous account finds it moved and stores nothing.
  palette.account_epoch.fetch_add(1);
  store_index(palette, PaletteIndex{});
  {
    std::lock_guard lock(palette.loaded_mu);
    palette.index_loaded_at.reset();
  }
  {
    std::lock_guard lock(palette.remote_mu);
    // fetch_remote compares the epoch while holding this same mutex. It either stored before this
    // point, and its rows are cleared here, or it sees the moved epoch and does not store.
    palette.remote_cache.clear();
  }
  std::lock_guard lock(palette.prefs_mu);
  palette.prefs_cache.reset();
}

// When the refresh stored nothing, the search items stay as they are and the palette is not told.
// The event carries no data, just the news that the index changed.
void refresh_and_reindex(framework::App& app) {
  if (!vantu::refresh_index(app)) return;
  spotlight::reindex(app);
  app.emit_to("palette", "palette://data", json::Value(nullptr));
}

}  // namespace vantu::palette

namespace vantu::bridge {

// Unlike refresh_and_reindex, this rebuilds the search items whatever the refresh returned, from
// the index then in place, and sends no event to the palette.
void refresh_palette_task(framework::App& app) {
  (void)palette::vantu::refresh_index(app);
  spotlight::reindex(app);
}

}  // namespace vantu::bridge
