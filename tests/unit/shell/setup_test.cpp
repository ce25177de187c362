/*
 * Drives the setup flow and its small text helpers without a real window: the fixture supplies a
 * fake page whose calls a test answers by hand, and timers that move when told to. A setup test
 * starts the state load, answers "app_state" with JSON, advances the clock, then reads the scene,
 * the loading flag or the rendered tree. The next ask appears after the previous answer and its
 * delay, so a test has to answer and advance in that order. The label and bubble tests need no
 * page; the bubble ones bring their own timers.
 */
#include "fake_page.hpp"
#include "ui/src/app/bubble.hpp"

namespace vantu::shell {
namespace {

using testing::app_state_json;
using testing::kUser;
using testing::ShellFixture;

using SetupTest = ShellFixture;

// Three answers say restoring, so asks fall at 0, 400 and 800 ms. The fourth, at 1200 ms, says
// restoring is over, and the next 5000 ms bring no fifth.
TEST_F(SetupTest, StateLoadAsksEvery400msWhileRestoring) {
  setup.start();
  std::vector<std::int64_t> asked_at;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(page.has_pending("app_state"));
    asked_at.push_back(timers.now());
    page.resolve("app_state", app_state_json(true, false));
    EXPECT_TRUE(setup.state()->restoring);
    EXPECT_TRUE(setup.loading());
    // 399 ms is one short of the interval, so nothing may be pending yet; one more millisecond
    // makes the ask due that the next turn, or the last answer after the loop, resolves.
    timers.advance(399);
    EXPECT_FALSE(page.has_pending("app_state"));
    timers.advance(1);
  }
  asked_at.push_back(timers.now());
  page.resolve("app_state", app_state_json(false, true, kUser));
  timers.advance(5000);
  EXPECT_EQ(page.count("app_state"), 4u);
  EXPECT_EQ(asked_at, (std::vector<std::int64_t>{0, 400, 800, 1200}));
  EXPECT_FALSE(setup.loading());
  EXPECT_TRUE(setup.onboarded());
  EXPECT_EQ(setup.user_name(), "Mina");
}

TEST_F(SetupTest, FailedStateLoadEndsSilentlyAndKeepsTheLastState) {
  setup.start();
  page.reject("app_state", "boom");
  timers.advance(5000);
  EXPECT_EQ(page.count("app_state"), 1u);
  EXPECT_FALSE(setup.state());
  Node tree = view();
  // With no state held, the view still has its start button, but with the waiting text and
  // disabled.
  const Node* start = find_button(tree, "잠시만요…");
  ASSERT_NE(start, nullptr);
  EXPECT_NE(start->find_attr("disabled"), nullptr);

  // An answer that does not decode is a failure too; the state held before stays.
  setup.start_state_load();
  // Answering "restoring" does two jobs here: it gives the setup a state to hold, and it makes
  // another ask follow 400 ms later for the bad answer.
  page.resolve("app_state", app_state_json(true, false));
  timers.advance(400);
  // The notice "later" is the part that does not decode. This answer also says restoring is false,
  // so the flag still being true below shows that none of it was taken over.
  page.resolve("app_state", app_state_json(false, false, "null", "\"later\""));
  timers.advance(5000);
  ASSERT_TRUE(setup.state());
  EXPECT_TRUE(setup.state()->restoring);
}

TEST_F(SetupTest, NoticeRuleActsOnlyOnTheSplashOnceRestoringIsOver) {
  setup.start();
  page.resolve("app_state", app_state_json(true, true, "null", "\"sessionExpired\""));
  EXPECT_EQ(setup.scene(), Scene::Splash);  // still restoring
  timers.advance(400);
  // Same notice as before with just the restoring flag cleared, so the move to sign-in comes from
  // that flag.
  page.resolve("app_state", app_state_json(false, true, "null", "\"sessionExpired\""));
  EXPECT_EQ(setup.scene(), Scene::Login);
}

TEST_F(SetupTest, NoticeArrivingOnTheTourChangesNothing) {
  start_with(app_state_json(false, false));
  click("시작하기");
  ASSERT_EQ(setup.scene(), Scene::Tour);
  // The first load ended when its answer said restoring was over, so a second one must be started
  // by hand to deliver the notice.
  setup.start_state_load();
  page.resolve("app_state", app_state_json(false, false, "null", "\"consoleSignedOut\""));
  EXPECT_EQ(setup.scene(), Scene::Tour);
}

// The page records every scene it enters; a reloaded page resumes at the recorded one, where a notice no longer
// sends the user back to sign-in.
TEST_F(SetupTest, EveryEnteredSceneIsRecordedAndAReloadResumesThere) {
  std::vector<std::string_view> recorded;
  // Set before the start, yet the list ends up holding just "tour": the splash the page begins on
  // is not reported as entered.
  setup.set_scene_recorder([&](Scene scene) { recorded.push_back(scene_key(scene)); });
  start_with(app_state_json(false, false));
  click("시작하기");
  EXPECT_EQ(recorded, (std::vector<std::string_view>{"tour"}));

  for (const Scene scene : {Scene::Splash, Scene::Tour, Scene::Login, Scene::Console, Scene::Ready})
    EXPECT_EQ(scene_of_key(scene_key(scene)), scene);
  // Keys match exactly. An empty or capitalised key gives no scene, not a default one.
  EXPECT_EQ(scene_of_key(""), std::nullopt);
  EXPECT_EQ(scene_of_key("Login"), std::nullopt);

  shell::Setup reloaded(page, timers);
  // The scene is put back before the load starts, so the page is already past the splash when the
  // notice arrives.
  reloaded.resume(Scene::Console);
  reloaded.start();
  page.resolve("app_state", app_state_json(false, false, kUser, "\"consoleSignedOut\""));
  EXPECT_EQ(reloaded.scene(), Scene::Console);
}

TEST(LabelsTest, DisplayNameFallsBackToEmailThenSub) {
  EXPECT_EQ(display_name({"sub-1", "a@b.c", "Mina"}), "Mina");
  EXPECT_EQ(display_name({"sub-1", "a@b.c", std::nullopt}), "a@b.c");
  EXPECT_EQ(display_name({"sub-1", std::nullopt, std::nullopt}), "sub-1");
}

// Matching is case-sensitive, so "MacOS" is as unknown as an empty name; both read "Desktop", as
// does having no state at all.
TEST(LabelsTest, PlatformLabel) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Desktop"}, {"macos", "Mac"},     {"windows", "Windows"},
      {"linux", "Desktop"},      {"MacOS", "Desktop"}, {"", "Desktop"},
  };
  for (const auto& [platform, label] : cases) {
    std::optional<ipc::AppStateView> state;
    if (platform) state = ipc::AppStateView{std::nullopt, false, std::nullopt, false, *platform};
    EXPECT_EQ(platform_label(state), label) << platform.value_or("(no state)");
  }
}

