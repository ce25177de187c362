// Tokens, the identity server's authorization endpoint and the service's token routes.
#include <algorithm>
#include <regex>
#include <sstream>

#include "tools/devservice/codec.hpp"
#include "tools/devservice/data_routes.hpp"
#include "tools/devservice/http.hpp"
#include "tools/devservice/service_impl.hpp"

namespace vantu::devservice {

using namespace detail;

// --- tokens ----------------------------------------------------------------------------------------------------------

std::string DevService::Impl::issue_access(const std::string& who) {
  // The claims carry wall time because iat and exp are seconds since the epoch, while the expiry
  // kept below runs on the steady clock. Both add offset, so advance_clock moves the two together.
  const auto wall = std::chrono::system_clock::now() + offset;
  const auto iat = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
  // A copy, so the claims added next never reach the users table. at() throws for a user the table
  // does not have.
  Json claims = users.at(who).at("claims");
  claims["iat"] = iat;
  claims["exp"] = iat + lifetime.count();
  // The random jti keeps two tokens issued to one user within the same second distinct, so each
  // gets its own digest and its own entry in access.
  claims["jti"] = random_token(12);
  const std::string head = base64url(Json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." + base64url(claims.dump());
  std::string token = head + "." + base64url(hmac_sha256(jwt_key, head));
  // bearer_user goes by this entry alone: it looks up the digest and this expiry, and does not
  // read exp or check the signature.
  access[digest(token)] = AccessToken{who, now() + lifetime};
  return token;
}

// Needs mu held, and changes only the table in memory: exchange and refresh_session call
// save_state() themselves afterwards.
std::string DevService::Impl::issue_refresh(const std::string& who) {
  std::string token = random_token();
  refresh[digest(token)] = who;
  return token;
}

// The Path makes a browser send the cookie to the exchange, refresh and logout routes only. With
// no Max-Age or Expires it lasts for the browser session.
std::string DevService::Impl::refresh_cookie(const std::string& token) {
  return std::string(kRefreshCookie) + "=" + token + "; Path=/api/v1/auth; HttpOnly; SameSite=Strict";
}

// Call it under the same lock as issue_access, so that expires_in matches the token's exp minus
// iat even if the lifetime is being changed.
Json DevService::Impl::token_answer(const std::string& token) const {
  return Json{{"data", {{"access_token", token}, {"expires_in", lifetime.count()}}}};
}

// Locks mu itself, so a caller must not already hold it. The scheme is matched exactly, including
// case and the single space.
std::optional<std::string> DevService::Impl::bearer_user(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!std::string_view(header).starts_with(kBearer)) return std::nullopt;
  std::lock_guard lock(mu);
  auto it = access.find(digest(std::string_view(header).substr(kBearer.size())));
  if (it == access.end()) return std::nullopt;
  // The instant of expiry already counts as expired: with a lifetime of 900 s, a token is refused
  // from second 900 on. Its entry is dropped when it is presented.
  if (it->second.expires <= now()) {
    access.erase(it);
    return std::nullopt;
  }
  return it->second.user;
}

// --- identity --------------------------------------------------------------------------------------------------------

std::optional<std::string> DevService::Impl::authorization_fault(const httplib::Request& req) {
  // Counting first means each get_param_value below reads the one value sent, with no choice
  // between duplicates.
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
  // Whole words are compared: "openid profile" passes, "openidx" does not.
  for (std::string s; scopes >> s;) openid = openid || s == "openid";
  if (!openid) return "scope does not include openid";
  if (req.get_param_value("code_challenge_method") != "S256") return "code_challenge_method is not S256";
  // A SHA-256 digest has 32 bytes, which make 43 base64url characters without padding.
  static const std::regex kChallenge("^[A-Za-z0-9_-]{43}$");
  if (!std::regex_match(req.get_param_value("code_challenge"), kChallenge))
    return "code_challenge is not 43 base64url characters";
  if (req.get_param_value("state").empty()) return "state is empty";
  const std::string redirect = req.get_param_value("redirect_uri");
  static const std::regex kLoopback("^http://localhost:([1-9][0-9]{0,4})/auth/callback$");
  std::smatch m;
  // The pattern admits five digits, so 70000 matches and is turned down by the number check. The
  // port is read only after a match, and five digits cannot overflow stoul.
  const bool loopback = std::regex_match(redirect, m, kLoopback) && std::stoul(m[1].str()) <= 65535;
  if (!loopback && redirect != "vantu://auth/callback")
    return "redirect_uri is neither http://localhost:{port}/auth/callback nor vantu://auth/callback";
  return std::nullopt;
}

void DevService::Impl::handle_identity(const httplib::Request& req, httplib::Response& res) {
  if (req.path != kAuthorizePath) return send_error(res, 404, "not found");
  if (req.method != "GET") return send_error(res, 405, "method not allowed");
  // A fault is shown as a page, not redirected, because redirect_uri has not been accepted yet. It
  // also leaves a pending denial for the next good request.
  if (auto fault = authorization_fault(req)) return send_bad_authorization(res, *fault);
  const std::string redirect = req.get_param_value("redirect_uri");
  const std::string state = req.get_param_value("state");
  std::string location;
  {
    std::lock_guard lock(mu);
    if (denial) {
      // Appending "?" is right because both accepted forms of redirect_uri have no query.
      location = redirect + "?error=" + percent_encode(denial->error);
      if (denial->description) location += "&error_description=" + percent_encode(*denial->description);
      location += "&state=" + percent_encode(denial->state.value_or(state));
      denial.reset();
    } else {
      const std::string code = random_token();
      // The user is fixed here: a later sign_in_as does not change whom this code signs in.
      codes[digest(code)] = Code{req.get_param_value("code_challenge"), redirect, user, now(), false};
      location = redirect + "?code=" + code + "&state=" + percent_encode(state);
    }
  }
  res.status = 302;
  res.set_header("Location", location);
  res.set_content("<!doctype html><title>vantu</title><p>Signed in; returning to the application.</p>\n",
                  "text/html; charset=utf-8");
}

// --- service: tokens -------------------------------------------------------------------------------------------------

void DevService::Impl::exchange(const httplib::Request& req, httplib::Response& res) {
  // Without exceptions, malformed JSON gives a discarded value, which is no object, so text()
  // finds nothing and the answer is 400.
  auto body = Json::parse(req.body, nullptr, false);
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
  };
  const auto code = text("code"), verifier = text("code_verifier"), redirect = text("redirect_uri");
  auto refuse = [&] { send_error(res, 400, "invalid_grant"); };
  if (!code || !verifier || !redirect) return refuse();
  // Held to the end, so two exchanges of one code cannot both find it unused.
  std::lock_guard lock(mu);
  auto it = codes.find(digest(*code));
  if (it == codes.end()) return refuse();
  Code& c = it->second;
  // Any attempt uses the code up: a wrong verifier cannot be retried against it.
  const bool fresh = !c.used && now() - c.issued < kCodeLifetime;
  // Must follow the computation of fresh, or every code would look used.
  c.used = true;
  const bool shaped =
      verifier->size() >= 43 && verifier->size() <= 128 && std::all_of(verifier->begin(), verifier->end(), unreserved);
  // The verifier must hash to the challenge stored at authorization, and the redirect must equal
  // the stored one character for character.
  if (!fresh || !shaped || *redirect != c.redirect_uri || base64url(sha256(*verifier)) != c.challenge) return refuse();
  const std::string token = issue_access(c.user);
  const std::string rt = issue_refresh(c.user);
  save_state();
  res.set_header("Set-Cookie", refresh_cookie(rt));
  send_json(res, 200, token_answer(token));
}

