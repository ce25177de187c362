/*
 * Turns a JSON configuration into a Config, or returns the first error it meets. parse_config
 * takes the known keys one after another and reads most typed values through member, whose
 * optional inside a Result keeps an absent key apart from a wrong type. DEVSVC_TRY leaves
 * parse_config on an error and otherwise puts that optional into a local variable. Nothing here
 * touches the running service: an absent key leaves its field empty, which DevService::Impl::apply
 * takes as no change.
 */
#include "tools/devservice/config.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace vantu::devservice {

using Json = nlohmann::json;

namespace {

// A member of an object when it has the wanted type; its absence is fine, a wrong type is an error.
template <class T>
Result<std::optional<T>> member(const Json& obj, const char* key, Json::value_t type, std::string_view what) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::optional<T>();
  // The parser stores a non-negative integer as number_unsigned, so comparing type() with
  // number_integer would refuse 200; is_number_integer accepts both kinds and still refuses 200.0.
  const bool ok = type == Json::value_t::number_integer ? it->is_number_integer() : it->type() == type;
  if (!ok) return Error(std::string(what) + "." + key + " has the wrong type");
  return std::optional<T>(it->get<T>());
}

// Makes a misspelt key an error rather than a setting that is silently ignored. The message names
// the place, as in "unknown key deny.eror".
Status only_keys(const Json& obj, std::initializer_list<std::string_view> keys, std::string_view what) {
  for (const auto& [k, v] : obj.items())
    if (std::find(keys.begin(), keys.end(), k) == keys.end())
      return Error("unknown key " + std::string(what) + "." + k);
  return {};
}

}  // namespace

// NOLINTBEGIN(bugprone-macro-parentheses): `var` names a declaration
#define DEVSVC_TRY(var, expr)           \
  auto var##_r = (expr);                \
  if (!var##_r) return var##_r.error(); \
  auto var = std::move(*var##_r)
// NOLINTEND(bugprone-macro-parentheses)

Result<Config> parse_config(const Json& body) {
  using V = Json::value_t;
  if (!body.is_object()) return Error("the configuration is not a JSON object");
  if (auto st =
          only_keys(body, {"answers", "user", "deny", "rotation", "tokenLifetime", "publish", "listeners"}, "config");
      !st)
    return st.error();
  Config c;
  if (auto it = body.find("answers"); it != body.end()) {
    if (!it->is_array()) return Error("config.answers is not an array");
    for (const auto& a : *it) {
      if (!a.is_object()) return Error("config.answers holds something other than an object");
      if (auto st = only_keys(a, {"path", "status", "body", "delayMs", "times"}, "answers[]"); !st) return st.error();
      DEVSVC_TRY(path, member<std::string>(a, "path", V::string, "answers[]"));
      // The path is the one required member of an answer; the others may be absent.
      if (!path || !path->starts_with("/")) return Error("answers[].path must be a path");
      DEVSVC_TRY(status, member<int>(a, "status", V::number_integer, "answers[]"));
      DEVSVC_TRY(delay, member<std::int64_t>(a, "delayMs", V::number_integer, "answers[]"));
      DEVSVC_TRY(times, member<int>(a, "times", V::number_integer, "answers[]"));
      ScriptedAnswer s;
      // Without a status the field stays empty, and DevService::Impl::handle then only waits out
      // the delay before giving the ordinary answer.
      if (status && (*status < 100 || *status > 599)) return Error("answers[].status is not an HTTP status");
      s.status = status;
      // A string is sent as its own text, without JSON quotes; any other value is sent as its JSON
      // text, so an object can be written directly.
      if (auto b = a.find("body"); b != a.end()) s.body = b->is_string() ? b->get<std::string>() : b->dump();
      if (delay && *delay < 0) return Error("answers[].delayMs is negative");
      s.delay = std::chrono::milliseconds(delay.value_or(0));
      if (times && *times < 1) return Error("answers[].times must be at least 1");
      s.times = times.value_or(1);
      // Order and duplicates are kept: two entries for one path are answered one after the other.
      c.answers.emplace_back(*path, std::move(s));
    }
  }
  DEVSVC_TRY(user, member<std::string>(body, "user", V::string, "config"));
  c.user = user;
  if (auto it = body.find("deny"); it != body.end()) {
    if (!it->is_object()) return Error("config.deny is not an object");
    if (auto st = only_keys(*it, {"error", "error_description", "state"}, "deny"); !st) return st.error();
    DEVSVC_TRY(error, member<std::string>(*it, "error", V::string, "deny"));
    DEVSVC_TRY(description, member<std::string>(*it, "error_description", V::string, "deny"));
    DEVSVC_TRY(state, member<std::string>(*it, "state", V::string, "deny"));
    Denial d;
    // Without an error member, the value Denial starts with stays.
    if (error) d.error = *error;
    d.description = description;
    d.state = state;
    c.deny = d;
  }
  DEVSVC_TRY(rotation, member<bool>(body, "rotation", V::boolean, "config"));
  c.rotation = rotation;
  DEVSVC_TRY(lifetime, member<std::int64_t>(body, "tokenLifetime", V::number_integer, "config"));
  if (lifetime) {
    // Zero is allowed; only a negative lifetime is refused.
    if (*lifetime < 0) return Error("config.tokenLifetime is negative");
    c.lifetime = std::chrono::seconds(*lifetime);
  }
  if (auto it = body.find("publish"); it != body.end()) {
    if (!it->is_object()) return Error("config.publish is not an object");
    if (auto st = only_keys(*it, {"version", "minHostVersion", "notes", "wrongSha256"}, "publish"); !st)
      return st.error();
    DEVSVC_TRY(version, member<std::string>(*it, "version", V::string, "publish"));
    if (!version || version->empty()) return Error("publish.version is required");
    Release r;
    r.version = *version;
    // Three cases, which member could not tell apart because it refuses null: an absent key keeps
    // the value Release starts with, null clears it and a string replaces it.
    if (auto m = it->find("minHostVersion"); m != it->end()) {
      if (m->is_null()) r.min_host_version.reset();
      else if (m->is_string()) r.min_host_version = m->get<std::string>();
      else return Error("publish.minHostVersion has the wrong type");
    }
    DEVSVC_TRY(notes, member<std::string>(*it, "notes", V::string, "publish"));
    r.notes = notes;
    DEVSVC_TRY(wrong, member<bool>(*it, "wrongSha256", V::boolean, "publish"));
    r.wrong_sha256 = wrong.value_or(false);
    c.publish = std::move(r);
  }
  if (auto it = body.find("listeners"); it != body.end()) {
    if (!it->is_object()) return Error("config.listeners is not an object");
    // A Json object iterates in key order, so identity comes before service however the request
    // wrote them.
    for (const auto& [name, v] : it->items()) {
      Listener l;
      if (name == "service") l = Listener::Service;
      else if (name == "identity") l = Listener::Identity;
      else return Error("unknown listener " + name);
      // Compares the JSON value itself, so a value that is not a string, such as true, equals
      // neither word and is refused here too.
      if (v != "up" && v != "down") return Error("listeners." + name + " must be \"up\" or \"down\"");
      c.listeners.emplace_back(l, v == "up");
    }
  }
  return c;
}

#undef DEVSVC_TRY

}  // namespace vantu::devservice