// A whole number of seconds carries no decimals ("2s", not "2.0s"), and a fraction shows no
// rounding tail ("1.1s").
TEST(LabelsTest, StarStylesWriteTheDelayInShortestForm) {
  EXPECT_EQ(star_style(kStars[0]), "left:6%;top:14%;width:3px;height:3px;animation-delay:0s");
  EXPECT_EQ(star_style(kStars[1]), "left:18%;top:62%;width:2px;height:2px;animation-delay:1.1s");
  EXPECT_EQ(star_style(kStars[3]), "left:41%;top:9%;width:2px;height:2px;animation-delay:2s");
  EXPECT_EQ(star_style(kStars[11]), "left:95%;top:8%;width:3px;height:3px;animation-delay:1.3s");
}

TEST(BubbleTest, TypesOneScalarValueEvery28ms) {
  ManualTimers timers;
  int changes = 0;
  const std::string text = "안녕, 반가워요! Bix예요 ✦✦✦✦";  // 20 scalar values, most of them several bytes long
  ASSERT_EQ(scalar_count(text), 20u);
  Bubble bubble(text, timers, [&] { ++changes; });

  Node n = bubble.render();
  EXPECT_TRUE(n.has_class("bubble"));
  ASSERT_EQ(n.children.size(), 2u);
  EXPECT_EQ(n.children[0].text_content(), "");
  EXPECT_TRUE(n.children[1].has_class("rest"));
  EXPECT_EQ(n.children[1].get_attr("aria-hidden"), "true");
  // The untyped remainder sits in the second child, so the two children together hold the full
  // text at each step.
  EXPECT_EQ(n.children[1].text_content(), text);

  // 84 ms make three steps. The result "안녕," is seven bytes long, so counting bytes would have cut
  // inside a character.
  timers.advance(28 * 3);
  n = bubble.render();
  EXPECT_EQ(n.children[0].text_content(), "안녕,");
  EXPECT_EQ(n.children[0].text_content() + n.children[1].text_content(), text);

  // Now at 84 + 448 + 27 = 559 ms, one millisecond before the twentieth step is due.
  timers.advance(28 * 16 + 27);
  EXPECT_EQ(bubble.shown(), 19u);
  timers.advance(1);  // 560 ms
  EXPECT_EQ(bubble.shown(), 20u);
  EXPECT_FALSE(bubble.typing());
  // One callback for each value typed; neither construction nor the time after the end adds one.
  EXPECT_EQ(changes, 20);
  timers.advance(1000);
  EXPECT_EQ(changes, 20);
  EXPECT_EQ(bubble.render().children[1].text_content(), "");
}

TEST(BubbleTest, RemovingTheBubbleStopsItsTimer) {
  ManualTimers timers;
  {
    Bubble bubble("twenty characters!!!", timers, [] {});
    // After 100 ms three of the twenty steps have run and the next is due at 112 ms, so a timer is
    // still waiting when the scope ends.
    timers.advance(100);
    EXPECT_EQ(timers.pending(), 1u);
  }
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace vantu::shell
