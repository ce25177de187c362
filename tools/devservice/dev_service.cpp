#include "tools/devservice/dev_service.hpp"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include "tools/devservice/bundle.hpp"
#include "tools/devservice/codec.hpp"
#include "tools/devservice/embedded.hpp"

namespace vantu::devservice {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::chrono::seconds kCodeLifetime{60};
constexpr std::chrono::seconds kDefaultTokenLifetime{900};
constexpr std::string_view kAuthorizePath = "/realms/vantu/protocol/openid-connect/auth";
constexpr std::string_view kBundleDir = "/desktop/console/";
constexpr std::string_view kDevPrefix = "/__dev/";

const char* listener_name(Listener l) { return l == Listener::Service ? "service" : "identity"; }

// Secrets are kept only as digests, so that no table (or the state file) holds a usable value.
std::string digest(std::string_view secret) { return hex(sha256(secret)); }

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string raw_query(const httplib::Request& req) {
  auto q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

std::vector<std::string> query_keys(const httplib::Request& req) {
  std::vector<std::string> keys;
  std::istringstream in(raw_query(req));
  for (std::string pair; std::getline(in, pair, '&');) {
    if (pair.empty()) continue;
    keys.push_back(httplib::detail::decode_url(pair.substr(0, pair.find('=')), true));
  }
  return keys;
}

// The value of one cookie from the request's Cookie headers.
std::optional<std::string> cookie_value(const httplib::Request& req, std::string_view name) {
  const auto n = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < n; ++i) {
    std::istringstream in(req.get_header_value("Cookie", i));
    for (std::string part; std::getline(in, part, ';');) {
      auto b = part.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      part.erase(0, b);
      auto eq = part.find('=');
      if (eq != std::string::npos && std::string_view(part).substr(0, eq) == name) return part.substr(eq + 1);
    }
  }
  return std::nullopt;
}

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view message) {
  send_json(res, status, Json{{"error", {{"message", message}}}});
}

// The 400 page of a refused authorization request. It names the fault, never a value the request carried.
void send_bad_authorization(httplib::Response& res, std::string_view fault) {
  res.status = 400;
  res.set_content("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bad sign-in request</title>"
                  "</head><body><h1>Bad sign-in request</h1><p>" +
                      html_escape(fault) + "</p></body></html>\n",
                  "text/html; charset=utf-8");
}

// Only "SO_REUSEADDR": the library's default also sets SO_REUSEPORT, which would let a second service share a port.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

Result<Json> load_users() {
  for (const auto& f : embedded_files()) {
    if (f.name != "data/users.json") continue;
    auto users = Json::parse(f.bytes, nullptr, false);
    if (users.is_discarded() || !users.is_object()) return Error("the built-in test users do not parse");
    return users;
  }
  return Error("the built-in test users are missing");
}

// One HTTP listener on 127.0.0.1 that can be taken down and brought up again on the same port.
class HttpListener {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit HttpListener(Handler handler) : handler_(std::move(handler)) {}
  ~HttpListener() { stop(); }

