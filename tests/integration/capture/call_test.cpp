// Calls on the application over the headless backend: the palette starts them, the console in `main` (signed in,
// ready) reports on them, the palette and the console's action listener see what the host publishes and sends,
// and the timers run on the manual clock.
#include <gtest/gtest.h>

#include "tests/integration/capture/call_app.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

// The text a start fails with while `main` cannot take a call: before the console has said it is
// ready, and again once the window is destroyed.
constexpr const char* kNotReady = "vantu 창이 아직 준비되지 않았어요. 잠시 뒤 다시 걸어 주세요.";

// The whole JSON expected at the console's listener. Both ids come from the call the start
// returned, because the call id is made by the host and cannot be written into a test. Comparison
// is by the full object, so an extra field such as the agent's name would fail.
Json start_action(const Json& call) {
  return {{"action", "call-start"}, {"callId", call["callId"]}, {"agentId", call["agentId"]}};
}
// An end names the call by its id alone, without the agent.
Json end_action(const Json& call) { return {{"action", "call-end"}, {"callId", call["callId"]}}; }

TEST(CallTest, AStartPlacesTheCallAndItsEndIsDroppedLater) {
  CallApp t;
  t.console_ready();
  auto started = t.start("a1");
  ASSERT_EQ(started.state, CallResult::State::Resolved) << started.error;
  const Json call = started.value;
  EXPECT_EQ(call["phase"], "connecting");
  EXPECT_EQ(call["agentName"], "Ari");
  EXPECT_EQ(call["avatar"], "https://img.example/a1.png");
  EXPECT_EQ(call["auto"], false);
  // Reading actions or published events also empties the list, so each later check sees only what
  // came since the previous read.
  EXPECT_EQ(t.actions(), std::vector<Json>{start_action(call)});
  EXPECT_EQ(t.published(), std::vector<Json>{call});
  EXPECT_TRUE(t.s.logged("call start"));

  ASSERT_EQ(t.report({{"callId", call["callId"]}, {"phase", "ended"}}).state, CallResult::State::Resolved);
  auto shown = t.published();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["phase"], "ended");
  EXPECT_TRUE(t.actions().empty()) << "the console ended it itself";

  // 2599 ms and then 1 ms pin the delay from both sides: the ended call is still held just before
  // 2600 ms and is gone exactly at it.
  t.s.advance(2599ms);
  EXPECT_EQ(t.get()["phase"], "ended");
  t.s.advance(1ms);
  EXPECT_EQ(t.get(), nullptr);
  EXPECT_TRUE(t.published().empty()) << "dropping a finished call publishes nothing";
}

TEST(CallTest, StartingAgainContinuesTheSameAgentsCallAndEndsAnotherAgentsCall) {
  CallApp t;
  t.console_ready();
  const Json first = t.start("a1").value;
  (void)t.actions();
  (void)t.published();

  auto again = t.start("a1");
  ASSERT_EQ(again.state, CallResult::State::Resolved) << again.error;
  EXPECT_EQ(again.value["callId"], first["callId"]);
  EXPECT_TRUE(t.actions().empty());
  EXPECT_TRUE(t.published().empty());

  auto other = t.start("a2");
  ASSERT_EQ(other.state, CallResult::State::Resolved) << other.error;
  EXPECT_NE(other.value["callId"], first["callId"]);
  // The order is part of the check: the console must hear the end of a1's call before the start of
  // a2's, or it would have two calls at once.
  EXPECT_EQ(t.actions(), (std::vector<Json>{end_action(first), start_action(other.value)}));

  // "auto" goes to the agent of the newest conversation, the same one: only `auto` changes.
  auto automatic = t.start("auto");
  ASSERT_EQ(automatic.state, CallResult::State::Resolved) << automatic.error;
  EXPECT_EQ(automatic.value["callId"], other.value["callId"]);
  EXPECT_EQ(automatic.value["auto"], true);
  EXPECT_TRUE(t.actions().empty());

  // A finished call is replaced without telling the console to end it.
  (void)t.report({{"callId", other.value["callId"]}, {"phase", "busy"}});
  auto after_busy = t.start("a2");
  ASSERT_EQ(after_busy.state, CallResult::State::Resolved) << after_busy.error;
  // "busy" counts as finished, so the same agent gets a new call id here, while the repeated start
  // for a1 above kept its id.
  EXPECT_NE(after_busy.value["callId"], other.value["callId"]);
  EXPECT_EQ(t.actions(), std::vector<Json>{start_action(after_busy.value)});
}

