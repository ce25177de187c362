// The three token requests to the service (exchange, refresh, logout) and the reading of their answers. The
// refresh token travels as the cookie "vantu_rt" in a header of our own; no cookie jar, and no bearer token.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/service.hpp"
#include "src/app/state.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"

namespace vantu::auth {

namespace {

// Turns the service's HTTP answers into tokens or errors and carries them into the keychain and
// the in-memory session. Exchange and refresh build different requests but share one reader, which
// takes the refresh token from the headers and the access token from the JSON body. Exchange hands
// the tokens back to its caller, while refresh stores them itself. Logout takes its locks first,
// tells the service, then removes the local traces whatever the service answered.
constexpr std::string_view kTarget = "vantu_desktop::auth";
constexpr std::string_view kCookie = "vantu_rt";
constexpr std::uint64_t kDefaultExpiresIn = 300;

// Takes an unsigned char so that bytes from 0x80 up compare as 128 to 255 and are refused; one
// such byte makes the caller skip the whole header.
bool cookie_byte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; }

std::string_view trim_spaces(std::string_view s) {
  constexpr std::string_view kSpace = " \t";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: for "  a=b " first is 2 and last is 4, which
  // gives 3 characters.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The first usable "vantu_rt" of the Set-Cookie headers, in their order.
std::optional<std::string> refresh_cookie(const http::Response& response) {
  for (const std::string& header : response.header_values("Set-Cookie")) {
    if (!std::all_of(header.begin(), header.end(), [](char c) { return cookie_byte(static_cast<unsigned char>(c)); }))
      continue;
    // Without a ';' the find gives npos, and substr then takes the whole header.
    std::string_view pair = std::string_view(header).substr(0, header.find(';'));
    pair = trim_spaces(pair);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    // An empty value is how a cookie is deleted: no token in it.
    if (pair.substr(0, eq) == kCookie && eq + 1 < pair.size()) return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// "/error/message", else "message"; a found value that is not a string counts as none.
std::string error_message(const json::Value& body) {
  const json::Value* found = nullptr;
  if (body.is_object()) {
    // An "error" that is not an object, such as a plain string, falls through to the top-level
    // "message".
    if (auto error = body.find("error"); error != body.end() && error->is_object() && error->contains("message"))
      found = &(*error)["message"];
    else if (auto message = body.find("message"); message != body.end()) found = &*message;
  }
  if (found != nullptr && found->is_string()) return found->get<std::string>();
  return "알 수 없는 오류";
}

// Falls back to 300 when the field is missing, negative, fractional or not a number; an explicit 0
// is kept.
std::uint64_t expires_in_of(const json::Value& tokens) {
  if (!tokens.is_object()) return kDefaultExpiresIn;
  auto it = tokens.find("expires_in");
  if (it == tokens.end()) return kDefaultExpiresIn;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return kDefaultExpiresIn;
}

http::Request cookie_post(const state::Environment& environment, std::string_view path, std::string_view token) {
  http::Request request;
  request.method = "POST";
  request.url = service::api_url(environment, path);
  request.headers.emplace_back("Cookie", std::string(kCookie) + "=" + std::string(token));
  return request;
}

}  // namespace

// The kind matters more than the text: host_access_token tests for it and answers "auth_required"
// without looking in the keychain.
Error auth_rejected(long status, std::string_view message) {
  return Error(fmt::format("인증 서버가 요청을 거절했어요 ({}): {}", status, message)).with_kind(kAuthRejected);
}

Result<TokenResponse> read_token_response(const http::Response& response) {
  const long status = response.status;
  std::optional<std::string> refresh_token = refresh_cookie(response);
  auto parsed = json::parse_document(response.body);
  // An unparsable body becomes null instead of an error, so a 502 with an HTML page is still
  // reported by its status, with the fallback message.
  const json::Value body = parsed ? std::move(*parsed).take_root() : json::Value(nullptr);

  if (status < 200 || status > 299) {
    const std::string message = error_message(body);
    // Only these three statuses count as a rejected sign-in. Others, such as 429 or 503, give an
    // error without that kind, so a stored refresh token can still be reported as "unavailable".
    if (status == 400 || status == 401 || status == 403) return auth_rejected(status, message);
    const std::string_view reason = service::reason_phrase(status);
    const std::string code = reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
    return Error(fmt::format("인증 서버 오류 ({}): {}", code, message));
  }

  const json::Value& tokens = service::payload(body);
  auto access = tokens.is_object() ? tokens.find("access_token") : tokens.end();
  // The object test comes first because access is only a placeholder when tokens is not an object,
  // and must not be dereferenced then.
  if (!tokens.is_object() || access == tokens.end() || !access->is_string())
    return Error("응답에 access_token 이 없어요");
  // A missing refresh cookie is no failure here; the caller sees an empty optional.
  return TokenResponse{access->get<std::string>(), std::move(refresh_token), expires_in_of(tokens)};
}

Result<TokenResponse> exchange_code(framework::App& app, const state::Environment& environment, std::string_view code,
                                    std::string_view code_verifier, std::string_view redirect_uri) {
  json::Value body = json::Value::object();
  body["code"] = std::string(code);
  body["code_verifier"] = std::string(code_verifier);
  body["redirect_uri"] = std::string(redirect_uri);
  http::Request request;
  request.method = "POST";
  request.url = service::api_url(environment, "/api/v1/auth/exchange");
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::dump_compact(body);
  auto response = app.state<state::AppState>().http.send(request);
  if (!response) return response.error().context("토큰 교환 요청에 실패했어요");
  return read_token_response(*response);
}

// Takes no lock itself, although logout relies on refreshes holding refresh_lock across the
// request.
Result<AccountSummary> refresh_session(framework::App& app, const state::Environment& environment,
                                       std::string_view refresh_token) {
  auto response =
      app.state<state::AppState>().http.send(cookie_post(environment, "/api/v1/auth/refresh", refresh_token));
  if (!response) return response.error().context("세션 갱신 요청에 실패했어요");
  auto tokens = read_token_response(*response);
  if (!tokens) return tokens.error();
  // The old token may already be spent: the rotated one is kept before anything else can fail.
  if (tokens->refresh_token) {
    // A failed keychain write ends the refresh before the session is stored. When the answer
    // brought no new token, the stored entry stays as it is.
    if (auto written = keychain_set(app, environment.name, *tokens->refresh_token); !written) return written.error();
  }
  return store_session(app, environment.name, tokens->access_token, tokens->expires_in);
}

// Fails only when the request could not be sent or answered; the HTTP status is not examined.
Status send_logout(framework::App& app, const state::Environment& environment, std::string_view refresh_token) {
  auto sent = app.state<state::AppState>().http.send(cookie_post(environment, "/api/v1/auth/logout", refresh_token));
  if (!sent) return sent.error();
  return {};
}

void logout(framework::App& app) {
  auto& state = app.state<state::AppState>();
  auto& console = app.state<console::ConsoleState>();
  const state::Environment environment = state::settings_snapshot(state).environment;

  // A pending add's sign-in is given up: it puts the signed-in account back, which this then signs out.
  auto changing = lock_account_change(console, true);
  // Held to the end, so a refresh already under way finishes first and its rotated token is the
  // one read below. Without it, a refresh could write a token back after the deletion.
  std::lock_guard lock(console.refresh_lock);
  if (auto stored = keychain_get(app, environment.name); stored && *stored) {
    auto sent = send_logout(app, environment, **stored);
    if (!sent) log::warn(kTarget, "server logout failed (local session cleared anyway): " + sent.error().text());
  }
  // The account's sub comes from the in-memory session, so this has to run before clear_session.
  if (auto account = session_identity(console, environment.name))
    accounts::remove_account(state.data_dir, environment.name, account->sub);
  keychain_delete(app, environment.name);
  clear_session(console);
}

}  // namespace vantu::auth