  Status start(std::uint16_t port) {
    if (server_) return {};
    auto server = std::make_unique<httplib::Server>();
    server->set_socket_options(reuse_address_only);
    // One request per connection: a listener taken down answers nothing more, and stopping never waits on an
    // idle kept-alive connection.
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(1);
    const std::string any = ".*";
    server->Get(any, handler_).Post(any, handler_).Put(any, handler_).Delete(any, handler_).Patch(any, handler_);
    int bound = port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return Error("cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = static_cast<std::uint16_t>(bound);
    auto* s = server.get();
    thread_ = std::thread([s] { s->listen_after_bind(); });
    server_ = std::move(server);
    // stop() does nothing to a server that has not started running yet, so wait for it.
    for (int i = 0; i < 5000 && !s->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (s->is_running()) return {};
    stop();
    return Error("the listener on 127.0.0.1:" + std::to_string(port_) + " did not start");
  }

  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  bool up() const { return server_ != nullptr; }
  std::uint16_t port() const { return port_; }

 private:
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

struct Code {
  std::string challenge;
  std::string redirect_uri;
  std::string user;
  Steady::time_point issued;
  bool used = false;
};

struct AccessToken {
  std::string user;
  Steady::time_point expires;
};

struct Config {
  std::vector<std::pair<std::string, ScriptedAnswer>> answers;
  std::optional<std::string> user;
  std::optional<Denial> deny;
  std::optional<bool> rotation;
  std::optional<std::chrono::seconds> lifetime;
  std::optional<Release> publish;
  std::vector<std::pair<Listener, bool>> listeners;
};

// A member of an object when it has the wanted type; its absence is fine, a wrong type is an error.
template <class T>
Result<std::optional<T>> member(const Json& obj, const char* key, Json::value_t type, std::string_view what) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::optional<T>();
  const bool ok = type == Json::value_t::number_integer ? it->is_number_integer() : it->type() == type;
  if (!ok) return Error(std::string(what) + "." + key + " has the wrong type");
  return std::optional<T>(it->get<T>());
}

Status only_keys(const Json& obj, std::initializer_list<std::string_view> keys, std::string_view what) {
  for (const auto& [k, v] : obj.items())
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) return Error("unknown key " + std::string(what) + "." + k);
  return {};
}

#define DEVSVC_TRY(var, expr)            \
  auto var##_r = (expr);                 \
  if (!var##_r) return var##_r.error(); \
  auto var = std::move(*var##_r)

Result<Config> parse_config(const Json& body) {
  using V = Json::value_t;
  if (!body.is_object()) return Error("the configuration is not a JSON object");
  if (auto st = only_keys(body, {"answers", "user", "deny", "rotation", "tokenLifetime", "publish", "listeners"}, "config");
      !st)
    return st.error();
  Config c;
  if (auto it = body.find("answers"); it != body.end()) {
    if (!it->is_array()) return Error("config.answers is not an array");
    for (const auto& a : *it) {
      if (!a.is_object()) return Error("config.answers holds something other than an object");
      if (auto st = only_keys(a, {"path", "status", "body", "delayMs", "times"}, "answers[]"); !st) return st.error();
      DEVSVC_TRY(path, member<std::string>(a, "path", V::string, "answers[]"));
      if (!path || !path->starts_with("/")) return Error("answers[].path must be a path");
      DEVSVC_TRY(status, member<int>(a, "status", V::number_integer, "answers[]"));
      DEVSVC_TRY(delay, member<std::int64_t>(a, "delayMs", V::number_integer, "answers[]"));
      DEVSVC_TRY(times, member<int>(a, "times", V::number_integer, "answers[]"));
      ScriptedAnswer s;
      if (status && (*status < 100 || *status > 599)) return Error("answers[].status is not an HTTP status");
      s.status = status;
      if (auto b = a.find("body"); b != a.end()) s.body = b->is_string() ? b->get<std::string>() : b->dump();
      if (delay && *delay < 0) return Error("answers[].delayMs is negative");
      s.delay = std::chrono::milliseconds(delay.value_or(0));
      if (times && *times < 1) return Error("answers[].times must be at least 1");
      s.times = times.value_or(1);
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
    if (error) d.error = *error;
    d.description = description;
    d.state = state;
    c.deny = d;
  }
  DEVSVC_TRY(rotation, member<bool>(body, "rotation", V::boolean, "config"));
  c.rotation = rotation;
  DEVSVC_TRY(lifetime, member<std::int64_t>(body, "tokenLifetime", V::number_integer, "config"));
  if (lifetime) {
    if (*lifetime < 0) return Error("config.tokenLifetime is negative");
    c.lifetime = std::chrono::seconds(*lifetime);
  }
  if (auto it = body.find("publish"); it != body.end()) {
    if (!it->is_object()) return Error("config.publish is not an object");
    if (auto st = only_keys(*it, {"version", "minHostVersion", "notes", "wrongSha256"}, "publish"); !st) return st.error();
    DEVSVC_TRY(version, member<std::string>(*it, "version", V::string, "publish"));
    if (!version || version->empty()) return Error("publish.version is required");
    Release r;
    r.version = *version;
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
    for (const auto& [name, v] : it->items()) {
      Listener l;
      if (name == "service") l = Listener::Service;
      else if (name == "identity") l = Listener::Identity;
      else return Error("unknown listener " + name);
      if (v != "up" && v != "down") return Error("listeners." + name + " must be \"up\" or \"down\"");
      c.listeners.emplace_back(l, v == "up");
    }
  }
  return c;
}

#undef DEVSVC_TRY

}  // namespace

nlohmann::json to_json(const RequestRecord& r) {
  return Json{{"listener", r.listener},   {"method", r.method}, {"path", r.path},
              {"query", r.query_keys},     {"cookie", r.cookie}, {"authorization", r.authorization},
              {"status", r.status}};
}

struct DevService::Impl {
  Options options;
  Json users;
  const std::string jwt_key = random_bytes(32);

  mutable std::mutex mu;
  std::condition_variable wake;  // delays end early when the service stops
  bool stopping = false;
  std::chrono::seconds offset{0};
  std::map<std::string, Code> codes;               // by digest of the code
  std::map<std::string, std::string> refresh;      // digest of the refresh token → user
  std::map<std::string, AccessToken> access;       // by digest of the token
  std::map<std::string, std::deque<ScriptedAnswer>> scripted;
  std::string user{kDefaultUser};
  std::optional<Denial> denial;
  bool rotation = true;
  std::chrono::seconds lifetime = kDefaultTokenLifetime;
  OrderedJson manifest;
  std::map<std::string, std::string> bundles;      // file name under /desktop/console/ → bytes
  std::vector<RequestRecord> records;

  std::mutex listeners_mu;
  std::unique_ptr<HttpListener> service;
  std::unique_ptr<HttpListener> identity;

  // A listener change asked for over that same listener runs here: a handler cannot stop its own server (the
  // server finishes the answer in flight before it stops).
  std::mutex control_mu;
  std::condition_variable control_cv;
  std::deque<std::pair<Listener, bool>> control_ops;
  bool control_stop = false;
  std::thread control;

  Steady::time_point now() const { return Steady::now() + offset; }  // under mu

  ~Impl() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    wake.notify_all();
    {
      std::lock_guard lock(control_mu);
      control_stop = true;
    }
    control_cv.notify_all();
    if (control.joinable()) control.join();
    std::lock_guard lock(listeners_mu);
    if (service) service->stop();
    if (identity) identity->stop();
  }

  void run_control() {
    for (;;) {
      std::pair<Listener, bool> op;
      {
        std::unique_lock lock(control_mu);
        control_cv.wait(lock, [&] { return control_stop || !control_ops.empty(); });
        if (control_stop) return;
        op = control_ops.front();
        control_ops.pop_front();
      }
      if (auto st = set_listener(op.first, op.second); !st)
        std::fprintf(stderr, "vantu-devservice: %s\n", st.error().text().c_str());
    }
  }

  Status set_listener(Listener which, bool up) {
    std::lock_guard lock(listeners_mu);
    auto& l = which == Listener::Service ? service : identity;
    if (!up) {
      l->stop();
      return {};
    }
    return l->start(l->port());
  }

  // --- state file -------------------------------------------------------------------------------------------

  Status load_state() {
    if (!options.state_file) return {};
    std::error_code ec;
    if (!std::filesystem::exists(*options.state_file, ec)) return {};
    std::ifstream in(*options.state_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = Json::parse(text.str(), nullptr, false);
    const auto* tokens = doc.is_object() ? &doc["refreshTokens"] : nullptr;
    if (!in || !tokens || !tokens->is_object())
      return Error("the state file " + options.state_file->string() + " cannot be read");
    for (const auto& [key, who] : tokens->items())
      if (who.is_string() && users.contains(who.get<std::string>())) refresh[key] = who.get<std::string>();
    return {};
  }

  // Written whole to a sibling file, then renamed over the old one. Under mu.
  void save_state() {
    if (!options.state_file) return;
    const auto& target = *options.state_file;
    auto tmp = target;
    tmp += ".tmp";
    Json doc{{"refreshTokens", Json(refresh)}};
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << doc.dump(2);
      out.close();
      if (!out) {
        std::fprintf(stderr, "vantu-devservice: cannot write %s\n", tmp.c_str());
        return;
      }
    }
    ::chmod(tmp.c_str(), 0600);
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) std::fprintf(stderr, "vantu-devservice: cannot replace %s: %s\n", target.c_str(), ec.message().c_str());
  }

  // --- tokens ---------------------------------------------------------------------------------------------------

  // A JWT-shaped access token for the user, remembered until it expires. Under mu.
  std::string issue_access(const std::string& who) {
    const auto wall = std::chrono::system_clock::now() + offset;
    const auto iat = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
    Json claims = users.at(who).at("claims");
    claims["iat"] = iat;
    claims["exp"] = iat + lifetime.count();
    claims["jti"] = random_token(12);
    const std::string head = base64url(Json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." + base64url(claims.dump());
    std::string token = head + "." + base64url(hmac_sha256(jwt_key, head));
    access[digest(token)] = AccessToken{who, now() + lifetime};
    return token;
  }

  std::string issue_refresh(const std::string& who) {
    std::string token = random_token();
    refresh[digest(token)] = who;
    return token;
  }

  static std::string refresh_cookie(const std::string& token) {
    return std::string(kRefreshCookie) + "=" + token + "; Path=/api/v1/auth; HttpOnly; SameSite=Strict";
  }

  Json token_answer(const std::string& token) const {
    return Json{{"data", {{"access_token", token}, {"expires_in", lifetime.count()}}}};
  }

  // The user of a live bearer token, or none.
  std::optional<std::string> bearer_user(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!std::string_view(header).starts_with(kBearer)) return std::nullopt;
    std::lock_guard lock(mu);
    auto it = access.find(digest(std::string_view(header).substr(kBearer.size())));
    if (it == access.end()) return std::nullopt;
    if (it->second.expires <= now()) {
      access.erase(it);
      return std::nullopt;
    }
    return it->second.user;
  }

  // --- publishing -----------------------------------------------------------------------------------------------

  Result<std::pair<std::string, std::string>> pack(const Release& r) {
    auto bytes = pack_console(r.version);
    if (!bytes) return bytes.error().context("cannot pack the test console " + r.version);
    return std::make_pair("bundle-" + r.version + ".tar.gz", std::move(*bytes));
  }

  void apply_release(const Release& r, std::pair<std::string, std::string> packed) {  // under mu
    std::string sha = hex(sha256(packed.second));
    if (r.wrong_sha256) sha = hex(sha256("not the bundle: " + packed.second));
    OrderedJson m;
    m["version"] = r.version;
    m["url"] = "bundle-" + percent_encode(r.version) + ".tar.gz";
    m["sha256"] = sha;
    m["minHostVersion"] = r.min_host_version ? OrderedJson(*r.min_host_version) : OrderedJson(nullptr);
    m["notes"] = r.notes.value_or("test console " + r.version);
    manifest = std::move(m);
    bundles[packed.first] = std::move(packed.second);
  }

  // --- scripting ------------------------------------------------------------------------------------------------

  // Applies a checked configuration; listener changes for `via` (the listener that carried the request, if any)
  // are left to the control thread.
  Status apply(const Config& c, std::optional<Listener> via = std::nullopt) {
    if (c.user && !users.contains(*c.user)) return Error("unknown test user " + *c.user);
    std::optional<std::pair<std::string, std::string>> packed;
    if (c.publish) {
      auto p = pack(*c.publish);
      if (!p) return p.error();
      packed = std::move(*p);
    }
    {
      std::lock_guard lock(mu);
      for (const auto& [path, answer] : c.answers) scripted[path].push_back(answer);
      if (c.user) user = *c.user;
      if (c.deny) denial = c.deny;
      if (c.rotation) rotation = *c.rotation;
      if (c.lifetime) lifetime = *c.lifetime;
      if (c.publish) apply_release(*c.publish, std::move(*packed));
    }
    for (const auto& [which, up] : c.listeners) {
      if (which == via) {
        {
          std::lock_guard lock(control_mu);
          control_ops.emplace_back(which, up);
        }
        control_cv.notify_all();
      } else if (auto st = set_listener(which, up); !st) {
        return st;
      }
    }
    return {};
  }

  // The next scripted answer of the path, consumed by one. Under mu.
  std::optional<ScriptedAnswer> take_scripted(const std::string& path) {
    auto it = scripted.find(path);
    if (it == scripted.end() || it->second.empty()) return std::nullopt;
    ScriptedAnswer a = it->second.front();
    if (--it->second.front().times <= 0) it->second.pop_front();
    if (it->second.empty()) scripted.erase(it);
    return a;
  }

  // --- requests -------------------------------------------------------------------------------------------------

  // Recorded before the answer leaves, so that a client that has its answer finds its request listed.
  void record(Listener l, const httplib::Request& req, const httplib::Response& res) {
    if (std::string_view(req.path).starts_with(kDevPrefix)) return;
    RequestRecord r{listener_name(l),           req.method, req.path, query_keys(req), req.has_header("Cookie"),
                    req.has_header("Authorization"), res.status == -1 ? 200 : res.status};
    {
      std::lock_guard lock(mu);
      records.push_back(r);
    }
    if (options.on_request) options.on_request(r);
  }

  void handle(Listener l, const httplib::Request& req, httplib::Response& res) {
    if (std::string_view(req.path).starts_with(kDevPrefix)) return handle_dev(l, req, res);
    if (req.path == "/") {
      res.set_content(std::string(listener_name(l)) + " ok\n", "text/plain");
      return;
    }
    std::optional<ScriptedAnswer> s;
    {
      std::unique_lock lock(mu);
      s = take_scripted(req.path);
      if (s && s->delay.count() > 0) wake.wait_for(lock, s->delay, [&] { return stopping; });
    }
    if (s && s->status) {
      res.status = *s->status;
      const bool is_json = Json::accept(s->body);
      res.set_content(s->body, is_json ? "application/json" : "text/plain; charset=utf-8");
      return;
    }
    if (l == Listener::Identity) return handle_identity(req, res);
    handle_service(req, res);
  }

  void handle_dev(Listener l, const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/__dev/requests" && req.method == "GET") {
      Json list = Json::array();
      for (const auto& r : requests()) list.push_back(to_json(r));
      return send_json(res, 200, list);
    }
    if (req.path == "/__dev/config" && req.method == "POST") {
      auto body = Json::parse(req.body, nullptr, false);
      auto config = parse_config(body);
      if (!config) return send_error(res, 400, config.error().text());
      if (auto st = apply(*config, l); !st) return send_error(res, 400, st.error().text());
      res.status = 204;
      return;
    }
    send_error(res, 404, "not found");
  }

