// The permission rows and what each service's answer becomes, the summary dialog's text, the settings panes of
// the permission keys, and the owner's password check on a scripted prompt.
#include "src/capture/permissions.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "framework/plugins/notifications.hpp"
#include "tests/support/fake_audio_input.hpp"
#include "tests/support/fake_owner_auth.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/fake_speech.hpp"
#include "src/palette/palette.hpp"

namespace vantu::permissions {
namespace {

using namespace std::chrono_literals;

Readings all_granted(std::uint64_t folders) {
  return Readings{true, true, "granted", "granted", 3, "granted", folders, std::nullopt};
}

TEST(PermissionRows, SevenRowsInOrderWithCountOnlyOnFolders) {
  EXPECT_EQ(
      json::dump_compact(to_json(build_rows(all_granted(2)))),
      R"j([{"key":"screenRecording","label":"화면 기록","state":"granted","usedFor":"화면 캡처해 맡기기 · 컴퓨터 사용"},)j"
      R"j({"key":"accessibility","label":"키 입력 보내기 (XTEST)","state":"granted","usedFor":"고른 글로 맡기기 · 지금 보던 창 붙이기 · 컴퓨터 사용 · 클립보드 붙여 넣기"},)j"
      R"j({"key":"microphone","label":"마이크","state":"granted","usedFor":"누르고 말하기 · 통화"},)j"
      R"j({"key":"speechRecognition","label":"음성 인식","state":"granted","usedFor":"누르고 말하기"},)j"
      R"j({"key":"calendars","label":"캘린더","state":"granted","usedFor":"회의 전 브리핑 (켠 사람만 — 설정)"},)j"
      R"j({"key":"notifications","label":"알림","state":"granted","usedFor":"작업 완료 · 승인 필요 · 실패"},)j"
      R"j({"key":"folders","label":"연결한 폴더","state":"granted","usedFor":"에이전트가 이 컴퓨터의 파일을 읽고 쓰기 (동작마다 승인)","count":2}])j");

  // Nothing allowed: screen and accessibility are "not asked yet", never refused; no folder is count 0.
  const auto none = to_json(build_rows(Readings{false, false, "notAsked", "unknown", 0, "unknown", 0, std::nullopt}));
  EXPECT_EQ(none[0]["state"], "notAsked");
  EXPECT_EQ(none[1]["state"], "notAsked");
  EXPECT_EQ(none[6]["state"], "notAsked");
  EXPECT_EQ(none[6]["count"], 0);

  // Where the desktop's portal takes the pictures, the screen row says what it will ask.
  Readings portal = all_granted(0);
  portal.screen_needs = "what the portal asks";
  EXPECT_EQ(to_json(build_rows(portal))[0]["usedFor"], "화면 캡처해 맡기기 · 컴퓨터 사용 (what the portal asks)");
}

TEST(PermissionRows, EachServiceAnswerBecomesAState) {
  using platform::MicPermission;
  struct Mic {
    MicPermission permission;
    double rate;
    const char* state;
  };
  for (const auto& c :
       {Mic{MicPermission::NotAvailable, 48000, "granted"}, Mic{MicPermission::NotAvailable, 0, "notAsked"},
        Mic{MicPermission::Granted, 0, "granted"}, Mic{MicPermission::Denied, 48000, "denied"},
        Mic{MicPermission::Undetermined, 48000, "notAsked"}}) {
    testing::FakeAudioInput input;
    input.mic = c.permission;
    input.format = platform::AudioFormat{c.rate, 1};
    EXPECT_EQ(microphone_state(input), c.state) << c.rate;
  }

  using platform::SpeechAuthorization;
  struct Speech {
    bool recogniser;
    SpeechAuthorization status;
    const char* state;
  };
  for (const auto& c : {Speech{false, SpeechAuthorization::Authorized, "unknown"},
                        Speech{true, SpeechAuthorization::Authorized, "granted"},
                        Speech{true, SpeechAuthorization::NotDetermined, "notAsked"},
                        Speech{true, SpeechAuthorization::Restricted, "denied"}}) {
    testing::FakeSpeechService speech;
    speech.status = c.status;
    if (c.recogniser) speech.fallback = std::make_shared<testing::FakeRecognizer>();
    EXPECT_EQ(speech_state(speech), c.state);
  }

  EXPECT_EQ(calendar_state(3), "granted");
  EXPECT_EQ(calendar_state(0), "notAsked");
  EXPECT_EQ(calendar_state(1), "denied");
  EXPECT_EQ(calendar_state(2), "denied");
}

TEST(PermissionRows, NotificationsAnswerWithinASecond) {
  framework::plugins::FakeNotifications server([](std::function<void()> fn) { fn(); });
  // From the build tree nobody is asked.
  server.hold_capabilities();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(notification_state(&server, false), "unknown");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

  // A server that does not answer in time leaves it unknown after the limit.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(notification_state(&server, true, 200ms), "unknown");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  server.release();

  EXPECT_EQ(notification_state(&server, true), "granted");
  framework::plugins::FakeNotifications failing([](std::function<void()> fn) { fn(); });
  failing.fail_capabilities("org.freedesktop.DBus.Error.ServiceUnknown", "no server");
  EXPECT_EQ(notification_state(&failing, true), "unknown");
}

TEST(PermissionSummary, TextListsEveryRowWithItsWord) {
  auto rows = build_rows(Readings{true, false, "denied", "unknown", 0, "granted", 2, std::nullopt});
  EXPECT_EQ(
      summary_text(rows),
      "화면 기록 — 켜짐\n    화면 캡처해 맡기기 · 컴퓨터 사용\n"
      "키 입력 보내기 (XTEST) — 아직\n    고른 글로 맡기기 · 지금 보던 창 붙이기 · 컴퓨터 사용 · 클립보드 붙여 넣기\n"
      "마이크 — 꺼짐\n    누르고 말하기 · 통화\n"
      "음성 인식 — 알 수 없음\n    누르고 말하기\n"
      "캘린더 — 아직\n    회의 전 브리핑 (켠 사람만 — 설정)\n"
      "알림 — 켜짐\n    작업 완료 · 승인 필요 · 실패\n"
      "연결한 폴더 — 2개\n    에이전트가 이 컴퓨터의 파일을 읽고 쓰기 (동작마다 승인)\n"
      "\n\"아직\" 은 그 기능을 처음 쓸 때 시스템이 물어요. 폴더는 설정 › 이 컴퓨터에서 연결해요.");
  rows = build_rows(all_granted(0));
  EXPECT_NE(summary_text(rows).find("연결한 폴더 — 0개\n"), std::string::npos);
}

TEST(PermissionPanes, KeysOpenTheirAddressOrAreRefused) {
  std::vector<std::string> opened;
  PaneOpener recorder{[&](std::string_view url) -> Status {
    opened.emplace_back(url);
    return {};
  }};
  struct Case {
    std::string_view key;
    const char* error;  // null: opened
  };
  for (const auto& c :
       {Case{"privacy", nullptr}, Case{"microphone", nullptr}, Case{"folders", "모르는 권한이에요: folders"},
        Case{"", "모르는 권한이에요: "}, Case{"Microphone", "모르는 권한이에요: Microphone"}}) {
    opened.clear();
    auto done = open_pane(recorder, c.key);
    if (c.error) {
      EXPECT_EQ(done.error().text(), c.error);
      EXPECT_TRUE(opened.empty());
    } else {
      EXPECT_TRUE(done.ok()) << c.key;
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], *pane_address(c.key));
    }
  }
  EXPECT_EQ(*pane_address("privacy"), "x-apple.systempreferences:com.apple.preference.security?Privacy");

