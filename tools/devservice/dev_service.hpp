#pragma once
// A stand-in for the hosted service and its identity server on 127.0.0.1, for tests and the demo profile.
//
// Two listeners give two origins: the identity server signs a test user in at once (authorization code with PKCE),
// and the service exchanges, refreshes and revokes tokens, publishes the test console and answers the palette's
// requests with small fixed data per test user. Tests script it through this class or POST /__dev/config; no
// token, code or cookie value is ever listed or handed to the request observer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace vantu::devservice {

inline constexpr std::string_view kRealm = "vantu";
inline constexpr std::string_view kClientId = "vantu-platform";
inline constexpr std::string_view kRefreshCookie = "vantu_rt";
inline constexpr std::string_view kManifestPath = "/desktop/console/manifest.json";
inline constexpr std::string_view kDefaultUser = "u1";
inline constexpr std::string_view kFirstVersion = "1.0.0";

enum class Listener { Service, Identity };

// One request as listed by GET /__dev/requests: names only, never a value that could be a secret.
struct RequestRecord {
  std::string listener;  // "service" or "identity"
  std::string method;
  std::string path;                     // without the query
  std::vector<std::string> query_keys;  // in the order sent
  bool cookie = false;                  // a Cookie header came
  bool authorization = false;           // an Authorization header came
  int status = 0;
};
nlohmann::json to_json(const RequestRecord& r);

// The next answers of one path, whatever the method. Without a status the usual answer follows the delay.
struct ScriptedAnswer {
  std::optional<int> status;
  std::string body;  // a body that parses as JSON is sent as JSON, anything else as plain text
  std::chrono::milliseconds delay{0};
  int times = 1;
};

// The next authorization request is refused: a redirect with "error", "error_description" (when given) and
// "state" (the request's own unless given).
struct Denial {
  std::string error = "access_denied";
  std::optional<std::string> description;
  std::optional<std::string> state;
};

// A console version to publish in the manifest; the bundle is the test console packed with this version.
struct Release {
  std::string version;
  std::optional<std::string> min_host_version = "0.1.0";
  std::optional<std::string> notes;
  bool wrong_sha256 = false;  // the manifest names a digest that is not the bundle's
};

struct Options {
  std::uint16_t service_port = 0;  // 0: any free port
  std::uint16_t identity_port = 0;
  // Refresh tokens kept across restarts (as digests, so the file never holds a usable token).
  std::optional<std::filesystem::path> state_file;
  // The version the test console is first published as.
  std::string console_version = std::string(kFirstVersion);
  // Called after each request other than /__dev/ ones (the executable logs them).
  std::function<void(const RequestRecord&)> on_request;
};

// The header that carries the secret of one run, without which /__dev/ scripting is refused.
inline constexpr std::string_view kDevSecretHeader = "X-Vantu-Dev-Secret";
// The only page origin that may script the service: the application's console.
inline constexpr std::string_view kConsoleOrigin = "vantu://localhost";

class DevService {
 public:
  // Binds both listeners on 127.0.0.1 and starts serving.
  static Result<std::unique_ptr<DevService>> start(Options options);
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  std::string service_url() const;   // "http://127.0.0.1:P"
  std::string identity_url() const;  // "http://127.0.0.1:Q"
  std::string manifest_url() const;
  // The line the executable prints once both listen.
  nlohmann::ordered_json urls() const;
  // Made anew for each start: any local user can reach the loopback ports, so scripting over HTTP needs it in
  // the kDevSecretHeader header. The console's page may only switch the test user and publish the test console
  // without it (see handle_dev).
  const std::string& dev_secret() const;

  // Scripting. Each is also reachable as a member of the POST /__dev/config body (see configure).
  void script(std::string path, ScriptedAnswer answer);
  Status sign_in_as(std::string user);  // later sign-ins approve this test user
  void deny_next(Denial denial);
  void set_rotation(bool on);
  void set_token_lifetime(std::chrono::seconds lifetime);
  Status publish(Release release);
  Status set_listener(Listener which, bool up);
  // Moves the service's clock (code and token expiry) forward.
  void advance_clock(std::chrono::seconds by);

  // The body of POST /__dev/config, all checked before any is applied:
  // {"answers": [{"path", "status"?, "body"? (text or JSON), "delayMs"?, "times"?}], "user", "deny": {"error",
  //  "error_description"?, "state"?}, "rotation", "tokenLifetime" (seconds), "publish": {"version",
  //  "minHostVersion"?, "notes"?, "wrongSha256"?}, "listeners": {"service"|"identity": "up"|"down"}}
  Status configure(const nlohmann::json& config);

  std::vector<RequestRecord> requests() const;

  // A refresh token of the test user, as a finished sign-in leaves it (for tests that start signed in).
  Result<std::string> issue_refresh_token(const std::string& user);

 private:
  struct Impl;
  explicit DevService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::devservice