  std::vector<RequestRecord> requests() const {
    std::lock_guard lock(mu);
    return records;
  }

  // --- identity -------------------------------------------------------------------------------------------------

  // The fault of an authorization request, or none when it is good.
  static std::optional<std::string> authorization_fault(const httplib::Request& req) {
    for (const char* key : {"client_id", "response_type", "scope", "redirect_uri", "code_challenge",
                            "code_challenge_method", "state"}) {
      const auto n = req.get_param_value_count(key);
      if (n == 0) return std::string(key) + " is missing";
      if (n > 1) return std::string(key) + " is given more than once";
    }
    if (req.get_param_value("client_id") != kClientId) return "client_id is not " + std::string(kClientId);
    if (req.get_param_value("response_type") != "code") return "response_type is not code";
    std::istringstream scopes(req.get_param_value("scope"));
    bool openid = false;
    for (std::string s; scopes >> s;) openid = openid || s == "openid";
    if (!openid) return "scope does not include openid";
    if (req.get_param_value("code_challenge_method") != "S256") return "code_challenge_method is not S256";
    static const std::regex kChallenge("^[A-Za-z0-9_-]{43}$");
    if (!std::regex_match(req.get_param_value("code_challenge"), kChallenge))
      return "code_challenge is not 43 base64url characters";
    if (req.get_param_value("state").empty()) return "state is empty";
    const std::string redirect = req.get_param_value("redirect_uri");
    static const std::regex kLoopback("^http://localhost:([1-9][0-9]{0,4})/auth/callback$");
    std::smatch m;
    const bool loopback = std::regex_match(redirect, m, kLoopback) && std::stoul(m[1].str()) <= 65535;
    if (!loopback && redirect != "vantu://auth/callback")
      return "redirect_uri is neither http://localhost:{port}/auth/callback nor vantu://auth/callback";
    return std::nullopt;
  }

