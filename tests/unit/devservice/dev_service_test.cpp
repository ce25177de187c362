// The dev service over real loopback HTTP, checked against what the application sends and reads: the
// authorization request, the token requests, the palette's bearer requests, the console manifest and bundle, and
// the scripting. Digests and encodings are computed here independently of the service's own helpers.

#include "tools/devservice/dev_service.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vantu::devservice {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// RFC 7636, appendix B.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Has to stay the S256 challenge of kVerifier: authorize() sends this one and exchange() the
// other, so changing one alone makes the sign-ins here fail.
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
// Nothing has to listen on this port, as the tests read the Location header and do not follow it.
constexpr const char* kLoopbackRedirect = "http://localhost:47300/auth/callback";
constexpr const char* kAuthorizePath = "/realms/vantu/protocol/openid-connect/auth";

// Gives 64 lower-case digits. The result is compared with the manifest's digest as text, so the
// case of the letters matters.
std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  // Two digits and the closing zero that snprintf writes.
  char buf[3];
  for (unsigned char c : d) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// EVP_DecodeBlock knows only the standard alphabet, wants whole groups of four characters and
// counts padding as zero bytes. So the text is translated and padded before, and trailing zeros
// are cut after. That suits JSON, but would shorten binary data that ends in zeros.
std::string base64url_decode(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4 != 0) s += '=';
  std::string out(s.size(), '\0');
  // Four characters give three bytes, so a buffer as long as the input is enough. A negative
  // result means the text could not be decoded and leads to an empty string.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// Reads the part between the two dots and does not check the signature. A payload that cannot be
// decoded makes Json::parse throw, which fails the test.
Json jwt_payload(const std::string& token) {
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  return Json::parse(base64url_decode(token.substr(first + 1, second - first - 1)));
}

// Names and values come back percent-decoded. If a name is given twice one value is kept, so this
// map cannot show duplicates. A URL without a query gives an empty map.
std::map<std::string, std::string> query_of(const std::string& url) {
  std::map<std::string, std::string> out;
  auto q = url.find('?');
  if (q == std::string::npos) return out;
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1), params);
  for (const auto& [k, v] : params) out[k] = v;
  return out;
}

// The files of a gzip tar, by entry name.
std::map<std::string, std::string> unpack(const std::string& bytes) {
  std::map<std::string, std::string> files;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
  archive_entry* e = nullptr;
  // Ends at the end of the archive and also at an error, so a damaged bundle shows up as missing
  // files. The entry belongs to the archive and is used again for the next header, which is why
  // name and content are copied out.
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string content(static_cast<std::size_t>(archive_entry_size(e)), '\0');
    archive_read_data(a, content.data(), content.size());
    files[archive_entry_pathname(e)] = content;
  }
  archive_read_free(a);
  return files;
}

// A complete request that is accepted as it stands. Params is a multimap: a test that changes a
// value has to erase the old one first, since emplace alone adds a second.
httplib::Params good_authorization(const std::string& redirect = kLoopbackRedirect) {
  return {{"client_id", "vantu-platform"},
          {"response_type", "code"},
          {"scope", "openid"},
          {"redirect_uri", redirect},
          {"code_challenge", kChallenge},
          {"code_challenge_method", "S256"},
          {"state", "st-1"},
          {"ui_locales", "ko"}};
}

