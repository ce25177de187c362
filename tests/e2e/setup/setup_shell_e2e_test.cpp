// The set-up window of the assembled application in a real web view: the shell loads from the app scheme, asks
// the host for its state, and walks from the splash through the tour to sign-in; each scene is saved as a PNG.
// The page tells the test what it shows through the harness's report command.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/assembled_gtk_app.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kSetup = "setup";
constexpr std::string_view kReport = ReportPlugin::kCommand;

// What the page reports: its text, the scene, whether its pictures have arrived, whether anything is still moving
// in (finite animations running, a speech bubble still typing); optionally it clicks the button with the label.
std::string probe_script(int seq, const std::string& click) {
  return R"JS((() => {
  const api = window.__VANTU__;
  if (!api || !document.body) return;
  const r = { seq: )JS" + std::to_string(seq) + R"JS(, clicked: null };
  const label = )JS" + Json(click).dump() + R"JS(;
  if (label) {
    const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === label);
    r.clicked = !!b && !b.disabled;
    if (r.clicked) b.click();
  }
  const scene = document.querySelector('section.scene');
  r.scene = scene ? scene.className : '';
  r.text = document.body.innerText;
  r.buttons = [...document.querySelectorAll('button')].map((e) => e.textContent.trim());
  r.images = [...document.images].map((i) => ({ src: i.getAttribute('src'), ok: i.complete && i.naturalWidth > 0 }));
  r.moving = document.getAnimations().filter((a) => a.playState === 'running' &&
      a.effect && a.effect.getComputedTiming().iterations !== Infinity).length;
  r.typing = [...document.querySelectorAll('.bubble .rest')].some((e) => e.textContent.length > 0);
  r.fonts = document.fonts ? document.fonts.status : 'none';
  r.stylesheet = [...document.styleSheets].some((s) => { try { return s.cssRules.length > 0; } catch (e) { return false; } });
  api.core.invoke(')JS" + std::string(kReport) + R"JS(', r);
})();)JS";
}

bool settled(const Json& r) {
  if (r.value("moving", 1) != 0 || r.value("typing", true) || r.value("fonts", "") != "loaded") return false;
  if (!r.value("stylesheet", false)) return false;
  for (const auto& img : r["images"])
    if (!img.value("ok", false)) return false;
  return true;
}

bool shows(const Json& r, std::string_view text) {
  return r.value("text", std::string()).find(text) != std::string::npos;
}

class SetupWindowE2E : public ::testing::Test {
 protected:
  // Asks the page for reports, clicking the button with the label first when told, until `want` holds of one.
  std::optional<Json> await(const std::string& what, const std::function<bool(const Json&)>& want,
                            const std::string& click = "") {
    bool clicked = click.empty();
    auto r = e2e.await(
        kSetup, what, [&](int seq) { return probe_script(seq, clicked ? "" : click); },
        [&](const Json& report) {
          if (!clicked && report.value("clicked", false)) clicked = true;
          return clicked && want(report);
        });
    if (!clicked) ADD_FAILURE() << "button \"" << click << "\" never clickable";
    return r;
  }
  bool screenshot(const std::string& scene) {
    return e2e.screenshot(kSetup, "setup-" + scene, VANTU_E2E_SCREENSHOT_DIR);
  }

  AssembledGtkApp e2e;
};

TEST_F(SetupWindowE2E, SplashTourAndSignIn) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kSetup, "vantu-app://localhost/"));
  // Walks on only while every step succeeds; the exit code says how far it got.
  const int code = e2e.run([this]() -> int {
    // The splash: the start button appears once the host's state has arrived.
    auto splash = await("the splash with its start button", [](const Json& r) {
      return r.value("scene", "").find("splash") != std::string::npos && shows(r, "시작하기") &&
             !shows(r, "잠시만요") && settled(r);
    });
    if (!splash) return 1;
    EXPECT_TRUE(shows(*splash, "나만의 에이전트와 가장 가까이 일하는 방법"));
    EXPECT_TRUE(shows(*splash, "vantu for Desktop")) << (*splash)["text"];
    if (!screenshot("splash")) return 2;

    // Not yet onboarded: the tour.
    auto tour = await(
        "the tour",
        [](const Json& r) {
          return r.value("scene", "").find("tour") != std::string::npos &&
                 shows(r, "어떤 일이든, 에이전트와 함께 더 가볍게") && settled(r);
        },
        "시작하기");
    if (!tour) return 3;
    for (const char* request : {"이번 주 할 일을 정리해줘", "두 가지 제품 아이디어를 비교해줘", "제품 출시를 알리는 글을 써줘"})
      EXPECT_TRUE(shows(*tour, request)) << request;
    EXPECT_EQ((*tour)["images"].size(), 3u);
    if (!screenshot("tour")) return 4;

    // Nobody signed in: Bix's sign-in guide.
    auto login = await(
        "the sign-in guide",
        [](const Json& r) {
          return r.value("scene", "").find("guide") != std::string::npos && shows(r, "안녕, 반가워요.") &&
                 shows(r, "브라우저로 로그인") && settled(r);
        },
        "다음");
    if (!login) return 5;
    EXPECT_TRUE(shows(*login, "MEET BIX")) << (*login)["text"];
    EXPECT_TRUE(shows(*login, "먼저 로그인부터 같이 해요!"));
    EXPECT_TRUE(shows(*login, "로그인 정보는 이 컴퓨터의 키체인에만 저장돼요."));
    if (!screenshot("login")) return 6;
    return 0;
  });
  EXPECT_EQ(code, 0);

  // Nothing of the web view's or the application's landed outside the temporary folders.
  EXPECT_FALSE(std::filesystem::exists(e2e.tmp / "data" / "webview" / "webview")) << "the web view wrote site data";
}

}  // namespace
}  // namespace vantu::testing