  void handle_identity(const httplib::Request& req, httplib::Response& res) {
    if (req.path != kAuthorizePath) return send_error(res, 404, "not found");
    if (req.method != "GET") return send_error(res, 405, "method not allowed");
    if (auto fault = authorization_fault(req)) return send_bad_authorization(res, *fault);
    const std::string redirect = req.get_param_value("redirect_uri");
    const std::string state = req.get_param_value("state");
    std::string location;
    {
      std::lock_guard lock(mu);
      if (denial) {
        location = redirect + "?error=" + percent_encode(denial->error);
        if (denial->description) location += "&error_description=" + percent_encode(*denial->description);
        location += "&state=" + percent_encode(denial->state.value_or(state));
        denial.reset();
      } else {
        const std::string code = random_token();
        codes[digest(code)] = Code{req.get_param_value("code_challenge"), redirect, user, now(), false};
        location = redirect + "?code=" + code + "&state=" + percent_encode(state);
      }
    }
    res.status = 302;
    res.set_header("Location", location);
    res.set_content("<!doctype html><title>vantu</title><p>Signed in; returning to the application.</p>\n",
                    "text/html; charset=utf-8");
  }

  // --- service: tokens ------------------------------------------------------------------------------------------

  void exchange(const httplib::Request& req, httplib::Response& res) {
    auto body = Json::parse(req.body, nullptr, false);
    auto text = [&](const char* key) -> std::optional<std::string> {
      if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
      return body[key].get<std::string>();
    };
    const auto code = text("code"), verifier = text("code_verifier"), redirect = text("redirect_uri");
    auto refuse = [&] { send_error(res, 400, "invalid_grant"); };
    if (!code || !verifier || !redirect) return refuse();
    std::lock_guard lock(mu);
    auto it = codes.find(digest(*code));
    if (it == codes.end()) return refuse();
    Code& c = it->second;
    // Any attempt uses the code up: a wrong verifier cannot be retried against it.
    const bool fresh = !c.used && now() - c.issued < kCodeLifetime;
    c.used = true;
    const bool shaped = verifier->size() >= 43 && verifier->size() <= 128 &&
                        std::all_of(verifier->begin(), verifier->end(), unreserved);
    if (!fresh || !shaped || *redirect != c.redirect_uri || base64url(sha256(*verifier)) != c.challenge)
      return refuse();
    const std::string token = issue_access(c.user);
    const std::string rt = issue_refresh(c.user);
    save_state();
    res.set_header("Set-Cookie", refresh_cookie(rt));
    send_json(res, 200, token_answer(token));
  }

