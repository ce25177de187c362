#pragma once
// Who is signed in. The session (the access token, its expiry and the account) is kept in memory; refresh tokens
// live in the keychain, one current entry per environment ("E") and one saved entry per other account ("E@sub").
// Every service request takes its bearer token from access_token, which refreshes once for all callers.
//
// Secrets never reach a log line or an error text: no token, cookie or code appears in either.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "platform/credential_store.hpp"
#include "src/app/http_client.hpp"
#include "src/app/settings.hpp"

namespace vantu::framework {
class App;
}
namespace vantu::console {
struct ConsoleState;
}

namespace vantu::auth {

// Managed record: the keychain the application uses (the system's in the program, a fake in tests).
struct Keychain {
  std::shared_ptr<platform::CredentialStore> store;
};

// The signed-in account as pages see it.
struct AccountSummary {
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
  friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};
// {"sub", "email", "name"}, email and name null when unknown.
json::Value to_json(const AccountSummary& account);

// ---------------------------------------------------------------------------------------------------------------
// Keychain

// Where the refresh token of a key is kept: the application's identifier and "refresh-token:" + key.
struct KeychainEntry {
  std::string service;
  std::string account;
};
KeychainEntry keychain_entry(std::string_view key);

// The stored refresh token; none when there is no item; the store's error otherwise.
Result<std::optional<std::string>> keychain_get(framework::App& app, std::string_view key);
// Creates or replaces the item. When the keychain first asks the person (its own unlock or new-keyring prompt), waits
// for their answer until `cancel` fires.
Status keychain_set(framework::App& app, std::string_view key, std::string_view token,
                    const CancelSignal* cancel = nullptr);
// Ends every keychain wait for the person: the program is quitting.
void keychain_end_waits(framework::App& app);
// Removes the item; every failure, a missing item included, is ignored.
void keychain_delete(framework::App& app, std::string_view key);

// The part of a URL text before the first "?" or "#", without trailing "/" ("/" becomes "").
std::string strip_query_and_slash(std::string_view url);

// ---------------------------------------------------------------------------------------------------------------
// The session in memory

// A token is used only while strictly more than this is left of it.
inline constexpr std::chrono::seconds kExpiryMargin{60};
// An expires_in beyond this is taken as this, so that the expiry instant cannot overflow.
inline constexpr std::chrono::seconds kLongestLifetime{std::chrono::hours(24 * 365 * 10)};

// The session's access token while it belongs to that environment and more than kExpiryMargin is left of it
// (on the application's monotonic clock).
std::optional<std::string> cached_access_token(framework::App& app, std::string_view environment);

// The session's account when a session of that environment exists, whatever its expiry.
std::optional<AccountSummary> session_identity(console::ConsoleState& state, std::string_view environment);

// Forgets the session kept in memory; the keychain entries stay.
void clear_session(console::ConsoleState& state);

// Reads the account from the token's payload (sub, email, then name or else preferred_username) and replaces the
// session with one that expires expires_in seconds from now. A token that does not read leaves the old session.
Result<AccountSummary> store_session(framework::App& app, std::string_view environment, std::string_view access_token,
                                     std::uint64_t expires_in);

// A usable access token for the current environment: from memory while it is fresh, else through one refresh
// under the console state's refresh_lock, shared by every caller waiting meanwhile. Blocks (keychain, HTTP): call
// it from the blocking pool only, never while holding refresh_lock.
Result<std::string> access_token(framework::App& app);

// ---------------------------------------------------------------------------------------------------------------
// Token requests to the service

// The kind of the error a service gives when it refuses a token request (400, 401 or 403). Callers test for it
// with Error::is; its text is "인증 서버가 요청을 거절했어요 (<status>): <message>".
inline constexpr std::string_view kAuthRejected = "auth-rejected";
Error auth_rejected(long status, std::string_view message);

// What an exchange or a refresh yields.
struct TokenResponse {
  std::string access_token;
  // The first non-empty "vantu_rt" cookie of the answer, when there is one.
  std::optional<std::string> refresh_token;
  std::uint64_t expires_in = 300;
};

// Reads an answer of the exchange or the refresh.
Result<TokenResponse> read_token_response(const http::Response& response);

// Hands the authorization code of a sign-in to the service.
Result<TokenResponse> exchange_code(framework::App& app, const state::Environment& environment, std::string_view code,
                                    std::string_view code_verifier, std::string_view redirect_uri);

// Renews the session with a refresh token; a rotated refresh token is written to the current entry before the
// session is stored. The caller holds refresh_lock. Deletes nothing: what a refusal means is the caller's choice.
Result<AccountSummary> refresh_session(framework::App& app, const state::Environment& environment,
                                       std::string_view refresh_token);

// The saved entry of an account that is not the signed-in one: "<environment>@<sub>".
std::string saved_key(std::string_view environment, std::string_view sub);

// Holds the account-change lock. A waiter that is itself an add or a sign-out (`cancel_adding`) cancels a running
// add's sign-in first and while it waits, so that the earlier add puts its tokens back before this one moves any.
std::unique_lock<std::timed_mutex> lock_account_change(console::ConsoleState& state, bool cancel_adding);

// Tells the service to revoke a refresh token (POST /api/v1/auth/logout with the token as the cookie); the
// answer is not read. Fails only when nothing came back.
Status send_logout(framework::App& app, const state::Environment& environment, std::string_view refresh_token);

// Makes the saved account `sub` the signed-in one of the current environment, moving the refresh tokens between
// their keychain entries: the signed-in account's token is parked under its saved entry, the target's becomes the
// current entry and is refreshed. A failed refresh puts everything back (a refused target is forgotten).
// Holds the account-change lock and refresh_lock throughout; blocks: the blocking pool only.
Result<AccountSummary> switch_account(framework::App& app, std::string_view sub);

// Signs out of the current environment: tells the service (its answer is not read), removes the account from
// accounts.json, deletes the current entry and clears the session. Never fails. Holds refresh_lock, so that a
// refresh in flight cannot write a rotated token back afterwards.
void logout(framework::App& app);

// ---------------------------------------------------------------------------------------------------------------
// Browser sign-in: OpenID Connect, authorization code with PKCE (S256), redirected to a loopback listener or to the
// deep link "vantu://auth/callback".

enum class RedirectMode { Loopback, DeepLink };

inline constexpr std::uint16_t kDefaultCallbackPort = 47300;
inline constexpr std::chrono::seconds kSignInTimeLimit{300};
// A loopback connection that sends no complete request within this is closed, and listening goes on.
inline constexpr std::chrono::seconds kCallbackReadLimit{10};

// `bytes` bytes from the secure generator as base64url without padding.
std::string random_urlsafe(std::size_t bytes);
// The S256 challenge of a verifier: SHA-256 of its text as base64url without padding.
std::string code_challenge(std::string_view verifier);

// VANTU_AUTH_REDIRECT: "loopback" or "deep-link"; any other value (or none) leaves it to the setting.
RedirectMode redirect_mode(std::optional<std::string_view> variable, state::AuthRedirect setting);
// VANTU_AUTH_CALLBACK_PORT as a decimal u16 with one optional "+"; 47300 when unset or unusable, 0 included (it
// would give a redirect address nobody can call).
std::uint16_t callback_port(std::optional<std::string_view> variable);

// The identity server's authorization address with its eight parameters, or "Keycloak 주소가 올바르지 않아요".
Result<std::string> authorization_url(const state::Environment& environment, std::string_view redirect_uri,
                                      std::string_view challenge, std::string_view state);

// "&", then "<", then ">" escaped; quotes are left as they are.
std::string html_escape(std::string_view text);
// The page the browser shows after the loopback redirect.
std::string callback_page(bool failed, std::string_view title, std::string_view message);

// The whole sign-in; blocks for up to kSignInTimeLimit (on the application's clock), so it runs on the blocking
// pool. A newer sign-in, auth_cancel_login and the time limit end it. Takes no refresh_lock.
Result<AccountSummary> login(framework::App& app);

// Tells the waiting sign-in to stop; true only when one was waiting and heard it.
bool cancel_login(console::ConsoleState& state);

}  // namespace vantu::auth