TEST(CallTest, AStartThatCannotBePlacedSaysWhy) {
  CallApp t;
  EXPECT_EQ(t.start("a1").error, kNotReady) << "the console has not said it is ready";
  // The console is still not ready here, yet the answer is about the agent: an unknown agent is
  // refused before readiness is looked at.
  EXPECT_EQ(t.start("nobody").error, "결과가 바뀌었어요. 다시 골라 주세요.");

  // Ready, but with a list that does not name calls, which gives a different refusal from not
  // being ready.
  t.console_ready({"launch-task-agent"});
  EXPECT_EQ(t.start("a1").error, "이 콘솔은 아직 통화를 몰라요 — 콘솔을 업데이트해 주세요.");

  t.console_ready();
  const Json live = t.start("a1").value;
  // Without this guard a failed start would leave no call, and the later comparison of `live` with
  // the held call could pass on two nulls.
  ASSERT_TRUE(live.is_object());
  (void)t.actions();
  ASSERT_TRUE(t.s.app->get_window("main")->destroy().ok());
  t.s.backend->pump();
  EXPECT_EQ(t.start("a2").error, kNotReady);
  // Readiness is checked before the live call is replaced. Otherwise a1's call would be ended for
  // a start that can never be delivered.
  EXPECT_EQ(t.get(), live) << "the earlier call is left as it was";
  EXPECT_TRUE(t.actions().empty());

  // "auto" finds its agent through the index, so an empty one gives the sign-in text. It comes
  // ahead of the not-ready text, as `main` is still gone.
  palette::store_index(t.s.app->state<palette::Palette>(), {});
  EXPECT_EQ(t.start("auto").error, "vantu 에 로그인해 주세요");
}

TEST(CallTest, AnUndeliveredStartThatReplacedALiveCallLeavesNoCallShown) {
  CallApp t;
  t.console_ready();
  const Json first = t.start("a1").value;
  (void)t.published();
  std::vector<std::string> sent;
  // Refuses only the start and passes other actions to the real sender, so the old call's end is
  // delivered and the failure comes after it.
  auto refuse_start = [&](framework::App& app, const windows::ConsoleAction& action) {
    // Recorded before the refusal, so `sent` lists attempts and not just deliveries.
    sent.emplace_back(windows::kind_name(action));
    if (std::holds_alternative<windows::action::CallStart>(action)) return false;
    return windows::send_console_action_quiet(app, action);
  };
  auto started = palette::call_start(*t.s.app, "a2", refuse_start);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(), "통화를 걸지 못했어요");
  EXPECT_EQ(sent, (std::vector<std::string>{"call-end", "call-start"}));
  // One event whose payload is null, not an empty list: the page is told to clear the call, and
  // neither a2's call nor an ended a1 is ever published.
  EXPECT_EQ(t.published(), std::vector<Json>{nullptr});
  EXPECT_EQ(t.get(), nullptr);
}

TEST(CallTest, ReportsAreTakenOnlyFromMainForTheLiveCall) {
  CallApp t;
  t.console_ready();
  const Json call = t.start("a1").value;
  // A reference into `call`, which therefore has to stay alive and unchanged to the end of the
  // test.
  const Json& id = call["callId"];
  (void)t.published();

  // Refused before the call is looked at: no change, nothing published.
  for (const Json& state : {Json{{"callId", id}, {"phase", "Speaking"}}, Json{{"callId", id}, {"phase", "connected"}},
                            Json{{"callId", "call-0000000000000000"}, {"phase", "speaking"}}}) {
    // An unknown phase, including one in the wrong letter case, or another call's id is ignored
    // without an error: the command still resolves.
    EXPECT_EQ(t.report(state).state, CallResult::State::Resolved);
  }
  EXPECT_TRUE(t.published().empty());
  EXPECT_EQ(t.get()["phase"], "connecting");
  // A missing field is different: the arguments cannot be read at all, so the command is rejected.
  EXPECT_EQ(t.report(Json{{"phase", "speaking"}}).error,
            "invalid args `state` for command `host_call_state`: missing field `callId`");

  // A bad character is dropped and the rest applied; an identical repeat publishes nothing.
  const Json bad = {{"callId", id},
                    {"phase", "speaking"},
                    {"error", std::string(200, 'e')},
                    {"path", "//x"},
                    {"character", {{"state", "idle"}, {"imageUrl", "ftp://img.example/c.png"}}}};
  (void)t.report(bad);
  auto shown = t.published();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["phase"], "speaking");
  // The 200 characters sent are cut to 120 rather than refused.
  EXPECT_EQ(shown[0]["error"], std::string(120, 'e'));
  // A path starting with two slashes is left out, while the phase and error from the same report
  // still apply.
  EXPECT_FALSE(shown[0].contains("path"));
  EXPECT_FALSE(shown[0].contains("character"));
  (void)t.report(bad);
  EXPECT_TRUE(t.published().empty());

  // "consent" brings the console forward, every time it is reported.
  ASSERT_TRUE(t.s.app->get_window("main")->hide().ok());
  // Lets the hide take effect first, so a window still visible from before cannot satisfy the
  // check below.
  t.s.backend->pump();
  (void)t.report({{"callId", id}, {"phase", "consent"}});
  EXPECT_TRUE(t.s.backend->window("main").state.visible);
}