  void refresh_session(const httplib::Request& req, httplib::Response& res) {
    const auto old = cookie_value(req, kRefreshCookie);
    std::lock_guard lock(mu);
    auto it = old ? refresh.find(digest(*old)) : refresh.end();
    if (it == refresh.end()) return send_error(res, 401, "expired");
    const std::string who = it->second;
    if (rotation) {
      refresh.erase(it);
      res.set_header("Set-Cookie", refresh_cookie(issue_refresh(who)));
      save_state();
    }
    send_json(res, 200, token_answer(issue_access(who)));
  }

  void logout(const httplib::Request& req, httplib::Response& res) {
    if (const auto old = cookie_value(req, kRefreshCookie)) {
      std::lock_guard lock(mu);
      if (refresh.erase(digest(*old)) > 0) save_state();
    }
    res.status = 204;
  }

  // --- service: the palette's requests --------------------------------------------------------------------------

  using DataAnswer = std::function<void(const Json& data, httplib::Response&)>;

  // The answer of a bearer request on exactly the paths and queries the application sends; none for any other.
  static std::optional<DataAnswer> data_route(const httplib::Request& req) {
    const std::string q = raw_query(req);
    const std::string& p = req.path;
    auto get = [&](std::string_view path, std::string_view query) {
      return req.method == "GET" && p == path && q == query;
    };
    auto list = [](const char* key, const char* under, bool nested) -> DataAnswer {
      return [=](const Json& d, httplib::Response& res) {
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
          if (lower_ascii(title + "\n" + snippet).find(needle) == std::string::npos) continue;
          items.push_back(
              {{"conversation_id", c["id"]}, {"agent_id", c["agent_id"]}, {"title", title}, {"snippet", snippet}});
        }
        send_json(res, 200, Json{{"data", {{"items", items}}}});
      };
    }
    static const std::regex kProjects("^/api/v1/agents/([^/]+)/projects$");
    std::smatch m;
    if (req.method == "GET" && std::regex_match(p, m, kProjects) && q == "limit=200") {
      const std::string agent = m[1].str();
      return [agent](const Json& d, httplib::Response& res) {
        const auto agents = d.value("agents", Json::array());
        const bool known = std::any_of(agents.begin(), agents.end(), [&](const Json& a) { return a.value("id", "") == agent; });
        if (!known) return send_error(res, 404, "no such agent");
        send_json(res, 200, Json{{"projects", d.value("projects", Json::object()).value(agent, Json::array())}});
      };
    }
    if (req.method == "POST" && p == "/api/v1/ai/agent-route" && q.empty()) {
      const auto body = Json::parse(req.body, nullptr, false);
      const bool good = body.is_object() && body.contains("content") && body["content"].is_string();
      return [good](const Json& d, httplib::Response& res) {
        if (!good) return send_error(res, 400, "content is required");
        send_json(res, 200, Json{{"data", d.value("route", Json::object())}});
      };
    }
    return std::nullopt;
  }

  void handle_service(const httplib::Request& req, httplib::Response& res) {
    const std::string& p = req.path;
    if (p == "/api/v1/auth/exchange" || p == "/api/v1/auth/refresh" || p == "/api/v1/auth/logout") {
      if (req.method != "POST") return send_error(res, 405, "method not allowed");
      if (p.ends_with("exchange")) return exchange(req, res);
      if (p.ends_with("refresh")) return refresh_session(req, res);
      return logout(req, res);
    }
    if (req.method == "GET" && p == kManifestPath) {
      std::lock_guard lock(mu);
      res.set_content(manifest.dump(), "application/json");
      return;
    }
    if (req.method == "GET" && std::string_view(p).starts_with(kBundleDir)) {
      std::lock_guard lock(mu);
      auto it = bundles.find(p.substr(kBundleDir.size()));
      if (it == bundles.end()) return send_error(res, 404, "not found");
      res.set_content(it->second, "application/gzip");
      return;
    }
    auto route = data_route(req);
    if (!route) return send_error(res, 404, "not found");
    auto who = bearer_user(req);
    if (!who) return send_error(res, 401, "unauthorized");
    (*route)(users.at(*who), res);
  }
};

