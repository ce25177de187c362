/*
 * Drives the setup shell through its screens without a document or a host, and reads the tree it
 * renders. Starting the shell asks for app_state; the answer and later clicks decide the scene,
 * and further commands stay pending until a test resolves or rejects them by name. Settling a
 * command that is not pending counts as a failure, so each answer given also proves that the
 * command was sent. A rendered tree is a snapshot, so tests render again after each step whose
 * effect they want to see. Expected texts are compared in full and must change together with the
 * screens.
 */
#include "fake_page.hpp"

namespace vantu::shell {
namespace {

using testing::app_state_json;
using testing::kUser;
using testing::ShellFixture;

using ScenesTest = ShellFixture;

TEST_F(ScenesTest, SplashWaitsForTheStateThenOffersToStart) {
  setup.start();
  Node tree = view();
  const Node* sky = tree.first("div", "sky");
  ASSERT_NE(sky, nullptr);
  EXPECT_TRUE(sky->has_class("dim"));
  EXPECT_EQ(sky->select("i", "").size(), 12u);
  EXPECT_EQ(sky->children[0].get_attr("style"), "left:6%;top:14%;width:3px;height:3px;animation-delay:0s");
  EXPECT_EQ(tree.first("ol", "progress"), nullptr);
  EXPECT_EQ(tree.first("h1", "wordmark")->text_content(), "vantu for Desktop");
  EXPECT_EQ(tree.first("h1", "wordmark")->first("em", "")->text_content(), "for");
  EXPECT_EQ(tree.first("img", "symbol")->get_attr("src"), "/assets/vantu-symbol.svg");
  // Points into tree, so it is looked up again once tree is assigned anew below.
  const Node* b = tree.first("button", "block");
  EXPECT_EQ(b->text_content(), "잠시만요…");
  EXPECT_NE(b->find_attr("disabled"), nullptr);

  // The platform is pasted into the JSON as it stands, so it brings its own quotes. The title
  // reads "for Desktop" until this answer arrives and "for Mac" afterwards.
  page.resolve("app_state", app_state_json(false, false, "null", "null", "\"macos\""));
  tree = view();
  b = tree.first("button", "block");
  EXPECT_EQ(b->text_content(), "시작하기");
  EXPECT_EQ(b->find_attr("disabled"), nullptr);
  EXPECT_EQ(tree.first("h1", "wordmark")->text_content(), "vantu for Mac");
}

TEST_F(ScenesTest, FirstRunGoesThroughTheTourToSignIn) {
  start_with(app_state_json(false, false));
  click("시작하기");
  EXPECT_EQ(setup.scene(), Scene::Tour);
  Node tree = view();
  EXPECT_FALSE(tree.first("div", "sky")->has_class("dim"));
  const auto requests = tree.select("div", "request");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]->get_attr("class"), "request r1");
  EXPECT_EQ(requests[1]->first("img", "")->get_attr("alt"), "Wren");
  EXPECT_EQ(requests[2]->text_content(), "제품 출시를 알리는 글을 써줘");
  click("다음");
  EXPECT_EQ(setup.scene(), Scene::Login);
  // The one call so far, app_state, was settled at the start; neither the tour nor the sign-in
  // screen sends a command on its own.
  EXPECT_TRUE(page.pending.empty());
}

TEST_F(ScenesTest, TourLeadsToTheConsoleWhenAlreadySignedIn) {
  // With a user in the state the tour skips the sign-in screen, which the test above reaches
  // without one.
  start_with(app_state_json(false, false, kUser));
  click("시작하기");
  click("다음");
  EXPECT_EQ(setup.scene(), Scene::Console);
}