void DevService::Impl::refresh_session(const httplib::Request& req, httplib::Response& res) {
  const auto old = cookie_value(req, kRefreshCookie);
  std::lock_guard lock(mu);
  auto it = old ? refresh.find(digest(*old)) : refresh.end();
  if (it == refresh.end()) return send_error(res, 401, "expired");
  // Copied because the erase below destroys the string the iterator points to.
  const std::string who = it->second;
  // With rotation each refresh token works once and its replacement is saved before the answer.
  // Without it the old cookie stays good, and nothing is set or saved.
  if (rotation) {
    refresh.erase(it);
    res.set_header("Set-Cookie", refresh_cookie(issue_refresh(who)));
    save_state();
  }
  send_json(res, 200, token_answer(issue_access(who)));
}

// Answers 204 with or without a known cookie, and writes the state file only when a token was
// removed. Access tokens already issued run to their own expiry.
void DevService::Impl::logout(const httplib::Request& req, httplib::Response& res) {
  if (const auto old = cookie_value(req, kRefreshCookie)) {
    std::lock_guard lock(mu);
    if (refresh.erase(digest(*old)) > 0) save_state();
  }
  res.status = 204;
}

void DevService::Impl::handle_service(const httplib::Request& req, httplib::Response& res) {
  const std::string& p = req.path;
  if (p == "/api/v1/auth/exchange" || p == "/api/v1/auth/refresh" || p == "/api/v1/auth/logout") {
    if (req.method != "POST") return send_error(res, 405, "method not allowed");
    if (p.ends_with("exchange")) return exchange(req, res);
    if (p.ends_with("refresh")) return refresh_session(req, res);
    return logout(req, res);
  }
  // Tested before the bundles, since this path also starts with kBundleDir and would be looked up
  // there as "manifest.json".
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
  // The route is settled before the token: an unknown path gives 404 even without a token, and 401
  // is kept for known routes.
  auto route = data_route(req);
  if (!route) return send_error(res, 404, "not found");
  auto who = bearer_user(req);
  if (!who) return send_error(res, 401, "unauthorized");
  (*route)(users.at(*who), res);
}

}  // namespace vantu::devservice