// Each test runs against a service of its own on real ports. The helpers follow the application's
// path: authorize() gets a code, exchange() trades it for tokens, sign_in() does both, and
// post_with_cookie() and bearer_get() use what came out.
class DevServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Also called in the middle of a test to restart the service with other options.
  void start(Options options = {}) {
    // The old service goes before the new one starts, so two of them do not share one state file
    // during a restart.
    service_.reset();
    auto s = DevService::start(std::move(options));
    ASSERT_TRUE(s) << s.error().text();
    service_ = std::move(*s);
  }

  // Usable only while a service is running; after service_.reset() it would dereference null.
  DevService& dev() { return *service_; }
  // Carries this run's scripting secret, as the programs that script the service do.
  httplib::Client client(const std::string& origin) {
    httplib::Client c(origin);
    // The redirect itself is what the tests look at, and its target does not answer.
    c.set_follow_location(false);
    // Goes with each request of this client, including those that need no secret. A test about the
    // secret has to make its own client.
    c.set_default_headers({{std::string(kDevSecretHeader), dev().dev_secret()}});
    return c;
  }
  // Makes a new client on each call from the current address, so it stays right after start() has
  // replaced the service.
  httplib::Client service() { return client(dev().service_url()); }
  httplib::Client identity() { return client(dev().identity_url()); }

  // The code of an approved authorization request.
  std::string authorize(const std::string& redirect = kLoopbackRedirect) {
    // A refused request is reported here and gives an empty code, which a later exchange then
    // fails on.
    auto res = identity().Get(kAuthorizePath, good_authorization(redirect), {});
    EXPECT_TRUE(res && res->status == 302);
    return res ? query_of(res->get_header_value("Location"))["code"] : "";
  }

  // The defaults match what authorize() sends by default, so a test creates a mismatch by changing
  // a single argument.
  httplib::Result exchange(const std::string& code, const std::string& verifier = kVerifier,
                           const std::string& redirect = kLoopbackRedirect) {
    Json body{{"code", code}, {"code_verifier", verifier}, {"redirect_uri", redirect}};
    return service().Post("/api/v1/auth/exchange", body.dump(), "application/json");
  }

  // A signed-in session: the access token and the refresh token.
  std::pair<std::string, std::string> sign_in() {
    // Signs in as the test user the service is set to at the moment. On failure it returns two
    // empty strings rather than parse an error body.
    auto res = exchange(authorize());
    EXPECT_TRUE(res && res->status == 200);
    if (!res || res->status != 200) return {};
    return {Json::parse(res->body)["data"]["access_token"], cookie_of(*res)};
  }

  // Expects the cookie at the start of the header with attributes after it, and gives an empty
  // string if it is not there.
  static std::string cookie_of(const httplib::Response& res) {
    std::smatch m;
    static const std::regex kCookie("^vantu_rt=([^;]*);");
    const std::string header = res.get_header_value("Set-Cookie");
    return std::regex_search(header, m, kCookie) ? m[1].str() : "";
  }

  // Another cookie stands in front, so the service has to pick its own out of the header rather
  // than take the whole value.
  httplib::Result post_with_cookie(const std::string& path, const std::string& cookie) {
    return service().Post(path, {{"Cookie", "theme=dark; vantu_rt=" + cookie}}, "", "application/json");
  }

  // An empty token sends no Authorization header at all, which is a different request from a
  // bearer header with nothing in it.
  httplib::Result bearer_get(const std::string& target, const std::string& token) {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return service().Get(target, h);
  }

  std::unique_ptr<DevService> service_;
};