DevService::DevService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DevService::~DevService() = default;

Result<std::unique_ptr<DevService>> DevService::start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  auto users = load_users();
  if (!users) return users.error();
  impl->users = std::move(*users);
  if (auto st = impl->load_state(); !st) return st.error();
  Release first;
  first.version = kFirstVersion;
  auto packed = impl->pack(first);
  if (!packed) return packed.error();
  impl->apply_release(first, std::move(*packed));

  Impl* p = impl.get();
  auto make = [p](Listener l) {
    return std::make_unique<HttpListener>([p, l](const httplib::Request& req, httplib::Response& res) {
      p->handle(l, req, res);
      p->record(l, req, res);
    });
  };
  impl->service = make(Listener::Service);
  impl->identity = make(Listener::Identity);
  if (auto st = impl->service->start(impl->options.service_port); !st) return st.error().context("service");
  if (auto st = impl->identity->start(impl->options.identity_port); !st) return st.error().context("identity");
  impl->control = std::thread([p] { p->run_control(); });
  return std::unique_ptr<DevService>(new DevService(std::move(impl)));
}

std::string DevService::service_url() const { return "http://127.0.0.1:" + std::to_string(impl_->service->port()); }
std::string DevService::identity_url() const { return "http://127.0.0.1:" + std::to_string(impl_->identity->port()); }
std::string DevService::manifest_url() const { return service_url() + std::string(kManifestPath); }

