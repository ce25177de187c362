#pragma once
// The dev service's state and its handlers, shared by dev_service.cpp (the listeners, the state file, publishing,
// scripting, requests) and sign_in.cpp (tokens, the identity server and the service's token routes).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/devservice/codec.hpp"
#include "tools/devservice/config.hpp"
#include "tools/devservice/dev_service.hpp"
#include "tools/devservice/http.hpp"

namespace vantu::devservice {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace detail {

using Steady = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kCodeLifetime{60};
inline constexpr std::chrono::seconds kDefaultTokenLifetime{900};
inline constexpr std::string_view kAuthorizePath = "/realms/vantu/protocol/openid-connect/auth";
inline constexpr std::string_view kBundleDir = "/desktop/console/";
inline constexpr std::string_view kDevPrefix = "/__dev/";
inline constexpr std::string_view kDownloadPath = "/__dev/download/vantu-demo.txt";

const char* listener_name(Listener l);

// Secrets are kept only as digests, so that no table (or the state file) holds a usable value.
std::string digest(std::string_view secret);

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

}  // namespace detail

struct DevService::Impl {
  using Steady = detail::Steady;
  using Code = detail::Code;
  using AccessToken = detail::AccessToken;

  Options options;
  Json users;
  const std::string jwt_key = random_bytes(32);
  const std::string dev_secret = random_token();
  std::uint16_t ports[2] = {0, 0};  // by Listener, fixed once both listen (a restart keeps its port)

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
  std::chrono::seconds lifetime = detail::kDefaultTokenLifetime;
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

  ~Impl();
  void run_control();
  Status set_listener(Listener which, bool up);

  // --- state file -------------------------------------------------------------------------------------------
  Status load_state();
  // Written whole to a sibling file, then renamed over the old one. Under mu.
  void save_state();

  // --- tokens ---------------------------------------------------------------------------------------------------
  // A JWT-shaped access token for the user, remembered until it expires. Under mu.
  std::string issue_access(const std::string& who);
  std::string issue_refresh(const std::string& who);
  static std::string refresh_cookie(const std::string& token);
  Json token_answer(const std::string& token) const;
  // The user of a live bearer token, or none.
  std::optional<std::string> bearer_user(const httplib::Request& req);

  // --- publishing -----------------------------------------------------------------------------------------------
  Result<std::pair<std::string, std::string>> pack(const Release& r);
  void apply_release(const Release& r, std::pair<std::string, std::string> packed);  // under mu

  // --- scripting ------------------------------------------------------------------------------------------------
  // Applies a checked configuration; listener changes for `via` (the listener that carried the request, if any)
  // are left to the control thread.
  Status apply(const Config& c, std::optional<Listener> via = std::nullopt);
  // The next scripted answer of the path, consumed by one. Under mu.
  std::optional<ScriptedAnswer> take_scripted(const std::string& path);

  // --- requests -------------------------------------------------------------------------------------------------
  // Recorded before the answer leaves, so that a client that has its answer finds its request listed.
  void record(Listener l, const httplib::Request& req, const httplib::Response& res);
  void handle(Listener l, const httplib::Request& req, httplib::Response& res);
  void handle_dev(Listener l, const httplib::Request& req, httplib::Response& res);
  // Why a /__dev/ request is refused, or none: another Host (a page of any web site can reach a loopback port
  // through a name it controls), another Origin, or scripting without the secret beyond what the console's
  // page may do.
  std::optional<std::string> dev_refusal(Listener l, const httplib::Request& req) const;
  std::vector<RequestRecord> requests() const;

  // --- identity -------------------------------------------------------------------------------------------------
  // The fault of an authorization request, or none when it is good.
  static std::optional<std::string> authorization_fault(const httplib::Request& req);
  void handle_identity(const httplib::Request& req, httplib::Response& res);

  // --- service: tokens ------------------------------------------------------------------------------------------
  void exchange(const httplib::Request& req, httplib::Response& res);
  void refresh_session(const httplib::Request& req, httplib::Response& res);
  void logout(const httplib::Request& req, httplib::Response& res);
  void handle_service(const httplib::Request& req, httplib::Response& res);
};

}  // namespace vantu::devservice