// Each case changes one parameter of a good request, so the named fault can only come from that
// one. The answer must be a plain 400 without Location: a redirect would send the browser to an
// address that was just found wrong.
TEST_F(DevServiceTest, AuthorizationRefusesEachBadParameterWithoutRedirecting) {
  struct Case {
    const char* key;
    const char* value;  // null: the parameter is left out
    const char* fault;
  };
  // The two bad challenges fail for different reasons under one message: the first has 42
  // characters, the second has 43 but a "+", which base64url does not use. The redirect cases each
  // miss the accepted form by one detail: an IP address for localhost, a slash at the end, a port
  // above 65535, no port, or https.
  const Case cases[] = {
      {"client_id", nullptr, "client_id is missing"},
      {"client_id", "other-client", "client_id is not vantu-platform"},
      {"response_type", "token", "response_type is not code"},
      {"scope", "profile email", "scope does not include openid"},
      {"code_challenge_method", "plain", "code_challenge_method is not S256"},
      {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-c", "code_challenge is not 43"},
      {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw+cM", "code_challenge is not 43"},
      {"code_challenge", nullptr, "code_challenge is missing"},
      {"state", nullptr, "state is missing"},
      {"state", "", "state is empty"},
      {"redirect_uri", "http://127.0.0.1:47300/auth/callback", "redirect_uri is neither"},
      {"redirect_uri", "http://localhost:47300/auth/callback/", "redirect_uri is neither"},
      {"redirect_uri", "http://localhost:70000/auth/callback", "redirect_uri is neither"},
      {"redirect_uri", "http://localhost/auth/callback", "redirect_uri is neither"},
      {"redirect_uri", "https://localhost:47300/auth/callback", "redirect_uri is neither"},
      {"redirect_uri", "vantu://auth/callback/", "redirect_uri is neither"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(absent)"));
    auto params = good_authorization();
    // Removes the good value in each case; a null value then leaves the parameter out.
    params.erase(c.key);
    if (c.value) params.emplace(c.key, c.value);
    auto res = identity().Get(kAuthorizePath, params, {});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_FALSE(res->has_header("Location"));
    EXPECT_NE(res->body.find(c.fault), std::string::npos) << res->body;
  }

  auto twice = good_authorization();
  // Added without erasing the first, so the request carries two states. Neither may be picked
  // silently.
  twice.emplace("state", "st-2");
  auto res = identity().Get(kAuthorizePath, twice, {});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("state is given more than once"), std::string::npos);
}

// Any valid port is accepted for localhost, here even 8, and the application's own scheme as well.
TEST_F(DevServiceTest, AuthorizationRedirectsAtOnceWithACodeAndTheState) {
  for (const std::string redirect :
       {"http://localhost:47300/auth/callback", "http://localhost:8/auth/callback", "vantu://auth/callback"}) {
    SCOPED_TRACE(redirect);
    // A state as the application makes it: base64url, 32 characters.
    const std::string state = "q0-_Zb8xN2vT4uYwA9sK1mPcL7eRfGhJ";
    auto params = good_authorization(redirect);
    params.erase("state");
    params.emplace("state", state);
    // "openid" comes second here: it has to be one of the words of the scope, not the first or the
    // only one.
    params.erase("scope");
    params.emplace("scope", "profile openid");
    auto res = identity().Get(kAuthorizePath, params, {});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    const std::string location = res->get_header_value("Location");
    // Compared as raw text, so the redirect address must come back unchanged with the code as its
    // first parameter.
    EXPECT_TRUE(location.starts_with(redirect + "?code=")) << location;
    auto q = query_of(location);
    EXPECT_EQ(q["state"], state) << location;
    EXPECT_FALSE(q["code"].empty());
  }
  // Another realm is not the identity server's.
  auto other = identity().Get("/realms/other/protocol/openid-connect/auth", good_authorization(), {});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

// The good exchange comes first, to show that the helpers' defaults work. Without it the refusals
// below could all have one common cause.
TEST_F(DevServiceTest, ExchangeHandsOutTokensOnlyForTheRightVerifierRedirectAndAFreshCode) {
  auto ok = exchange(authorize());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  auto body = Json::parse(ok->body);
  // The lifetime of the access token in seconds, unless a test sets another.
  EXPECT_EQ(body["data"]["expires_in"], 900);
  EXPECT_EQ(jwt_payload(body["data"]["access_token"])["sub"], "u1");
  // The whole header is matched, so a missing, added or reordered attribute fails as well.
  EXPECT_TRUE(std::regex_match(ok->get_header_value("Set-Cookie"),
                               std::regex("vantu_rt=[A-Za-z0-9_-]{43}; Path=/api/v1/auth; HttpOnly; SameSite=Strict")))
      << ok->get_header_value("Set-Cookie");

  struct Case {
    const char* name;
    // A function, so that a case's requests go out when its turn comes and not while the table is
    // built. One case moves the clock, and codes made too early would expire with it.
    std::function<httplib::Result()> send;
  };
  const Case refused[] = {
      {"wrong verifier", [&] { return exchange(authorize(), "wrong-verifier-but-of-a-good-length-abcdefghij"); }},
      {"another redirect URI", [&] { return exchange(authorize(), kVerifier, "vantu://auth/callback"); }},
      {"reused code",
       [&] {
         auto code = authorize();
         EXPECT_EQ(exchange(code)->status, 200);
         return exchange(code);
       }},
      {"code tried before with a wrong verifier",
       [&] {
         auto code = authorize();
         // The failed attempt spends the code: the right verifier that follows is refused too, so
         // a code cannot be used for a series of guesses.
         EXPECT_EQ(exchange(code, "wrong-verifier-but-of-a-good-length-abcdefghij")->status, 400);
         return exchange(code);
       }},
      {"expired code",
       [&] {
         auto code = authorize();
         // One second past the 60 that a code lives. The clock stays moved, but later cases fetch
         // their codes afterwards and are not affected.
         dev().advance_clock(61s);
         return exchange(code);
       }},
      {"unknown code", [&] { return exchange("no-such-code"); }},
      {"verifier too short", [&] { return exchange(authorize(), "abc"); }},
      {"not JSON",
       [&] { return service().Post("/api/v1/auth/exchange", "code=x", "application/x-www-form-urlencoded"); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto res = c.send();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The same body for each refusal, so the answer does not tell which check failed. No cookie
    // may come with it either.
    EXPECT_EQ(Json::parse(res->body), (Json{{"error", {{"message", "invalid_grant"}}}}));
    EXPECT_FALSE(res->has_header("Set-Cookie"));
  }

  // A code still counts as fresh just before its 60 seconds are up.
  auto code = authorize();
  // The counterpart of the 61 seconds above: together the two pin the limit from both sides.
  dev().advance_clock(59s);
  EXPECT_EQ(exchange(code)->status, 200);
}

// Each refresh token works once. The answer carries its successor, which has to be used the next
// time.
TEST_F(DevServiceTest, RefreshRotatesTheCookieAndTheOldOneDies) {
  auto [token, first] = sign_in();
  auto renewed = post_with_cookie("/api/v1/auth/refresh", first);
  ASSERT_TRUE(renewed);
  ASSERT_EQ(renewed->status, 200);
  const std::string second = cookie_of(*renewed);
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  // The clock has not been moved between the two, so the tokens have to differ by more than their
  // time.
  EXPECT_NE(Json::parse(renewed->body)["data"]["access_token"], token);

  auto stale = post_with_cookie("/api/v1/auth/refresh", first);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 401);
  EXPECT_EQ(Json::parse(stale->body), (Json{{"error", {{"message", "expired"}}}}));
  // Using the old token again did not harm the session: its successor still works.
  EXPECT_EQ(post_with_cookie("/api/v1/auth/refresh", second)->status, 200);

  // No cookie at all is answered like a spent one, with 401 and not as a malformed request.
  auto none = service().Post("/api/v1/auth/refresh", "", "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
}

TEST_F(DevServiceTest, WithoutRotationTheCookieStaysAndNoneIsSent) {
  dev().set_rotation(false);
  auto [token, cookie] = sign_in();
  // Twice with the same cookie, since a single refresh would also succeed with rotation on.
  for (int i = 0; i < 2; ++i) {
    auto res = post_with_cookie("/api/v1/auth/refresh", cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Set-Cookie"));
  }
}

TEST_F(DevServiceTest, LogoutRevokesTheRefreshToken) {
  auto [token, cookie] = sign_in();
  auto out = post_with_cookie("/api/v1/auth/logout", cookie);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 204);
  // The session is gone on the service's side: a client that kept the cookie cannot renew with it.
  EXPECT_EQ(post_with_cookie("/api/v1/auth/refresh", cookie)->status, 401);
  // Without a cookie, or a second time, it still answers 204.
  EXPECT_EQ(post_with_cookie("/api/v1/auth/logout", cookie)->status, 204);
  EXPECT_EQ(service().Post("/api/v1/auth/logout", "", "application/json")->status, 204);
}

TEST_F(DevServiceTest, BearerPathsNeedALiveTokenAndAnswerOnlyTheQueriesTheApplicationSends) {
  auto [token, cookie] = sign_in();
  struct Case {
    const char* method;
    const char* target;
  };
  // Targets are matched with their exact query, including the order: agents take page before
  // limit, connection types limit before page.
  const Case paths[] = {
      {"GET", "/api/v1/agents?page=1&limit=200"},
      {"GET", "/api/v1/ai/conversations?limit=20"},
      {"GET", "/api/v1/spaces"},
      {"GET", "/api/v1/me/skills"},
      {"GET", "/api/v1/connections?limit=200"},
      {"GET", "/api/v1/connection-types?limit=200&page=1"},
      {"GET", "/api/v1/artifacts?limit=50"},
      {"GET", "/api/v1/artifacts?limit=50&q=report"},
      {"GET", "/api/v1/agents/A/projects?limit=200"},
      {"GET", "/api/v1/ai/conversations/search?q=%ED%9A%8C%EC%9D%98&limit=20"},
      {"GET", "/api/v1/users/me/preferences"},
      {"POST", "/api/v1/ai/agent-route"},
  };
  const std::string route_body = R"({"content":"hi","default_agent_id":null,"on_unsure":"ask"})";
  // Sends the case with the given bearer, or with no Authorization header for an empty one. The
  // body matters only for the POST.
  auto send = [&](const Case& c, const std::string& bearer) {
    httplib::Headers h;
    if (!bearer.empty()) h.emplace("Authorization", "Bearer " + bearer);
    return std::string(c.method) == "GET" ? service().Get(c.target, h)
                                          : service().Post(c.target, h, route_body, "application/json");
  };
  for (const auto& c : paths) {
    SCOPED_TRACE(c.target);
    auto with = send(c, token);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 200);
    EXPECT_TRUE(Json::accept(with->body));
    // Nothing, a text that is no token, and a good token with one character too many; the last
    // would pass a check that looks only at the beginning.
    for (const std::string& bad : {std::string(), std::string("not-a-token"), token + "x"}) {
      auto without = send(c, bad);
      ASSERT_TRUE(without);
      EXPECT_EQ(without->status, 401);
    }
  }

  // The token is good here, so 404 speaks about the target alone: parameters in another order,
  // missing or added, and an agent the user does not have.
  for (const char* other : {"/api/v1/agents?limit=200&page=1", "/api/v1/agents", "/api/v1/spaces?page=2",
                            "/api/v1/ai/conversations/search?q=a", "/api/v1/agents/Z/projects?limit=200"}) {
    SCOPED_TRACE(other);
    auto res = bearer_get(other, token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }

  // A token past its lifetime is refused like none.
  dev().set_token_lifetime(120s);
  // Signs in after the lifetime was changed, so that this token is issued with the 120 seconds. It
  // is tried once while alive, to show that the later 401 comes from the clock.
  auto [short_lived, c2] = sign_in();
  EXPECT_EQ(bearer_get("/api/v1/spaces", short_lived)->status, 200);
  // One second past the lifetime.
  dev().advance_clock(121s);
  EXPECT_EQ(bearer_get("/api/v1/spaces", short_lived)->status, 401);
}

TEST_F(DevServiceTest, TheDefaultUserHasAgentsABCAndTheRoutePicksB) {
  auto [token, cookie] = sign_in();
  // Collects one field of each entry in the order of the answer, so the comparisons below check
  // order and repeats too.
  auto ids = [](const Json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e[key]);
    return out;
  };
  auto agents = Json::parse(bearer_get("/api/v1/agents?page=1&limit=200", token)->body);
  EXPECT_EQ(ids(agents["items"], "id"), (std::vector<std::string>{"A", "B", "C"}));
  auto conversations = Json::parse(bearer_get("/api/v1/ai/conversations?limit=20", token)->body);
  // One agent for each conversation, so B appears twice.
  EXPECT_EQ(ids(conversations["data"]["items"], "agent_id"), (std::vector<std::string>{"B", "A", "B"}));
  auto route = service().Post("/api/v1/ai/agent-route", {{"Authorization", "Bearer " + token}}, R"({"content":"hi"})",
                              "application/json");
  EXPECT_EQ(Json::parse(route->body)["data"]["agent_id"], "B");
  // The search looks in titles and snippets; the artifacts in file names.
  auto hits = Json::parse(bearer_get("/api/v1/ai/conversations/search?q=%ED%9A%8C%EC%9D%98&limit=20", token)->body);
  EXPECT_EQ(ids(hits["data"]["items"], "conversation_id"), (std::vector<std::string>{"c3"}));
  auto files = Json::parse(bearer_get("/api/v1/artifacts?limit=50&q=REPORT", token)->body);
  EXPECT_EQ(ids(files["data"], "id"), (std::vector<std::string>{"f1"}));
  auto refused =
      service().Post("/api/v1/ai/agent-route", {{"Authorization", "Bearer " + token}}, "{}", "application/json");
  // The token is good, so the refusal is about the body, which lacks the content.
  EXPECT_EQ(refused->status, 400);
}

TEST_F(DevServiceTest, SignInAsAnotherTestUser) {
  struct Case {
    const char* user;
    Json claims;  // without iat, exp and jti
    std::vector<std::string> agents;
  };
  // u3 has neither email nor name, only a preferred user name, and no agents, which covers the
  // sparse profile and the empty list. u1 comes last to show that switching back to the default
  // user works.
  const Case cases[] = {
      {"u2", {{"sub", "u2"}, {"email", "u2@vantu.test"}, {"name", "Lee Dul"}}, {"E", "F"}},
      {"u3", {{"sub", "u3"}, {"preferred_username", "sam"}}, {}},
      {"u1", {{"sub", "u1"}, {"email", "u1@vantu.test"}, {"name", "김하나"}}, {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // Has to come before sign_in(), which signs in whoever is set at that moment.
    ASSERT_TRUE(dev().sign_in_as(c.user));
    auto [token, cookie] = sign_in();
    auto payload = jwt_payload(token);
    // These three change with each token. Without them the rest can be compared whole, so an
    // unexpected extra claim fails as well.
    for (const char* stamp : {"iat", "exp", "jti"}) payload.erase(stamp);
    EXPECT_EQ(payload, c.claims);
    const auto listed = Json::parse(bearer_get("/api/v1/agents?page=1&limit=200", token)->body);
    std::vector<std::string> agents;
    for (const auto& a : listed["items"]) agents.push_back(a["id"]);
    EXPECT_EQ(agents, c.agents);
  }
  EXPECT_FALSE(dev().sign_in_as("u9"));
}

// A denial is used up by the next authorization request, and the last line of the test gets a code
// again.
TEST_F(DevServiceTest, ADenialRedirectsWithTheErrorOnce) {
  // No state is given, so the one from the request is sent back; the second denial gives its own,
  // which replaces it.
  dev().deny_next({"access_denied", "사용자가 거부했어요", std::nullopt});
  auto denied = identity().Get(kAuthorizePath, good_authorization(), {});
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 302);
  auto q = query_of(denied->get_header_value("Location"));
  // The whole query is compared, so a code sent along with the error would fail here.
  EXPECT_EQ(q, (std::map<std::string, std::string>{
                   {"error", "access_denied"}, {"error_description", "사용자가 거부했어요"}, {"state", "st-1"}}));

  dev().deny_next({"server_error", std::nullopt, "other-state"});
  q = query_of(identity().Get(kAuthorizePath, good_authorization(), {})->get_header_value("Location"));
  EXPECT_EQ(q, (std::map<std::string, std::string>{{"error", "server_error"}, {"state", "other-state"}}));

  EXPECT_FALSE(authorize().empty());
}

// A scripted answer replaces the usual one for a number of requests on its path, here two, and the
// third request is answered normally.
TEST_F(DevServiceTest, ScriptedAnswersComeFirstForTheirCountThenTheUsualAnswer) {
  auto [token, cookie] = sign_in();
  dev().script("/api/v1/spaces", {503, R"({"error":{"message":"maintenance"}})", 0ms, 2});
  for (int i = 0; i < 2; ++i) {
    auto res = bearer_get("/api/v1/spaces", token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  }
  EXPECT_EQ(bearer_get("/api/v1/spaces", token)->status, 200);

  // The same over HTTP; answers of one path queue up, and one without a status only delays the usual answer.
  auto config = service().Post("/__dev/config", R"({"answers":[
      {"path":"/api/v1/me/skills","status":500,"body":"boom"},
      {"path":"/api/v1/me/skills","delayMs":150}]})",
                               "application/json");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 204);
  // Takes the first of the two queued answers. Without a count an answer serves one request, so
  // the next request meets the delayed one.
  auto boom = bearer_get("/api/v1/me/skills", token);
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body, "boom");
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(bearer_get("/api/v1/me/skills", token)->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);

  struct Bad {
    const char* body;
    const char* message;
  };
  // Each body has one fault, and the message has to name it. A misspelt key such as "rotaton" is
  // refused rather than passed over, so a typing error cannot leave a test running with the usual
  // behaviour.
  for (const Bad& b :
       {Bad{R"({"rotation":"yes"})", "config.rotation has the wrong type"},
        Bad{R"({"rotaton":false})", "unknown key config.rotaton"}, Bad{R"({"user":"u9"})", "unknown test user u9"},
        Bad{R"({"answers":[{"path":"x","status":200}]})", "answers[].path must be a path"},
        Bad{R"({"listeners":{"service":"off"}})", "listeners.service must be"}, Bad{"[]", "not a JSON object"}}) {
    SCOPED_TRACE(b.body);
    auto res = service().Post("/__dev/config", b.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(res->body.find(b.message), std::string::npos) << res->body;
  }
}

TEST_F(DevServiceTest, TheManifestNamesTheBundleByDigestAndTheBundleHoldsAVersionedAppHtml) {
  // Reads the manifest anew each time, as publishing changes it. The ordered type keeps the keys
  // as they were sent; the plain one would sort them and make the check of their order pointless.
  auto read_manifest = [&] {
    auto res = service().Get("/desktop/console/manifest.json");
    EXPECT_TRUE(res && res->status == 200);
    return nlohmann::ordered_json::parse(res->body);
  };
  auto manifest = read_manifest();
  std::vector<std::string> keys;
  for (const auto& [k, v] : manifest.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "url", "sha256", "minHostVersion", "notes"}));
  EXPECT_EQ(manifest["version"], "1.0.0");
  EXPECT_EQ(manifest["url"], "bundle-1.0.0.tar.gz");
  EXPECT_EQ(manifest["minHostVersion"], "0.1.0");
  EXPECT_TRUE(manifest["notes"].is_string());
  EXPECT_EQ(dev().manifest_url(), dev().service_url() + "/desktop/console/manifest.json");

  // The url is relative to the manifest's own address.
  auto bundle = service().Get("/desktop/console/bundle-1.0.0.tar.gz");
  ASSERT_TRUE(bundle);
  // The digest covers the bytes of the archive as downloaded, not the files in it.
  EXPECT_EQ(sha256_hex(bundle->body), manifest["sha256"]);
  auto files = unpack(bundle->body);
  ASSERT_TRUE(files.count("app.html"));
  // The version is written into the page too, so a loaded console can be matched with its
  // manifest.
  EXPECT_NE(files["app.html"].find("content=\"1.0.0\""), std::string::npos);
  EXPECT_TRUE(files.count("console.js"));
  // The archive is flat: a name with a slash would mean a folder inside it.
  for (const auto& [name, content] : files) EXPECT_EQ(name.find('/'), std::string::npos) << name;

  // The fields are the version, the lowest host version, the notes and whether to give a wrong
  // digest.
  ASSERT_TRUE(dev().publish({"1.1.0", "0.2.0", "새 버전", false}));
  manifest = read_manifest();
  EXPECT_EQ(manifest["version"], "1.1.0");
  EXPECT_EQ(manifest["url"], "bundle-1.1.0.tar.gz");
  EXPECT_EQ(manifest["minHostVersion"], "0.2.0");
  EXPECT_EQ(manifest["notes"], "새 버전");
  auto newer = service().Get("/desktop/console/bundle-1.1.0.tar.gz");
  EXPECT_EQ(sha256_hex(newer->body), manifest["sha256"]);
  EXPECT_NE(unpack(newer->body)["app.html"].find("content=\"1.1.0\""), std::string::npos);
  // Publishing keeps the older bundle, so whoever still holds the previous manifest can finish the
  // download.
  EXPECT_EQ(service().Get("/desktop/console/bundle-1.0.0.tar.gz")->status, 200);

  // Without a lowest host version the manifest reads null there, and the last field asks for a
  // wrong digest.
  ASSERT_TRUE(dev().publish({"1.2.0", std::nullopt, std::nullopt, true}));
  manifest = read_manifest();
  EXPECT_TRUE(manifest["minHostVersion"].is_null());
  auto wrong = service().Get("/desktop/console/bundle-1.2.0.tar.gz");
  // The wrong digest still has the right length, so it is only found by comparing it with the
  // bundle and not by its form.
  EXPECT_EQ(manifest["sha256"].get<std::string>().size(), 64u);
  EXPECT_NE(sha256_hex(wrong->body), manifest["sha256"]);
}