  // The opener's failure is the command's, word for word; a pane with no counterpart here says so.
  PaneOpener failing{[](std::string_view) -> Status { return Error("gnome-control-center could not be started"); }};
  EXPECT_EQ(open_pane(failing, "notifications").error().text(), "gnome-control-center could not be started");
  PaneOpener desktop{&palette::open_system_settings};
  EXPECT_EQ(open_pane(desktop, "screenRecording").error().text(), "이 컴퓨터에서는 열 수 없는 설정 화면이에요");
}

TEST(OwnerCheck, ReasonIsCutAndTheAnswerIsABoolean) {
  using platform::OwnerAnswer;
  testing::FakeOwnerAuth auth;

  // Only spaces: refused before any prompt.
  EXPECT_EQ(bridge::local_authenticate(&auth, bridge::reason_for_prompt("   ")).error().text(),
            "확인하는 이유가 비었어요");
  EXPECT_TRUE(auth.shown().empty());

  // 200 scalar values: the first 120 reach the prompt, and a cut that ends in spaces is trimmed again.
  const std::string korean = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "가";
    return s;
  }();
  EXPECT_TRUE(*bridge::local_authenticate(&auth, bridge::reason_for_prompt("  " + korean)));
  std::string spaced = std::string(118, 'a') + "   " + std::string(79, 'b');
  EXPECT_TRUE(*bridge::local_authenticate(&auth, bridge::reason_for_prompt(spaced)));
  ASSERT_EQ(auth.shown().size(), 2u);
  EXPECT_EQ(auth.shown()[0], korean.substr(0, 120 * 3));
  EXPECT_EQ(auth.shown()[1], std::string(118, 'a'));

  for (auto answer : {OwnerAnswer::No, OwnerAnswer::NoReply}) {
    auth.set(true, answer);
    auto passed = bridge::local_authenticate(&auth, "결제 확인");
    ASSERT_TRUE(passed.ok());
    EXPECT_FALSE(*passed);
  }

  auth.set(false, OwnerAnswer::Yes);
  const auto before = auth.shown().size();
  EXPECT_EQ(bridge::local_authenticate(&auth, "결제 확인").error().text(), "이 컴퓨터에서는 암호로 확인할 수 없어요");
  EXPECT_EQ(auth.shown().size(), before);
  EXPECT_EQ(bridge::local_authenticate(nullptr, "결제 확인").error().text(), "암호 확인을 쓸 수 없어요");
}

}  // namespace
}  // namespace vantu::permissions