TEST(CallTest, LevelsGoToTheIslandOrThePaletteWhileTheCallIsLive) {
  CallApp t;
  t.console_ready();
  const std::string id = t.start("a1").value["callId"];
  (void)t.published("palette://call-level");

  t.calls().palette_open = true;
  for (double v : {1.7, -0.2, 0.25}) (void)t.level(id, v);
  call::report_level(*t.s.app, "main", id, std::nan(""));  // a page cannot send one; the console's bridge might
  // A level from any window label but "main" is dropped; this one would otherwise appear as 0.5.
  call::report_level(*t.s.app, "mini", id, 0.5);
  (void)t.level("call-0000000000000000", 0.5);
  // Six levels were sent and three arrive: 1.7 is clamped to 1.0, -0.2 to 0.0, and 0.25 passes
  // unchanged. The NaN, the one from "mini" and the one for an unknown call are missing.
  EXPECT_EQ(t.published("palette://call-level"), (std::vector<Json>{1.0, 0.0, 0.25}));
  EXPECT_EQ(t.level(id, 0).state, CallResult::State::Resolved);
  (void)t.published("palette://call-level");

  t.calls().palette_open = false;
  (void)t.level(id, 0.5);
  EXPECT_TRUE(t.published("palette://call-level").empty()) << "the island takes it while the palette is closed";

  (void)t.report({{"callId", id}, {"phase", "ended"}});
  // The palette is open again, so silence now can only come from the finished call and not from
  // the closed palette.
  t.calls().palette_open = true;
  (void)t.level(id, 0.5);
  EXPECT_TRUE(t.published("palette://call-level").empty()) << "a finished call has no level";
}

TEST(CallTest, HangingUpEndsOnceAndAReloadLosesTheCallQuietly) {
  CallApp t;
  t.console_ready();
  const Json first = t.start("a1").value;
  (void)t.actions();
  (void)t.published();

  (void)t.s.backend->call("palette", "palette_call_end");
  (void)t.s.backend->call("palette", "palette_call_end");
  // The second hang-up finds the call already ended, so it sends no action and publishes nothing
  // more.
  EXPECT_EQ(t.actions(), std::vector<Json>{end_action(first)});
  auto shown = t.published();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["phase"], "ended");

  const Json second = t.start("a2").value;
  (void)t.actions();
  (void)t.published();
  // Loading the same address again acts as a reload. The new page knows nothing of the call, so
  // the host marks it ended by itself.
  t.s.backend->load_page("main", t.s.backend->window("main").state.url);
  shown = t.published();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["callId"], second["callId"]);
  EXPECT_EQ(shown[0]["phase"], "ended");
  EXPECT_TRUE(t.actions().empty()) << "the console is not told";
  EXPECT_TRUE(t.s.logged("call lost (console reloaded)"));
}

TEST(CallTest, AFinishedCallIsDroppedOnlyAfterItsLastChange) {
  CallApp t;
  t.console_ready();
  const Json call = t.start("a1").value;
  const Json& id = call["callId"];
  (void)t.report({{"callId", id}, {"phase", "ended"}});
  t.s.advance(2000ms);
  (void)t.report({{"callId", id}, {"phase", "error"}, {"error", "끊겼어요"}});
  // The first report alone would drop the call at 2600 ms. The error at 2000 ms moves that to 4600
  // ms, so the call is still held at 4000 ms and gone after 600 ms more.
  t.s.advance(2000ms);
  EXPECT_EQ(t.get()["phase"], "error") << "the error report started the wait again";
  t.s.advance(600ms);
  EXPECT_EQ(t.get(), nullptr);

  // A new start drops a finished call at once.
  const Json next = t.start("a1").value;
  (void)t.report({{"callId", next["callId"]}, {"phase", "unavailable"}});
  const Json again = t.start("a1").value;
  EXPECT_NE(again["callId"], next["callId"]);
  EXPECT_EQ(t.get()["callId"], again["callId"]);
  // The wait begun for the replaced call would run out now; it must not take the new call with it.
  t.s.advance(2600ms);
  EXPECT_EQ(t.get()["callId"], again["callId"]) << "the new call is live";
}

}  // namespace
}  // namespace vantu::testing
