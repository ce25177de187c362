/*
 * Runs a service and an identity listener over HTTP whose behaviour can be changed while they
 * answer. DevService::start loads the users and saved tokens, publishes a first release, opens
 * both listeners and then starts the control thread. A request passes through handle and is then
 * recorded. Most setters, like POST /__dev/config, build a Config and hand it to apply, so both
 * ways in share the same checks. mu guards the state that requests read and change, control_mu the
 * queue of listener switches, and listeners_mu the starting and stopping of listeners.
 */
#include "tools/devservice/dev_service.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/devservice/bundle.hpp"
#include "tools/devservice/codec.hpp"
#include "tools/devservice/config.hpp"
#include "tools/devservice/data_routes.hpp"
#include "tools/devservice/embedded.hpp"
#include "tools/devservice/http.hpp"
#include "tools/devservice/service_impl.hpp"

namespace vantu::devservice {

using namespace detail;

const char* detail::listener_name(Listener l) { return l == Listener::Service ? "service" : "identity"; }

std::string detail::digest(std::string_view secret) { return hex(sha256(secret)); }

namespace {

Result<Json> load_users() {
  for (const auto& f : embedded_files()) {
    if (f.name != "data/users.json") continue;
    auto users = Json::parse(f.bytes, nullptr, false);
    if (users.is_discarded() || !users.is_object()) return Error("the built-in test users do not parse");
    return users;
  }
  return Error("the built-in test users are missing");
}

}  // namespace

nlohmann::json to_json(const RequestRecord& r) {
  return Json{{"listener", r.listener}, {"method", r.method}, {"path", r.path},
              {"query", r.query_keys},  {"cookie", r.cookie}, {"authorization", r.authorization},
              {"status", r.status}};
}

// The order matters. Requests held in a scripted delay are woken first. The control thread is
// joined before listeners_mu is taken, because set_listener locks it on that thread and the join
// would otherwise never end. The checks for a joinable thread and for null listeners cover a start
// that failed halfway.
DevService::Impl::~Impl() {
  {
    // Set under the mutex so that a waiter between testing the flag and falling asleep cannot miss
    // the wake-up.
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

// Carries out queued listener switches on a thread of its own, so that a request asking for its
// own listener to stop does not have to stop it from inside its handler.
void DevService::Impl::run_control() {
  for (;;) {
    std::pair<Listener, bool> op;
    {
      std::unique_lock lock(control_mu);
      control_cv.wait(lock, [&] { return control_stop || !control_ops.empty(); });
      // Tested before the queue is read, so switches still waiting at shutdown are dropped.
      if (control_stop) return;
      op = control_ops.front();
      control_ops.pop_front();
    }
    // Runs with control_mu released, so apply can queue more meanwhile. A failure can only be
    // printed, as apply does not wait for the result.
    if (auto st = set_listener(op.first, op.second); !st)
      std::fprintf(stderr, "vantu-devservice: %s\n", st.error().text().c_str());
  }
}

Status DevService::Impl::set_listener(Listener which, bool up) {
  std::lock_guard lock(listeners_mu);
  auto& l = which == Listener::Service ? service : identity;
  if (!up) {
    l->stop();
    return {};
  }
  // Asks for the same port again: URLs already handed out stay valid, and dev_refusal compares
  // Host with the ports noted at start.
  return l->start(l->port());
}

// --- state file ------------------------------------------------------------------------------------------------------

Status DevService::Impl::load_state() {
  if (!options.state_file) return {};
  std::error_code ec;
  // No file yet is normal and means no saved tokens; a file that exists but cannot be understood
  // is an error.
  if (!std::filesystem::exists(*options.state_file, ec)) return {};
  std::ifstream in(*options.state_file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = Json::parse(text.str(), nullptr, false);
  // On an object without the key, [] inserts null, which then fails the is_object() test below, so
  // a missing refreshTokens is refused as well.
  const auto* tokens = doc.is_object() ? &doc["refreshTokens"] : nullptr;
  if (!in || !tokens || !tokens->is_object())
    return Error("the state file " + options.state_file->string() + " cannot be read");
  // Tokens of users that are no longer among the test users are left out without an error, so
  // users must be loaded before this runs.
  for (const auto& [key, who] : tokens->items())
    if (who.is_string() && users.contains(who.get<std::string>())) refresh[key] = who.get<std::string>();
  return {};
}

// Writes a temporary file beside the target, limits it to its owner and renames it over the
// target, so a failed write leaves the old file in place. Reads refresh, so once requests are
// running the caller holds mu, as issue_refresh_token does.
void DevService::Impl::save_state() {
  if (!options.state_file) return;
  const auto& target = *options.state_file;
  auto tmp = target;
  tmp += ".tmp";
  Json doc{{"refreshTokens", Json(refresh)}};
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << doc.dump(2);
    // Closed before the test because a full disk may show only when the buffer is flushed.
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

// --- publishing ------------------------------------------------------------------------------------------------------

Result<std::pair<std::string, std::string>> DevService::Impl::pack(const Release& r) {
  // Needs no lock and changes no state, so apply can do this slow, fallible part before it takes
  // mu.
  auto bytes = pack_console(r.version);
  if (!bytes) return bytes.error().context("cannot pack the test console " + r.version);
  return std::make_pair("bundle-" + r.version + ".tar.gz", std::move(*bytes));
}

void DevService::Impl::apply_release(const Release& r, std::pair<std::string, std::string> packed) {  // under mu
  std::string sha = hex(sha256(packed.second));
  // Still a well-formed digest, but of other bytes, so a client fails at the comparison and not at
  // reading the manifest.
  if (r.wrong_sha256) sha = hex(sha256("not the bundle: " + packed.second));
  OrderedJson m;
  m["version"] = r.version;
  // Only the URL is encoded; the key in bundles keeps the plain version. Version 1.0+a is stored
  // as bundle-1.0+a.tar.gz and linked as bundle-1.0%2Ba.tar.gz.
  m["url"] = "bundle-" + percent_encode(r.version) + ".tar.gz";
  m["sha256"] = sha;
  m["minHostVersion"] = r.min_host_version ? OrderedJson(*r.min_host_version) : OrderedJson(nullptr);
  m["notes"] = r.notes.value_or("test console " + r.version);
  manifest = std::move(m);
  // Moved last, after the digest has been taken. Publishing a version again replaces its bytes,
  // while bundles of other versions stay.
  bundles[packed.first] = std::move(packed.second);
}

// --- scripting -------------------------------------------------------------------------------------------------------

Status DevService::Impl::apply(const Config& c, std::optional<Listener> via) {
  // The user check and the packing come before any change, so a failure in either leaves the state
  // as it was. Listener switches come last; when one fails, the settings before it have already
  // taken effect.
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
    // via is the listener the request came in on, and its switch goes to the control thread. Calls
    // from the setters pass no via, which equals no listener, so theirs happen at once and can
    // return an error.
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

// Uses up one answer for the path; the caller holds mu. With times 2 the first call leaves 1, and
// the second reaches 0 and removes the entry, so the next scripted answer follows. The copy is
// made first because pop_front destroys the original.
std::optional<ScriptedAnswer> DevService::Impl::take_scripted(const std::string& path) {
  auto it = scripted.find(path);
  if (it == scripted.end() || it->second.empty()) return std::nullopt;
  ScriptedAnswer a = it->second.front();
  if (--it->second.front().times <= 0) it->second.pop_front();
  if (it->second.empty()) scripted.erase(it);
  return a;
}

// --- requests --------------------------------------------------------------------------------------------------------

void DevService::Impl::record(Listener l, const httplib::Request& req, const httplib::Response& res) {
  // Dev requests stay out of the list, so reading it does not add to it.
  if (std::string_view(req.path).starts_with(kDevPrefix)) return;
  // Keeps only whether Cookie and Authorization were present, not their values. A status of -1
  // means that no handler set one, which httplib sends as 200.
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
  // Called after mu is released, so the callback may itself ask for requests().
  if (options.on_request) options.on_request(r);
}

// The order decides who answers: dev paths and "/" come before scripted answers and so cannot be
// scripted, and a scripted answer with a status replaces the ordinary one.
void DevService::Impl::handle(Listener l, const httplib::Request& req, httplib::Response& res) {
  if (std::string_view(req.path).starts_with(kDevPrefix)) return handle_dev(l, req, res);
  if (req.path == "/") {
    res.set_content(std::string(listener_name(l)) + " ok\n", "text/plain");
    return;
  }
  std::optional<ScriptedAnswer> s;
  {
    std::unique_lock lock(mu);
    s = take_scripted(req.path);
    // wait_for releases mu while it sleeps, so other requests go on during the delay, and shutdown
    // ends it early through stopping.
    if (s && s->delay.count() > 0) wake.wait_for(lock, s->delay, [&] { return stopping; });
  }
  if (s && s->status) {
    res.status = *s->status;
    // The type follows from the text: {"a":1} or 42 parses and goes out as JSON, while a bare word
    // or an empty body goes out as plain text.
    const bool is_json = Json::accept(s->body);
    res.set_content(s->body, is_json ? "application/json" : "text/plain; charset=utf-8");
    return;
  }
  if (l == Listener::Identity) return handle_identity(req, res);
  handle_service(req, res);
}

namespace {

// Constant time for equal lengths, so that the answer's timing says nothing of a guess.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Any differing bit stays set in diff, and the loop runs to the end wherever the first
  // difference is.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// What the console's page may script without the secret: another built-in test user for the next sign-ins and
// the built-in test console under another version. Neither brings code or answers of the caller's choosing.
bool console_page_config(const Json& body) {
  // Looks only at which keys are present; types and values are left to parse_config, which runs
  // afterwards. An empty object is refused.
  if (!body.is_object() || body.empty()) return false;
  for (const auto& [key, value] : body.items()) {
    if (key == "user") continue;
    if (key != "publish" || !value.is_object()) return false;
    for (const auto& [k, v] : value.items())
      if (k != "version" && k != "notes") return false;
  }
  return true;
}

}  // namespace

// Returns the reason for a refusal, or nothing when the request may go on. Host and Origin are
// tested first, so they bind the download and requests that carry the secret too.
std::optional<std::string> DevService::Impl::dev_refusal(Listener l, const httplib::Request& req) const {
  const std::string port = std::to_string(ports[static_cast<int>(l)]);
  const std::string host = req.get_header_value("Host");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return "another host";
  const bool has_origin = req.has_header("Origin");
  const bool console = has_origin && req.get_header_value("Origin") == kConsoleOrigin;
  // Programs other than browsers usually send no Origin; they pass this test but still need the
  // secret below.
  if (has_origin && !console) return "another origin";
  if (req.path == kDownloadPath && req.method == "GET") return std::nullopt;
  if (same_secret(req.get_header_value(std::string(kDevSecretHeader).c_str()), dev_secret)) return std::nullopt;
  if (console && req.path == "/__dev/config" && req.method == "POST" &&
      console_page_config(Json::parse(req.body, nullptr, false)))
    return std::nullopt;
  return "no secret";
}

void DevService::Impl::handle_dev(Listener l, const httplib::Request& req, httplib::Response& res) {
  if (auto refusal = dev_refusal(l, req)) return send_error(res, 403, "refused: " + *refusal);
  // The test console, served from the application's own scheme, scripts the demo from its page.
  if (req.get_header_value("Origin") == kConsoleOrigin)
    res.set_header("Access-Control-Allow-Origin", std::string(kConsoleOrigin));
  if (req.path == kDownloadPath && req.method == "GET") {
    res.set_header("Content-Disposition", "attachment; filename=\"vantu-demo.txt\"");
    res.set_content("vantu 데모 파일이에요.\n테스트 콘솔의 \"파일 받기\"로 받았어요.\n", "text/plain; charset=utf-8");
    return;
  }
  if (req.path == "/__dev/requests" && req.method == "GET") {
    Json list = Json::array();
    // requests() returns a copy made under mu, so the JSON is built without holding up other
    // requests.
    for (const auto& r : requests()) list.push_back(to_json(r));
    return send_json(res, 200, list);
  }
  if (req.path == "/__dev/config" && req.method == "POST") {
    // Malformed JSON becomes a discarded value, which parse_config reports as not being an object,
    // so it ends in a 400.
    auto body = Json::parse(req.body, nullptr, false);
    auto config = parse_config(body);
    if (!config) return send_error(res, 400, config.error().text());
    // Passing l puts a switch of this very listener in the queue, so a 204 means that it was
    // accepted, not that it has happened.
    if (auto st = apply(*config, l); !st) return send_error(res, 400, st.error().text());
    res.status = 204;
    return;
  }
  send_error(res, 404, "not found");
}

std::vector<RequestRecord> DevService::Impl::requests() const {
  std::lock_guard lock(mu);
  return records;
}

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
  // Called without mu, as no listener or control thread is running yet.
  impl->apply_release(first, std::move(*packed));

  // The handlers keep this plain pointer. It stays valid when the unique_ptr moves into
  // DevService, since the Impl itself does not move.
  Impl* p = impl.get();
  auto make = [p](Listener l) {
    return std::make_unique<HttpListener>([p, l](const httplib::Request& req, httplib::Response& res) {
      p->handle(l, req, res);
      // After handle, so that the record has the status the handler chose.
      p->record(l, req, res);
    });
  };
  impl->service = make(Listener::Service);
  impl->identity = make(Listener::Identity);
  if (auto st = impl->service->start(impl->options.service_port); !st) return st.error().context("service");
  if (auto st = impl->identity->start(impl->options.identity_port); !st) return st.error().context("identity");
  impl->ports[static_cast<int>(Listener::Service)] = impl->service->port();
  impl->ports[static_cast<int>(Listener::Identity)] = impl->identity->port();
  // Started last, so the error returns above leave no thread to join.
  impl->control = std::thread([p] { p->run_control(); });
  return std::unique_ptr<DevService>(new DevService(std::move(impl)));
}

std::string DevService::service_url() const { return "http://127.0.0.1:" + std::to_string(impl_->service->port()); }
std::string DevService::identity_url() const { return "http://127.0.0.1:" + std::to_string(impl_->identity->port()); }
std::string DevService::manifest_url() const { return service_url() + std::string(kManifestPath); }

const std::string& DevService::dev_secret() const { return impl_->dev_secret; }

nlohmann::ordered_json DevService::urls() const {
  OrderedJson line;
  line["service"] = service_url();
  line["identity"] = identity_url();
  line["manifest"] = manifest_url();
  return line;
}

// The result is dropped because apply can fail only over a user, a release or a listener, and this
// Config has none of them. The same holds for the other setters that return nothing.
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

// Switches on the caller's own thread, past the queue, and so can return the outcome.
Status DevService::set_listener(Listener which, bool up) { return impl_->set_listener(which, up); }

void DevService::advance_clock(std::chrono::seconds by) {
  std::lock_guard lock(impl_->mu);
  // Steps add up: 60 seconds and then 30 move the clock by 90 in all.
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
  // Saved under the same lock, before the token is handed out. A failed write is only printed, and
  // the token is returned all the same.
  impl_->save_state();
  return token;
}

std::vector<RequestRecord> DevService::requests() const { return impl_->requests(); }

}  // namespace vantu::devservice
