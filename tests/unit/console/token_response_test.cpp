// Reading the service's answers to the token exchange and refresh.
#include <gtest/gtest.h>

#include "src/console/auth.hpp"

namespace vantu::auth {
namespace {

// Builds a service answer without a network. Headers default to none, so tests that leave them out
// also expect no refresh token.
http::Response answer(long status, std::string body, http::Headers headers = {}) {
  return http::Response{status, std::move(headers), std::move(body)};
}

TEST(TokenResponseTest, TheTokenObjectIsDataOrTheBodyAndExpiresInFallsBackTo300) {
  struct Case {
    const char* body;
    std::uint64_t expires_in;
  };
  // A whole number from 0 up to the largest 64-bit value is taken as it is; 0 is kept and not
  // mistaken for a missing field. Negative, fractional, quoted and null values do not fail the
  // sign-in but give 300.
  const Case cases[] = {
      {R"({"data":{"access_token":"a.b.c","expires_in":900}})", 900},
      {R"({"access_token":"a.b.c","expires_in":900})", 900},
      {R"({"access_token":"a.b.c","expires_in":0})", 0},
      {R"({"access_token":"a.b.c","expires_in":18446744073709551615})", 18446744073709551615u},
      {R"({"access_token":"a.b.c"})", 300},
      {R"({"access_token":"a.b.c","expires_in":-1})", 300},
      {R"({"access_token":"a.b.c","expires_in":1.5})", 300},
      {R"({"access_token":"a.b.c","expires_in":"900"})", 300},
      {R"({"access_token":"a.b.c","expires_in":null})", 300},
  };
  for (const auto& c : cases) {
    auto read = read_token_response(answer(200, c.body));
    ASSERT_TRUE(read) << c.body << ": " << read.error().text();
    EXPECT_EQ(read->access_token, "a.b.c") << c.body;
    EXPECT_EQ(read->expires_in, c.expires_in) << c.body;
    EXPECT_EQ(read->refresh_token, std::nullopt) << c.body;
  }
}

TEST(TokenResponseTest, ErrorTextsAndWhichOfThemAreRejections) {
  struct Case {
    long status;
    const char* body;
    const char* text;
    bool rejected;
  };
  // Statuses 400, 401 and 403 count as rejections; 402, 404 and the 5xx rows do not, and their
  // text carries the standard reason phrase if there is one, which 599 lacks. When "error" is an
  // object, its message alone counts: a 5 there gives the unknown-error text even though a
  // top-level message exists. When "error" is plain text, the top-level message is used.
  const Case cases[] = {
      {401, R"({"error":{"message":"expired"}})", "인증 서버가 요청을 거절했어요 (401): expired", true},
      {400, R"({"message":"bad"})", "인증 서버가 요청을 거절했어요 (400): bad", true},
      {403, "", "인증 서버가 요청을 거절했어요 (403): 알 수 없는 오류", true},
      {404, R"({"message":"gone"})", "인증 서버 오류 (404 Not Found): gone", false},
      {502, "<html><body>Bad Gateway</body></html>", "인증 서버 오류 (502 Bad Gateway): 알 수 없는 오류", false},
      {402, R"({"message":"pay"})", "인증 서버 오류 (402 Payment Required): pay", false},
      {500, R"({"error":{"message":5},"message":"ignored"})",
       "인증 서버 오류 (500 Internal Server Error): 알 수 없는 오류", false},
      {500, R"({"error":"flat","message":"used"})", "인증 서버 오류 (500 Internal Server Error): used", false},
      {599, "{}", "인증 서버 오류 (599): 알 수 없는 오류", false},
      {200, R"({"data":{"token":"x"}})", "응답에 access_token 이 없어요", false},
      {200, R"({"access_token":7})", "응답에 access_token 이 없어요", false},
      {200, "not json", "응답에 access_token 이 없어요", false},
  };
  for (const auto& c : cases) {
    // A cookie on a refused answer is never taken.
    auto read = read_token_response(answer(c.status, c.body, {{"Set-Cookie", "vantu_rt=r1"}}));
    ASSERT_FALSE(read) << c.status << " " << c.body;
    EXPECT_EQ(read.error().text(), c.text);
    // Callers can tell a rejection by this mark without comparing texts. A 200 answer without a
    // usable access token is an error too, but not a rejection.
    EXPECT_EQ(read.error().is(kAuthRejected), c.rejected) << c.text;
  }
}

TEST(TokenResponseTest, TheRefreshTokenIsTheFirstUsableVantuRtCookie) {
  struct Case {
    http::Headers headers;
    std::optional<std::string> token;
  };
  // Header names match in any case, the cookie name exactly. The value ends at the semicolon and
  // loses its outer spaces, so "  vantu_rt=spaced  ; Secure" gives "spaced". An empty or non-ASCII
  // value is skipped and the search goes on to the next cookie, while a tab inside a value is
  // accepted.
  const Case cases[] = {
      {{{"Set-Cookie", "vantu_rt=; Max-Age=0"}, {"Set-Cookie", "vantu_rt=second; Path=/api/v1/auth; HttpOnly"}},
       "second"},
      {{{"set-cookie", "other=x"}, {"Set-Cookie", "  vantu_rt=spaced  ; Secure"}}, "spaced"},
      {{{"Set-Cookie", "vantu_rt=caf\xC3\xA9"}, {"Set-Cookie", "vantu_rt=ascii"}}, "ascii"},
      {{{"Set-Cookie", "vantu_rt=a\tb"}}, "a\tb"},
      {{{"Set-Cookie", "vantu_rt=one"}, {"Set-Cookie", "vantu_rt=two"}}, "one"},
      {{{"Set-Cookie", "vantu_rt"}, {"Set-Cookie", "VANTU_RT=x"}, {"Set-Cookie", "vantu_rt_old=x"}}, std::nullopt},
      {{}, std::nullopt},
  };
  // The body is the same valid token object for each row, so a missing or unusable cookie leaves
  // the read successful and just the refresh token empty.
  for (const auto& c : cases) {
    auto read = read_token_response(answer(200, R"({"access_token":"a.b.c"})", c.headers));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->refresh_token, c.token) << c.headers.size();
  }
}

}  // namespace
}  // namespace vantu::auth
