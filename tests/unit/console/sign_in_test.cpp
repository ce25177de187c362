// The values and texts of a browser sign-in that need no running application.
#include <gtest/gtest.h>

#include "src/console/auth.hpp"

namespace vantu::auth {
namespace {

TEST(SignInTest, TheCallbackPortIsAU16WithOnePlusElse47300) {
  // One leading plus is accepted, so "+8080" gives 8080 while "++80" falls back. 70000 is above
  // the 16-bit limit of 65535, and 0 is turned down although it would fit. Bad input yields the
  // default port, not an error.
  const std::pair<std::optional<std::string_view>, std::uint16_t> cases[] = {
      {std::nullopt, 47300}, {"", 47300},     {"abc", 47300},  {"70000", 47300}, {"0", 47300},
      {"-1", 47300},         {"++80", 47300}, {"+8080", 8080}, {"65535", 65535}, {"1", 1},
  };
  for (const auto& [variable, port] : cases) EXPECT_EQ(callback_port(variable), port) << variable.value_or("unset");
}

TEST(SignInTest, TheRedirectVariableKnowsOnlyItsOwnTwoSpellings) {
  using state::AuthRedirect;
  struct Case {
    std::optional<std::string_view> variable;
    AuthRedirect setting;
    RedirectMode mode;
  };
  // A known spelling overrides the setting, whichever way the setting points. An unknown one, such
  // as "deepLink" with its capital L, is treated like an unset variable: it gives Loopback or
  // DeepLink according to the setting.
  const Case cases[] = {
      {std::nullopt, AuthRedirect::Loopback, RedirectMode::Loopback},
      {std::nullopt, AuthRedirect::DeepLink, RedirectMode::DeepLink},
      {"loopback", AuthRedirect::DeepLink, RedirectMode::Loopback},
      {"deep-link", AuthRedirect::Loopback, RedirectMode::DeepLink},
      {"deepLink", AuthRedirect::Loopback, RedirectMode::Loopback},
      {"deepLink", AuthRedirect::DeepLink, RedirectMode::DeepLink},
  };
  for (const auto& c : cases) EXPECT_EQ(redirect_mode(c.variable, c.setting), c.mode) << c.variable.value_or("unset");
}

TEST(SignInTest, PkceValuesHaveTheirLengthsAndTheChallengeIsS256) {
  // The argument counts random bytes, not characters. Base64 turns 3 bytes into 4 characters, so
  // 48 bytes give 64 and 24 give 32, with no padding needed.
  EXPECT_EQ(random_urlsafe(48).size(), 64u);
  EXPECT_EQ(random_urlsafe(24).size(), 32u);
  EXPECT_NE(random_urlsafe(24), random_urlsafe(24));
  // The example pair of the PKCE standard.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits a character that takes 43 characters,
  // and the padding sign that would make it 44 must be left off.
  EXPECT_EQ(code_challenge(random_urlsafe(48)).size(), 43u);
}

TEST(SignInTest, TheAuthorizationUrlCarriesItsEightParametersInOrder) {
  state::Environment environment;
  // Both trailing slashes must go before the realm path is joined on, or the expected address
  // would contain "auth//realms".
  environment.keycloak_url = "https://id.example.com/auth//";
  environment.keycloak_realm = "vantu";
  // The space checks the query encoding: it becomes a plus sign, while the tilde in the state
  // value "s~1" becomes %7E.
  environment.keycloak_client_id = "vantu platform";
  auto url = authorization_url(environment, "http://localhost:47300/auth/callback",
                               "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "s~1");
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(*url,
            "https://id.example.com/auth/realms/vantu/protocol/openid-connect/auth?client_id=vantu+platform"
            "&response_type=code&scope=openid&redirect_uri=http%3A%2F%2Flocalhost%3A47300%2Fauth%2Fcallback"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256&state=s%7E1"
            "&ui_locales=ko");

  // Empty text, text that is no address, and a scheme without a host are each refused with an
  // error. The realm and client id stay valid from above, so the address alone causes the failure.
  for (const char* bad : {"", "not a url", "https://"}) {
    environment.keycloak_url = bad;
    auto refused = authorization_url(environment, "vantu://auth/callback", "c", "s");
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().text().starts_with("Keycloak 주소가 올바르지 않아요: ")) << refused.error().text();
  }
}

TEST(SignInTest, TheCallbackPageEscapesItsTextsAndCarriesItsPictures) {
  EXPECT_EQ(html_escape("<b>&"), "&lt;b&gt;&amp;");
  // Quotes pass through unchanged, so the escaped text belongs between tags, not inside an
  // attribute value.
  EXPECT_EQ(html_escape("\"'"), "\"'");

  // The first argument selects the failure page, with its own mark and closing hint. The message
  // goes in raw and must come out escaped, so callers should not escape it beforehand.
  const std::string failed = callback_page(true, "로그인하지 못했어요", "<b>&");
  EXPECT_NE(failed.find("<p class=\"message\">&lt;b&gt;&amp;</p>"), std::string::npos);
  EXPECT_NE(failed.find("<svg class=\"mark fail\""), std::string::npos);
  EXPECT_NE(failed.find("vantu 앱으로 돌아가 다시 시도해 주세요."), std::string::npos);

  const std::string ok = callback_page(false, "성공!", "vantu 데스크톱에 로그인했어요.");
  EXPECT_TRUE(ok.starts_with("<!doctype html>\n<html lang=\"ko\">"));
  EXPECT_NE(ok.find("<h1>성공!</h1>"), std::string::npos);
  EXPECT_NE(ok.find("<svg class=\"mark ok\""), std::string::npos);
  EXPECT_NE(ok.find("이제 이 창 혹은 탭을 닫아도 돼요."), std::string::npos);
  EXPECT_NE(ok.find("prefers-reduced-motion:reduce"), std::string::npos);
  std::size_t stars = 0;
  // Each search starts at the last match, and the ++at moves one character past it. Without that
  // step the same star would be found forever.
  for (std::size_t at = 0; (at = ok.find("<i style=", at)) != std::string::npos; ++at) ++stars;
  EXPECT_EQ(stars, 15u);
  EXPECT_NE(ok.find(R"(<i style="left:8%;top:12%;width:6px;height:6px;animation-delay:0s"></i>)"), std::string::npos);
  EXPECT_NE(ok.find(R"(<i style="left:91%;top:78%;width:5px;height:5px;animation-delay:1s"></i>)"), std::string::npos);
  EXPECT_NE(ok.find(R"(<i style="left:70%;top:94%;width:8px;height:8px;animation-delay:2.2s"></i>)"),
            std::string::npos);
  // Both pictures travel inside the page.
  EXPECT_NE(ok.find("--backdrop:url(data:image/webp;base64,UklGR"), std::string::npos);
  EXPECT_NE(ok.find("<img class=\"bix\" src=\"data:image/webp;base64,UklGR"), std::string::npos);
  // An address starting with a slash would have to be fetched from wherever the page was served,
  // so the finished page may not hold one in a src attribute.
  EXPECT_EQ(ok.find("src=\"/"), std::string::npos) << "no other resource";
}

}  // namespace
}  // namespace vantu::auth