TEST_F(DevServiceTest, TheRequestListNamesWhatCameButHoldsNoSecret) {
  // Five requests are made that carry secrets in all the places they can travel: in the query, the
  // body, a cookie and a header.
  auto params = good_authorization();
  auto authorized = identity().Get(kAuthorizePath, params, {});
  const std::string code = query_of(authorized->get_header_value("Location"))["code"];
  auto exchanged = exchange(code);
  const std::string access = Json::parse(exchanged->body)["data"]["access_token"];
  const std::string first = cookie_of(*exchanged);
  auto refreshed = post_with_cookie("/api/v1/auth/refresh", first);
  const std::string second = cookie_of(*refreshed);
  bearer_get("/api/v1/spaces", access);
  post_with_cookie("/api/v1/auth/logout", second);

  auto listed = service().Get("/__dev/requests");
  ASSERT_TRUE(listed);
  for (const std::string& secret : {code, access, first, second, std::string(kVerifier), std::string(kChallenge)}) {
    // An empty text is found in any text, so a secret that was not obtained would otherwise fail
    // below for a misleading reason.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(listed->body.find(secret), std::string::npos);
  }
  const auto list = Json::parse(listed->body);
  // Reading the list is not itself listed, so the count stays at five, also for the call at the
  // end.
  ASSERT_EQ(list.size(), 5u);
  // For the query only the parameter names are kept, sorted, and for the cookie and the
  // authorization only whether they were there.
  EXPECT_EQ(list[0], (Json{{"listener", "identity"},
                           {"method", "GET"},
                           {"path", kAuthorizePath},
                           {"query",
                            {"client_id", "code_challenge", "code_challenge_method", "redirect_uri", "response_type",
                             "scope", "state", "ui_locales"}},
                           {"cookie", false},
                           {"authorization", false},
                           {"status", 302}}));
  // The two flags are told apart: refreshing sends just the cookie, and the request for the spaces
  // just the bearer token.
  EXPECT_EQ(list[2]["path"], "/api/v1/auth/refresh");
  EXPECT_TRUE(list[2]["cookie"]);
  EXPECT_FALSE(list[2]["authorization"]);
  EXPECT_EQ(list[3]["path"], "/api/v1/spaces");
  EXPECT_TRUE(list[3]["authorization"]);
  EXPECT_FALSE(list[3]["cookie"]);
  EXPECT_EQ(dev().requests().size(), 5u);
}