TEST_F(ScenesTest, ProgressMarksTheCurrentStep) {
  start_with(app_state_json(false, false, kUser));
  const std::pair<Scene, int> steps[] = {{Scene::Tour, 0}, {Scene::Login, 1}, {Scene::Console, 2}, {Scene::Ready, 3}};
  for (const auto& [scene, on] : steps) {
    setup.set_scene(scene);
    Node tree = view();
    const Node* progress = tree.first("ol", "progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->get_attr("aria-label"), "진행 단계");
    ASSERT_EQ(progress->children.size(), 4u);
    // Compares both ways, so exactly one step may be marked. For Scene::Login, on is 1 and the
    // four children must read false, true, false, false.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(progress->children[k].has_class("on"), k == on);
  }
}

TEST_F(ScenesTest, OnboardedSplashFinishesDirectlyAndFallsBackToTheConsole) {
  start_with(app_state_json(false, true, kUser));
  click("시작하기");
  // The splash stays while setup_complete is pending; the rejection is what moves on to the
  // console screen.
  EXPECT_EQ(setup.scene(), Scene::Splash);
  page.reject("setup_complete", "콘솔을 먼저 받아 주세요");
  EXPECT_EQ(setup.scene(), Scene::Console);
}

TEST_F(ScenesTest, OnboardedButSignedOutSplashGoesToSignIn) {
  start_with(app_state_json(false, true));
  click("시작하기");
  EXPECT_EQ(setup.scene(), Scene::Login);
  // Being onboarded is not enough: without a user the shell does not try to finish.
  EXPECT_EQ(page.count("setup_complete"), 0u);
}

TEST_F(ScenesTest, LoginEntryTable) {
  struct Case {
    // JSON text put into the state unchanged, so a string carries its own quotes and null stands
    // bare.
    std::string notice;
    bool signed_in;
    bool onboarded;
    std::string title;
    std::string bubble;
    std::string first_button;
  };
  // A notice outranks the user: with "sessionExpired" the screen asks for a new sign-in although a
  // user is present. With "consoleSignedOut" the title is the same either way, but a present user
  // is offered to reopen the console and a missing one to sign in. Without a notice, a signed-in
  // user gets the console button if onboarded and "다음" if not.
  const Case cases[] = {
      {"\"consoleSignedOut\"", true, true, "콘솔 로그인이 끊겼어요.",
       "Mina 님의 로그인은 그대로인데, 콘솔이 로그인 정보를 받지 못했어요. 다시 열어 볼까요?", "콘솔 다시 열기"},
      {"\"consoleSignedOut\"", false, true, "콘솔 로그인이 끊겼어요.",
       "로그인이 풀렸어요. 브라우저에서 한 번만 다시 로그인해 주세요.", "브라우저로 로그인"},
      {"\"sessionExpired\"", true, false, "다시 로그인이 필요해요.",
       "로그인이 만료됐어요. 브라우저에서 한 번만 다시 로그인해 주세요.", "브라우저로 로그인"},
      {"null", true, true, "다시 만나서 반가워요.", "Mina 님, 다시 오셨네요! 콘솔을 열어 드릴게요.", "콘솔로 가기"},
      {"null", true, false, "안녕, 반가워요.", "Mina 님, 반가워요! 이제 제 친구들을 소개할게요.", "다음"},
      {"null", false, false, "안녕, 반가워요.",
       "저는 Bix이에요. 당신의 다음 시작에 작은 반짝임을 더할게요. 먼저 로그인부터 같이 해요!", "브라우저로 로그인"},
  };
  for (const auto& c : cases) {
    // A new invoker, timers and shell for each row keep one row's state out of the next.
    testing::FakeInvoker p;
    ManualTimers t;
    shell::Setup s(p, t);
    s.start();
    p.resolve("app_state", app_state_json(false, c.onboarded, c.signed_in ? kUser : "null", c.notice));
    // A state without a notice leaves the shell on the splash, so the scene is set by hand for
    // every row.
    s.set_scene(Scene::Login);
    Node tree = s.render();
    SCOPED_TRACE(c.title + " / " + c.notice);
    EXPECT_EQ(tree.first("p", "eyebrow")->text_content(), "MEET BIX · 일상의 동반자");
    EXPECT_TRUE(tree.first("div", "portrait")->has_class("bix"));
    EXPECT_EQ(tree.first("h2", "")->text_content(), c.title);
    EXPECT_EQ(tree.first("p", "bubble")->text_content(), c.bubble);
    EXPECT_EQ(tree.first("div", "actions")->first("button", "")->text_content(), c.first_button);
  }
}

TEST_F(ScenesTest, SignInSucceedsAndReloadsTheState) {
  start_with(app_state_json(false, false));
  setup.set_scene(Scene::Login);
  click("브라우저로 로그인");
  Node tree = view();
  EXPECT_EQ(tree.first("p", "bubble")->text_content(), "브라우저에서 로그인을 마치면, 제가 바로 알아챌게요.");
  EXPECT_NE(tree.first("span", "spinner"), nullptr);
  EXPECT_EQ(tree.first("button", "ghost")->text_content(), "취소");

  // The name is null, so the greeting falls back to the email address.
  page.resolve("auth_login", R"({"sub":"u-2","email":"jo@example.com","name":null})");
  EXPECT_EQ(bubble_text(), "jo@example.com 님, 반가워요! 이제 제 친구들을 소개할게요.");
  EXPECT_EQ(page.count("app_state"), 2u);
  // The count goes from 1 at the start to 2 after the sign-in. This answer still says restoring,
  // so the state is asked for again by a timer, and after 400 ms the count is 3.
  page.resolve("app_state", app_state_json(true, false, kUser));
  timers.advance(400);
  EXPECT_EQ(page.count("app_state"), 3u);  // again while it reports restoring

  click("다음");
  EXPECT_EQ(setup.scene(), Scene::Console);
  // A user who is not onboarded goes on to the console screen, and nothing is finished yet.
  EXPECT_EQ(page.count("setup_complete"), 0u);
}

TEST_F(ScenesTest, SignInCancelAndFailure) {
  start_with(app_state_json(false, false));
  setup.set_scene(Scene::Login);
  click("브라우저로 로그인");
  click("취소");
  EXPECT_TRUE(page.has_pending("auth_cancel_login"));
  EXPECT_NE(view().first("span", "spinner"), nullptr);  // the cancel button itself changes nothing
  page.resolve("auth_cancel_login", "true");
  // The waiting ends when auth_login itself is rejected. A cancelled sign-in returns to the first
  // offer with the usual aside, unlike the timeout below, whose text is shown to the user.
  page.reject("auth_login", "로그인을 취소했어요");
  // The text of the whole row is compared, so this also proves that the cancel button is gone.
  EXPECT_EQ(view().first("div", "actions")->text_content(), "브라우저로 로그인");
  EXPECT_EQ(aside_text(), "로그인 정보는 이 컴퓨터의 키 모음에만 저장돼요.");

  click("브라우저로 로그인");
  page.reject("auth_login", "로그인 시간이 초과됐어요 (5분)");
  EXPECT_EQ(bubble_text(), "앗, 로그인이 잘 안 됐어요. 다시 해 볼까요?");
  EXPECT_EQ(aside_text(), "로그인 시간이 초과됐어요 (5분)");
  click("다시 시도");
  EXPECT_TRUE(page.has_pending("auth_login"));
}

TEST_F(ScenesTest, OnboardedSignedInFinishingFailureLeadsToTheConsole) {
  start_with(app_state_json(false, true, kUser, "\"sessionExpired\""));
  // With this notice the state answer alone opens the sign-in screen, with no click on the splash.
  ASSERT_EQ(setup.scene(), Scene::Login);
  click("브라우저로 로그인");
  // This also leaves a new app_state call pending. It does not disturb the rest, because answers
  // are matched by command name.
  page.resolve("auth_login", kUser);
  click("콘솔로 가기");
  Node tree = view();
  EXPECT_NE(find_button(tree, "콘솔로 가기")->find_attr("disabled"), nullptr);
  page.reject("setup_complete", "콘솔을 먼저 받아 주세요");
  EXPECT_EQ(setup.scene(), Scene::Console);
}

TEST_F(ScenesTest, ConsoleSignedOutReopensTheConsole) {
  start_with(app_state_json(false, true, kUser, "\"consoleSignedOut\""));
  ASSERT_EQ(setup.scene(), Scene::Login);
  click("콘솔 다시 열기");
  // The pointer leads into a temporary tree that lives until the end of this statement, so it must
  // not be stored for later use.
  EXPECT_NE(find_button(view(), "콘솔 다시 열기")->find_attr("disabled"), nullptr);
  page.resolve("setup_complete", "null");
  EXPECT_EQ(setup.scene(), Scene::Login);  // the host closes the window
  EXPECT_EQ(find_button(view(), "콘솔 다시 열기")->find_attr("disabled"), nullptr);
  // Signing in again stays on offer beside reopening, even though the state holds a user.
  click("다시 로그인");
  EXPECT_TRUE(page.has_pending("auth_login"));
}

TEST_F(ScenesTest, ConsoleTask) {
  struct Case {
    std::string name;
    std::string status;
    std::string check;    // empty: not called
    std::string install;  // empty: not called
    std::string bubble;
    std::string note;
  };
  // The commands run as a chain: console_status, then console_check_update if there is neither an
  // installed console nor a dev server, then console_install_update if the latest one is
  // compatible. updateAvailable does not decide: the "install" row installs with it false, and the
  // "incompatible" row stops with it true.
  const Case cases[] = {
      {"dev server", R"({"installed":null,"devUrl":"http://localhost:3300","available":true})", "", "",
       "콘솔이 준비됐어요. 좋은 이야기는 첫 문장에서 시작되죠!", "개발 서버 · http://localhost:3300"},
      {"installed", R"({"installed":{"version":"1.4.2","dir":"1.4.2","installedAt":1,"source":"s"},"available":true})",
       "", "", "콘솔이 준비됐어요. 좋은 이야기는 첫 문장에서 시작되죠!", "버전 1.4.2"},
      {"install", R"({"installed":null,"devUrl":null,"available":false})",
       R"({"current":null,"latest":{"version":"1.5.0","url":"u","sha256":"x"},"updateAvailable":false,"compatible":true})",
       R"({"version":"1.5.0","dir":"1.5.0","installedAt":2,"source":"s"})",
       "콘솔이 준비됐어요. 좋은 이야기는 첫 문장에서 시작되죠!", "버전 1.5.0"},
      {"incompatible", R"({"installed":null,"available":false})",
       R"({"latest":{"version":"2.0.0"},"updateAvailable":true,"compatible":false})", "",
       "콘솔을 받아 오지 못했어요. 다시 해 볼까요?", "이 콘솔은 더 새로운 앱이 필요해요. 앱을 먼저 업데이트해 주세요."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeInvoker p;
    ManualTimers t;
    shell::Setup s(p, t);
    // The shell is not started here, so the console screen has to work without any state answer.
    s.set_scene(Scene::Console);
    Node tree = s.render();
    EXPECT_EQ(tree.first("h2", "")->text_content(), "반가워요, Lyra예요.");
    EXPECT_TRUE(tree.first("div", "portrait")->has_class("lyra"));
    EXPECT_EQ(tree.first("p", "bubble")->text_content(), "에이전트와 이야기할 콘솔을 준비하고 있어요…");
    p.resolve("console_status", c.status);
    // Checked in both directions: the call must be pending when the row has an answer for it, and
    // must not be when the row has none.
    EXPECT_EQ(p.has_pending("console_check_update"), !c.check.empty());
    if (!c.check.empty()) p.resolve("console_check_update", c.check);
    EXPECT_EQ(p.has_pending("console_install_update"), !c.install.empty());
    if (!c.install.empty()) {
      // The version comes from the latest entry of the check answer, before the install answer is
      // in.
      EXPECT_EQ(s.render().first("p", "bubble")->text_content(), "새 콘솔 1.5.0을 받고 있어요. 금방이에요!");
      p.resolve("console_install_update", c.install);
    }
    tree = s.render();
    EXPECT_EQ(tree.first("p", "bubble")->text_content(), c.bubble);
    EXPECT_EQ(tree.first("p", "aside")->text_content(), c.note);
    EXPECT_TRUE(p.pending.empty());
  }
}

TEST_F(ScenesTest, ConsoleFailureRetriesOnlyWhenAsked) {
  setup.set_scene(Scene::Console);
  page.resolve("console_status", R"({"available":false})");
  page.reject("console_check_update", "콘솔 매니페스트를 가져오지 못했어요: timeout");
  EXPECT_EQ(aside_text(), "콘솔 매니페스트를 가져오지 못했어요: timeout");
  // A failure schedules no call by itself; the next one waits for the click.
  EXPECT_TRUE(page.pending.empty());
  click("다시 시도");
  EXPECT_EQ(bubble_text(), "에이전트와 이야기할 콘솔을 준비하고 있어요…");
  // The retry begins again at console_status instead of repeating the step that failed. An
  // installed console with just a version is enough to offer "다음".
  page.resolve("console_status", R"({"installed":{"version":"1.0.0"},"available":true})");
  click("다음");
  EXPECT_EQ(setup.scene(), Scene::Ready);
}

TEST_F(ScenesTest, LeavingAScreenDropsItsPendingWrites) {
  start_with(app_state_json(false, false, kUser));
  setup.set_scene(Scene::Console);
  setup.set_scene(Scene::Ready);
  // On a console screen still open this same answer leads to console_check_update, as the test
  // above shows, so its absence proves that the answer was dropped.
  page.resolve("console_status", R"({"available":false})");  // the console screen is gone: no further call
  EXPECT_FALSE(page.has_pending("console_check_update"));
}

TEST_F(ScenesTest, ReadyScreenFinishesAndShowsFailures) {
  start_with(app_state_json(false, false, kUser));
  setup.set_scene(Scene::Ready);
  Node tree = view();
  const auto members = tree.select("figure", "member");
  // The figures stand in the order Wren, Bix, Lyra, while the bubble names Bix first.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0]->get_attr("class"), "member m0");
  EXPECT_EQ(members[0]->text_content(), "Wren");
  EXPECT_EQ(members[1]->first("img", "")->get_attr("src"), "/assets/characters/bix.webp");
  EXPECT_EQ(members[2]->text_content(), "Lyra");
  EXPECT_EQ(bubble_text(), "Mina 님, Bix · Wren · Lyra가 콘솔에서 기다리고 있어요.");

  click("vantu 시작하기");
  EXPECT_NE(find_button(view(), "vantu 시작하기")->find_attr("disabled"), nullptr);
  // The click helper calls the handler without looking at disabled, so the shell itself has to
  // ignore the second click.
  click("vantu 시작하기");  // disabled: nothing more happens
  EXPECT_EQ(page.count("setup_complete"), 1u);
  page.reject("setup_complete", "먼저 로그인해 주세요");
  tree = view();
  EXPECT_EQ(tree.first("p", "error")->text_content(), "먼저 로그인해 주세요");
  EXPECT_EQ(find_button(tree, "vantu 시작하기")->find_attr("disabled"), nullptr);
  // Trying again clears the old error at once, while the new call is still pending.
  click("vantu 시작하기");
  EXPECT_EQ(view().first("p", "error"), nullptr);
  EXPECT_EQ(setup.scene(), Scene::Ready);
}

TEST_F(ScenesTest, ReadyScreenPromisesTheTrayIconOnlyWhereAPanelShowsIt) {
  struct Case {
    std::string state;
    std::string hint;
  };
  std::string without = app_state_json(false, false, kUser);
  // Inserts before the closing brace, so the text ends in "version":"0.1.0","trayShown":false} and
  // remains one valid object.
  without.insert(without.size() - 1, R"(,"trayShown":false)");
  std::string with = app_state_json(false, false, kUser);
  with.insert(with.size() - 1, R"(,"trayShown":true)");
  // The middle row leaves trayShown out and expects the tray hint, so a missing key counts as
  // true.
  const Case cases[] = {
      {with, "창을 닫아도 트레이의 vantu 아이콘에서 다시 열 수 있어요."},
      {app_state_json(false, false, kUser), "창을 닫아도 트레이의 vantu 아이콘에서 다시 열 수 있어요."},
      {without, "창을 닫아도 앱 목록에서 vantu를 다시 열 수 있어요."},
  };
  for (const auto& c : cases) {
    // The rows share one shell, which is started again for each. The last row must turn the hint
    // around, so it has to come from the newest state.
    start_with(c.state);
    setup.set_scene(Scene::Ready);
    EXPECT_EQ(view().first("p", "aside")->text_content(), c.hint) << c.state;
  }
}

TEST_F(ScenesTest, ReadyBubbleWithoutAUserBeginsWithTheSpace) {
  start_with(app_state_json(false, false));
  setup.set_scene(Scene::Ready);
  // The name is left empty but the text that follows it stays, including its leading space.
  EXPECT_EQ(bubble_text(), " 님, Bix · Wren · Lyra가 콘솔에서 기다리고 있어요.");
}

TEST_F(ScenesTest, NewScreenIsKeyedAnew) {
  start_with(app_state_json(false, false));
  // children[1] is the screen, next to the sky. The key is copied because the rendered tree is a
  // temporary; a changed key makes the renderer build a new element.
  const std::string before = view().children[1].key;
  click("시작하기");
  EXPECT_NE(view().children[1].key, before);
}

}  // namespace
}  // namespace vantu::shell