nlohmann::ordered_json DevService::urls() const {
  OrderedJson line;
  line["service"] = service_url();
  line["identity"] = identity_url();
  line["manifest"] = manifest_url();
  return line;
}

void DevService::script(std::string path, ScriptedAnswer answer) {
  Config c;
  c.answers.emplace_back(std::move(path), std::move(answer));
  (void)impl_->apply(c);
}

Status DevService::sign_in_as(std::string user) {
  Config c;
  c.user = std::move(user);
  return impl_->apply(c);
}

void DevService::deny_next(Denial denial) {
  Config c;
  c.deny = std::move(denial);
  (void)impl_->apply(c);
}

void DevService::set_rotation(bool on) {
  Config c;
  c.rotation = on;
  (void)impl_->apply(c);
}

void DevService::set_token_lifetime(std::chrono::seconds lifetime) {
  Config c;
  c.lifetime = lifetime;
  (void)impl_->apply(c);
}

Status DevService::publish(Release release) {
  Config c;
  c.publish = std::move(release);
  return impl_->apply(c);
}

Status DevService::set_listener(Listener which, bool up) { return impl_->set_listener(which, up); }

void DevService::advance_clock(std::chrono::seconds by) {
  std::lock_guard lock(impl_->mu);
  impl_->offset += by;
}

Status DevService::configure(const nlohmann::json& config) {
  auto c = parse_config(config);
  if (!c) return c.error();
  return impl_->apply(*c);
}

Result<std::string> DevService::issue_refresh_token(const std::string& user) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->users.contains(user)) return Error("no test user " + user);
  std::string token = impl_->issue_refresh(user);
  impl_->save_state();
  return token;
}

std::vector<RequestRecord> DevService::requests() const { return impl_->requests(); }

}  // namespace vantu::devservice