TEST_F(DevServiceTest, BothListenersAnswerTheProbeAndEachCanGoDownAndUpOnItsPort) {
  EXPECT_EQ(service().Get("/")->status, 200);
  EXPECT_EQ(identity().Get("/")->status, 200);
  EXPECT_NE(dev().service_url(), dev().identity_url());

  const std::string service_url = dev().service_url();
  ASSERT_TRUE(dev().set_listener(Listener::Service, false));
  // No answer at all, not an error status: the result converts to false when the connection fails.
  EXPECT_FALSE(service().Get("/"));
  EXPECT_EQ(identity().Get("/")->status, 200);
  ASSERT_TRUE(dev().set_listener(Listener::Service, true));
  // The port must be the same after coming back, because the application keeps the address it was
  // started with.
  EXPECT_EQ(dev().service_url(), service_url);
  EXPECT_EQ(service().Get("/")->status, 200);

  // Over HTTP, through the other listener it happens before the answer; through its own, right after it.
  EXPECT_EQ(service().Post("/__dev/config", R"({"listeners":{"identity":"down"}})", "application/json")->status, 204);
  // Checked at once, without waiting, since the other listener answers only after this one is
  // down.
  EXPECT_FALSE(identity().Get("/"));
  EXPECT_EQ(service().Post("/__dev/config", R"({"listeners":{"identity":"up"}})", "application/json")->status, 204);
  EXPECT_EQ(identity().Get("/")->status, 200);
  EXPECT_EQ(service().Post("/__dev/config", R"({"listeners":{"service":"down"}})", "application/json")->status, 204);
  bool down = false;
  // The listener has to send its own 204 before it can go down, so the moment is not fixed. This
  // tries up to 100 times with 10 ms between, about one second, and stops at the first failed
  // connection.
  for (int i = 0; i < 100 && !down; ++i, std::this_thread::sleep_for(10ms)) down = !service().Get("/");
  EXPECT_TRUE(down);
}

