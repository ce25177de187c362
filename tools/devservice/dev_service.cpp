#include "tools/devservice/dev_service.hpp"

#include <httplib.h>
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
#include "tools/devservice/config.hpp"
#include "tools/devservice/data_routes.hpp"
#include "tools/devservice/embedded.hpp"
#include "tools/devservice/http.hpp"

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
constexpr std::string_view kDownloadPath = "/__dev/download/vantu-demo.txt";

const char* listener_name(Listener l) { return l == Listener::Service ? "service" : "identity"; }

// Secrets are kept only as digests, so that no table (or the state file) holds a usable value.
std::string digest(std::string_view secret) { return hex(sha256(secret)); }

Result<Json> load_users() {
  for (const auto& f : embedded_files()) {
    if (f.name != "data/users.json") continue;
    auto users = Json::parse(f.bytes, nullptr, false);
    if (users.is_discarded() || !users.is_object()) return Error("the built-in test users do not parse");
    return users;
  }
  return Error("the built-in test users are missing");
}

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

}  // namespace

nlohmann::json to_json(const RequestRecord& r) {
  return Json{{"listener", r.listener}, {"method", r.method}, {"path", r.path},
              {"query", r.query_keys},  {"cookie", r.cookie}, {"authorization", r.authorization},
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
  std::map<std::string, Code> codes;           // by digest of the code
  std::map<std::string, std::string> refresh;  // digest of the refresh token → user
  std::map<std::string, AccessToken> access;   // by digest of the token
  std::map<std::string, std::deque<ScriptedAnswer>> scripted;
  std::string user{kDefaultUser};
  std::optional<Denial> denial;
  bool rotation = true;
  std::chrono::seconds lifetime = kDefaultTokenLifetime;
  OrderedJson manifest;
  std::map<std::string, std::string> bundles;  // file name under /desktop/console/ → bytes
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
    RequestRecord r{listener_name(l),
                    req.method,
                    req.path,
                    query_keys(req),
                    req.has_header("Cookie"),
                    req.has_header("Authorization"),
                    res.status == -1 ? 200 : res.status};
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
    // The test console, served from the application's own scheme, scripts the demo from its page.
    if (const std::string origin = req.get_header_value("Origin"); origin.starts_with("vantu://"))
      res.set_header("Access-Control-Allow-Origin", origin);
    if (req.path == kDownloadPath && req.method == "GET") {
      res.set_header("Content-Disposition", "attachment; filename=\"vantu-demo.txt\"");
      res.set_content("vantu 데모 파일이에요.\n테스트 콘솔의 \"파일 받기\"로 받았어요.\n", "text/plain; charset=utf-8");
      return;
    }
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
    for (const char* key :
         {"client_id", "response_type", "scope", "redirect_uri", "code_challenge", "code_challenge_method", "state"}) {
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
  first.version = impl->options.console_version;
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
