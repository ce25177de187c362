/*
 * Checks how the text answer of a command becomes a typed record or an error text. An outcome is
 * first settled into parsed JSON or an error, then decoded into the requested record, and call()
 * runs both steps behind an invoker and hands the result to a callback. The record tests pin the
 * exact error wording as well as which keys may be missing or null. The call tests cover
 * rejections, unreadable answers and the whole path with an invoker that answers at once.
 */
#include "ui/src/ipc/call.hpp"

#include <gtest/gtest.h>

namespace vantu::shell::ipc {
namespace {

Result<Json> json(std::string_view text) { return parse_json(text); }

// Decodes through the same path a command answer takes.
template <class T>
std::string decode_error(std::string_view text) {
  auto v = settle({Outcome::Kind::Resolved, std::string(text)});
  // The prefix keeps a text that failed to parse apart from one that parsed but did not fit the
  // record, so a typo in a test's JSON cannot pass for a decode error.
  if (!v) return "settle: " + v.error().text();
  auto r = decode<T>(*v);
  return r ? std::string("ok") : r.error().text();
}

TEST(RecordsTest, AppStateReadsTheHostAnswerAndIgnoresOtherKeys) {
  // The two raw strings join into one object. Its environment and version keys have no counterpart
  // in the checks below and must not make decoding fail.
  auto v = json(R"({"user":{"sub":"s","email":null,"name":"Mina"},"restoring":false,"notice":"consoleSignedOut",)"
                R"("onboardingCompleted":true,"environment":"production","platform":"linux","version":"0.1.0"})");
  ASSERT_TRUE(v);
  auto s = decode_app_state(*v);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_TRUE(s->user);
  EXPECT_EQ(s->user->sub, "s");
  // The key is present with null, which reads as no value and not as an empty string.
  EXPECT_FALSE(s->user->email);
  EXPECT_EQ(s->user->name, "Mina");
  EXPECT_EQ(s->notice, Notice::ConsoleSignedOut);
  EXPECT_TRUE(s->onboarding_completed);
  EXPECT_EQ(s->platform, "linux");
}

TEST(RecordsTest, OptionalKeysMayBeAbsentOrNull) {
  for (const char* text :
       {R"({"restoring":true,"onboardingCompleted":false,"platform":"macos"})",
        R"({"user":null,"notice":null,"restoring":true,"onboardingCompleted":false,"platform":"macos"})"}) {
    // The parse result is dereferenced unchecked, so the texts in this list must be valid JSON.
    auto s = decode_app_state(*json(text));
    ASSERT_TRUE(s) << text;
    EXPECT_FALSE(s->user);
    EXPECT_FALSE(s->notice);
  }
  // Of this record's keys just available is required; installed and devUrl are both left out here.
  auto c = decode_console_status(*json(R"({"available":false})"));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->installed);
  EXPECT_FALSE(c->dev_url);
}

TEST(RecordsTest, DecodeErrorTexts) {
  // got is computed while the table is built, so the decoding has already run by the time the loop
  // compares the texts.
  struct Case {
    std::string got;
    std::string want;
  };
  // The rows also fix some rules between records. A null latest is an error while a null installed
  // is accepted, because the first is required and the second optional. An error inside a nested
  // record comes up unchanged, without naming the outer key: a latest that holds just a url gives
  // "missing field `version`". A repeated key is an error and does not replace the earlier value.
  // Unit accepts null and empty text, but bool rejects null.
  const Case cases[] = {
      {decode_error<AppStateView>(R"({"restoring":false,"onboardingCompleted":false})"), "missing field `platform`"},
      // Missing keys are named in the record's order, after the members present were read.
      {decode_error<AppStateView>(R"({"platform":"linux"})"), "missing field `restoring`"},
      {decode_error<AppStateView>(R"({"restoring":false,"restoring":true,"onboardingCompleted":false,"platform":"x"})"),
       "duplicate field `restoring`"},
      {decode_error<AppStateView>(R"({"restoring":"yes","onboardingCompleted":false,"platform":"x"})"),
       "invalid type: string \"yes\", expected a boolean"},
      {decode_error<AppStateView>(R"({"restoring":false,"notice":"later","onboardingCompleted":false,"platform":"x"})"),
       "unknown variant `later`, expected `sessionExpired` or `consoleSignedOut`"},
      {decode_error<AppStateView>(R"({"restoring":false,"notice":3,"onboardingCompleted":false,"platform":"x"})"),
       "invalid type: integer `3`, expected variant identifier"},
      {decode_error<AppStateView>(
           R"({"user":{"email":"a@b"},"restoring":false,"onboardingCompleted":false,"platform":"x"})"),
       "missing field `sub`"},
      {decode_error<AppStateView>(R"({"user":[1],"restoring":false,"onboardingCompleted":false,"platform":"x"})"),
       "invalid type: sequence, expected struct UserInfo"},
      {decode_error<AppStateView>("null"), "invalid type: null, expected struct AppStateView"},
      {decode_error<UserInfo>(R"({"sub":7.5})"), "invalid type: floating point `7.5`, expected a string"},
      {decode_error<UserInfo>(R"({"sub":"s","name":{}})"), "invalid type: map, expected a string"},
      {decode_error<UpdateCheck>(R"([])"), "invalid type: sequence, expected struct UpdateCheck"},
      {decode_error<UpdateCheck>(R"({"latest":null,"updateAvailable":true,"compatible":true})"),
       "invalid type: null, expected struct Manifest"},
      {decode_error<UpdateCheck>(R"({"latest":{"url":"u"},"updateAvailable":true,"compatible":true})"),
       "missing field `version`"},
      {decode_error<UpdateCheck>(R"({"latest":{"version":"1.5.0","url":"u","minHostVersion":null},"compatible":true})"),
       "missing field `updateAvailable`"},
      {decode_error<ConsoleStatus>(R"({"installed":null,"devUrl":null})"), "missing field `available`"},
      {decode_error<ConsoleStatus>(R"({"installed":{"dir":"d"},"available":true})"), "missing field `version`"},
      {decode_error<InstalledConsole>(R"({"version":true})"), "invalid type: boolean `true`, expected a string"},
      {decode_error<Unit>("null"), "ok"},
      {decode_error<Unit>(""), "ok"},  // undefined
      {decode_error<Unit>("1"), "invalid type: integer `1`, expected unit"},
      {decode_error<bool>("false"), "ok"},
      {decode_error<bool>("null"), "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RecordsTest, KoreanAndEscapesSurviveParsing) {
  auto s = decode_user_info(*json(R"({"sub":"s","name":"\uBBFC\uC544 \"K\"","email":"미아@example.com"})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s->name, "민아 \"K\"");
  EXPECT_EQ(*s->email, "미아@example.com");
}

TEST(CallTest, RejectionsBecomeErrorTexts) {
  Result<Json> r = settle({Outcome::Kind::RejectedString, "로그인을 취소했어요"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "로그인을 취소했어요");

  // A rejection that was not a string keeps its description but gets a prefix, unlike the string
  // above, which passes through unchanged.
  r = settle({Outcome::Kind::RejectedOther, R"(object {"code":1})"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), R"(non-string rejection: object {"code":1})");

  r = settle({Outcome::Kind::Resolved, "{oops"});
  ASSERT_FALSE(r);
  // Matches a fragment, so the rest of the message can change without breaking the test.
  EXPECT_NE(r.error().text().find("unreadable answer"), std::string::npos);
}

// A minimal invoker that settles at once, to see call() pass the decoded record or the text through.
struct ImmediateInvoker final : Invoker {
  Outcome outcome;
  // An owned copy, because the string_view passed to invoke need not outlive the call.
  std::string last_command;
  void invoke(std::string_view command, std::function<void(Outcome)> done) override {
    last_command = command;
    done(outcome);
  }
};

TEST(CallTest, CallDecodesIntoTheRequestedRecord) {
  ImmediateInvoker inv;
  inv.outcome = {Outcome::Kind::Resolved, R"({"version":"1.4.2","dir":"1.4.2","installedAt":1,"source":"s"})"};
  // The optional tells a callback that never ran from one that ran with an error. Capturing this
  // local by reference works because the invoker calls back before call() returns.
  std::optional<Result<InstalledConsole>> got;
  call<InstalledConsole>(inv, "console_install_update", [&](Result<InstalledConsole> r) { got = std::move(r); });
  EXPECT_EQ(inv.last_command, "console_install_update");
  // The first test asks whether the callback ran, the second whether its result holds a record.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->version, "1.4.2");

  inv.outcome = {Outcome::Kind::Resolved, R"({"sub":5})"};
  std::optional<Result<UserInfo>> user;
  call<UserInfo>(inv, "auth_login", [&](Result<UserInfo> r) { user = std::move(r); });
  // Here the callback must have run and delivered an error: the text was valid JSON, but sub is a
  // number.
  ASSERT_TRUE(user && !*user);
  EXPECT_EQ(user->error().text(), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace vantu::shell::ipc