TEST_F(DevServiceTest, TheStateFileKeepsRefreshTokensAcrossRestartsAsDigestsOnly) {
  vantu::testing::TempDir dir("devservice");
  const auto file = dir.path() / "state.json";
  Options options;
  options.state_file = file;
  // SetUp() has already started a service without a state file; this one replaces it.
  start(options);
  auto [token, cookie] = sign_in();
  const std::string saved = vantu::testing::read_file(file);
  EXPECT_FALSE(saved.empty());
  // The file must not hold the refresh token itself, which could be used by whoever reads it.
  EXPECT_EQ(saved.find(cookie), std::string::npos);
  // Saving must leave no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  // The new service knows the cookie only from the file, so a successful refresh proves that it
  // was saved and read back.
  start(options);
  auto renewed = post_with_cookie("/api/v1/auth/refresh", cookie);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->status, 200);
  // Rotation is written too: after another restart only the new cookie works.
  const std::string next = cookie_of(*renewed);
  start(options);
  // The spent token stays spent after the restart; had the rotation not been saved, it would work
  // again.
  EXPECT_EQ(post_with_cookie("/api/v1/auth/refresh", cookie)->status, 401);
  EXPECT_EQ(post_with_cookie("/api/v1/auth/refresh", next)->status, 200);

  // Stops the running service before the file is overwritten, so that the text written here is
  // what the next start finds.
  service_.reset();
  vantu::testing::write_file(file, "not json");
  auto refused = DevService::start(options);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("cannot be read"), std::string::npos);
  // A file that cannot be read makes the start fail and is left as it is, so its content is not
  // lost to a fresh state.
  EXPECT_EQ(vantu::testing::read_file(file), "not json");
}

// Any local user and any web page can reach the loopback ports: scripting needs the secret of the run, the
// service's own host names and no other page's origin. The console's page may only switch the test user and
// publish the built-in test console.
TEST_F(DevServiceTest, ScriptingIsRefusedWithoutTheSecretFromAnotherOriginOrHost) {
  // The cases with another host name keep the right port, so only the name can be the reason for
  // the answer.
  const std::string port = dev().service_url().substr(dev().service_url().rfind(':') + 1);
  // Would replace the manifest if it were accepted; the end of the test looks whether it did.
  const std::string evil = R"({"answers":[{"path":"/desktop/console/manifest.json","status":200,"body":"{}"}]})";
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string path;
    std::string body;
    int status;
  };
  const httplib::Headers secret{{std::string(kDevSecretHeader), dev().dev_secret()}};
  // Takes the headers by value, so the shared set with the secret stays as it is for the other
  // cases.
  auto with = [&](httplib::Headers h, const httplib::Headers& more) {
    h.insert(more.begin(), more.end());
    return h;
  };
  // Each refusal is one step away from something accepted. The wrong secret has the right length,
  // so its content must decide. The console's page may publish, but not with a wrong digest. The
  // cases run in order against one service, and the version published here is the one expected at
  // the end.
  const std::vector<Case> cases = {
      {"no secret", {}, "/__dev/config", evil, 403},
      {"a wrong secret",
       {{std::string(kDevSecretHeader), std::string(dev().dev_secret().size(), 'A')}},
       "/__dev/config",
       evil,
       403},
      {"no secret, the request list", {}, "/__dev/requests", "", 403},
      {"the secret from another origin", with(secret, {{"Origin", "http://evil.example"}}), "/__dev/config", evil, 403},
      {"the secret through another host name", with(secret, {{"Host", "rebound.example:" + port}}), "/__dev/config",
       evil, 403},
      {"the console's page scripting answers", {{"Origin", "vantu://localhost"}}, "/__dev/config", evil, 403},
      {"the console's page with a wrong digest",
       {{"Origin", "vantu://localhost"}},
       "/__dev/config",
       R"({"publish":{"version":"9.0.0","wrongSha256":true}})",
       403},
      {"the console's page switching the user",
       {{"Origin", "vantu://localhost"}},
       "/__dev/config",
       R"({"user":"u2"})",
       204},
      {"the console's page publishing",
       {{"Origin", "vantu://localhost"}},
       "/__dev/config",
       R"({"publish":{"version":"1.0.1","notes":"n"}})",
       204},
      {"the secret", secret, "/__dev/config", R"({"rotation":false})", 204},
      {"the secret through localhost", with(secret, {{"Host", "localhost:" + port}}), "/__dev/config",
       R"({"rotation":true})", 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A plain client, as client() would add the secret to each request and no case could go
    // without it.
    httplib::Client bare(dev().service_url());
    // An empty body stands for a GET.
    auto res = c.body.empty() ? bare.Get(c.path, c.headers) : bare.Post(c.path, c.headers, c.body, "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    // The header lets a page read the answer. It appears only when the request was accepted and
    // came with an origin, so a refused page learns nothing and a program without an origin does
    // not get it.
    EXPECT_EQ(res->has_header("Access-Control-Allow-Origin"), c.status != 403 && c.headers.count("Origin") != 0);
  }
  // None of the refused scripting took: the manifest is the service's own.
  auto manifest = service().Get("/desktop/console/manifest.json");
  ASSERT_TRUE(manifest);
  // 1.0.1 is what the console's page published above. The scripted manifest had an empty object as
  // its body and would give no version.
  EXPECT_EQ(Json::parse(manifest->body)["version"], "1.0.1");
  // The console's download link needs no secret.
  httplib::Client bare(dev().service_url());
  EXPECT_EQ(bare.Get("/__dev/download/vantu-demo.txt")->status, 200);
}

}  // namespace
}  // namespace vantu::devservice
