// The console windows' policy on the application over the headless backend, against the dev service: where
// navigations and new windows go, the console signed out, the browser and its guard for new hosts, and titles.
#include <gtest/gtest.h>

#include "src/console/console_state.hpp"
#include "src/console/hosts.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/tray.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/fake_audio_input.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

constexpr const char* kRefresh = "/api/v1/auth/refresh";

// Onboarded with a sign-in of u1 that the dev service knows: it starts into `main` at vantu://localhost/home.
struct PolicyApp {
  // Starts the application right away, so whatever must be there earlier goes in before start():
  // the opener, the settings and the sign-in. EXPECT is used because ASSERT cannot return from a
  // constructor. On return the session is restored and `main` is at rest.
  explicit PolicyApp(Json settings = Json::object()) {
    s.opener = opener;
    settings["onboardingCompleted"] = true;
    dev.write_settings(settings);
    dev.save_sign_in(*s.credentials);
    EXPECT_TRUE(s.start().ok()) << s.log();
    EXPECT_TRUE(s.backend->pump_until([&] { return !console().restoring.load(); }));
    s.settle();
  }

  framework::App& app() { return *s.app; }
  console::ConsoleState& console() { return s.app->state<console::ConsoleState>(); }
  std::string identity() { return dev.service().identity_url(); }
  // Pumps until the exact address has reached the opener, since opening may come after the call
  // that asked for it; false if it never does.
  bool opened(const std::string& url) {
    return s.backend->pump_until([&] {
      auto all = opener->opened();
      return std::find(all.begin(), all.end(), url) != all.end();
    });
  }
  // Waits for both halves of the change, as set-up may open before `main` has closed.
  bool back_in_setup() {
    return s.backend->pump_until([&] { return s.backend->has_window("setup") && !s.backend->has_window("main"); });
  }
  // Asks through the set-up window, so call it only after back_in_setup() has held.
  Json notice() { return s.backend->call("setup", "app_state").value["notice"]; }
  fs::path known_hosts() { return hosts::known_hosts_path(s.home.data()); }

  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  StartupApp s;
  DevServiceHome dev{s.home};
};

// A call runs in the console's page: only that page gets the microphone, only the microphone, and only while the
// permission list says "granted" too.
TEST(ConsolePolicyTest, TheConsolesOwnPageGetsTheMicrophoneAndNothingElseDoes) {
  StartupApp s("vantu_desktop=debug");
  DevServiceHome dev{s.home};
  auto audio = std::make_shared<FakeAudioInput>();
  // Has to be set before start(), which is why this test builds its parts by hand: PolicyApp has
  // already started by the time its constructor returns.
  s.audio = audio;
  dev.write_settings(Json{{"onboardingCompleted", true}});
  dev.save_sign_in(*s.credentials);
  ASSERT_TRUE(s.start().ok()) << s.log();
  auto& b = *s.backend;
  ASSERT_TRUE(b.pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
  s.settle();
  ASSERT_TRUE(b.has_window("main"));
  const auto& options = b.window("main").recipe.options;
  EXPECT_TRUE(options.media_capture);
  ASSERT_EQ(options.all_frames_scripts.size(), 1u);
  EXPECT_NE(options.all_frames_scripts[0].find(R"(["vantu://localhost"])"), std::string::npos);

  // The flags are audio, video and display, in that order, as the kinds in the table of refusals
  // show.
  const framework::MediaRequest mic{true, false, false, ""};
  // Reads the state from the same list the console shows. "missing" sets an absent row apart from
  // a row without a state.
  const auto microphone_row = [&] {
    const Json rows = b.call("main", "host_permissions").value;
    for (const auto& row : rows)
      if (row.value("key", "") == "microphone") return row.value("state", "");
    return std::string("missing");
  };
  EXPECT_EQ(b.request_media("main", mic), true);
  EXPECT_EQ(microphone_row(), "granted");
  EXPECT_TRUE(s.logged(R"(media request allowed origin="vantu://localhost" kind="audio")")) << s.log();

  const std::pair<framework::MediaRequest, const char*> refused[] = {
      {{true, true, false, ""}, "audio+video"},
      {{false, true, false, ""}, "video"},
      {{false, false, true, ""}, "display"},
  };
  // Sound together with video is refused as a whole; the microphone is not granted as a part of
  // it.
  for (const auto& [request, kind] : refused) {
    EXPECT_EQ(b.request_media("main", request), false) << kind;
    EXPECT_TRUE(s.logged(std::string(R"(media request denied origin="vantu://localhost" kind=")") + kind + "\""));
  }

  // No input on the sound server: the call and the permission list agree.
  audio->format = platform::AudioFormat{};
  // The default format stands for no input, so the console's own page is refused too and the list
  // falls back to "notAsked".
  EXPECT_EQ(b.request_media("main", mic), false);
  EXPECT_EQ(microphone_row(), "notAsked");
  // Put back so that the refusals below come from the window and the page, not from a missing
  // input.
  audio->format = platform::AudioFormat{48000, 1};

  // Windows that are not the console never capture; nor does another page in a console window.
  EXPECT_FALSE(b.window("palette").recipe.options.media_capture);
  EXPECT_EQ(b.request_media("palette", mic), false);
  // The same window as before, now showing a foreign page: permission follows the page's origin,
  // not only the window's label.
  b.load_page("main", "https://example.com/page");
  EXPECT_EQ(b.request_media("main", mic), false);
  EXPECT_TRUE(s.logged(R"(media request denied origin="https://example.com" kind="audio")"));
}

TEST(ConsolePolicyTest, NavigationsStayInTheConsoleAndTheRestGoesWhereItBelongs) {
  PolicyApp a;
  ASSERT_TRUE(a.s.backend->has_window("main"));
  const auto& options = a.s.backend->window("main").recipe.options;
  ASSERT_EQ(options.initialization_scripts.size(), 2u);
  // The guard script has to be first of the two, ahead of the other script for the page.
  EXPECT_EQ(options.initialization_scripts[0], windows::console_guard_script());

  // True lets the window load the address itself. The connection page is on the console's own host
  // and so passes the same way.
  EXPECT_TRUE(a.s.backend->request_navigation("main", "vantu://localhost/agents/7"));
  EXPECT_TRUE(a.s.backend->request_navigation("main", "vantu://localhost/__vantu/offline?cause=server"));

  // A web site opens in the browser; the window stays where it was.
  EXPECT_FALSE(a.s.backend->request_navigation("main", "https://news.example/story?id=1"));
  EXPECT_TRUE(a.opened("https://news.example/story?id=1"));
  EXPECT_FALSE(a.s.backend->request_new_window("main", "https://news.example/popup"));
  EXPECT_TRUE(a.opened("https://news.example/popup"));

  // Another vantu link is a deep link: a console path, shown in `main`.
  EXPECT_FALSE(a.s.backend->request_navigation("main", "vantu://agents/42?tab=files"));
  EXPECT_TRUE(a.s.backend->pump_until([&] {
    auto loaded = a.s.backend->window("main").loaded_urls;
    return !loaded.empty() && loaded.back() == "vantu://localhost/agents/42?tab=files";
  }));

  // The identity server's login page: signed out, with its path.
  EXPECT_FALSE(a.s.backend->request_navigation(
      "main", a.identity() + "/realms/vantu/protocol/openid-connect/auth?client_id=vantu-platform"));
  // Reaching the login page means that the console has lost its session, so `main` gives way to
  // set-up. The log has the path without the query.
  ASSERT_TRUE(a.back_in_setup());
  EXPECT_TRUE(a.s.logged("console signed out path=\"/realms/vantu/protocol/openid-connect/auth\" notice=true"))
      << a.s.log();
  EXPECT_EQ(a.notice(), "consoleSignedOut");
}

TEST(ConsolePolicyTest, APopupOfTheIdentityServerIsASignInAgain) {
  PolicyApp a;
  // Unlike other pop-ups this one does not go to the browser. It ends the console session, and the
  // log has a fixed word in place of a path.
  EXPECT_FALSE(a.s.backend->request_new_window("main", a.identity() + "/realms/vantu/account"));
  ASSERT_TRUE(a.back_in_setup());
  EXPECT_TRUE(a.s.logged("console signed out path=\"reauth-popup\"")) << a.s.log();
  EXPECT_TRUE(a.opener->opened().empty());
}

TEST(ConsolePolicyTest, ASignedOutConsoleLeavesTheRightNotice) {
  struct Case {
    const char* what;
    Json args;
    std::function<void(PolicyApp&)> arrange;
    std::string logged;
    std::optional<std::string> notice;  // none: nothing changes
  };
  // The access token the start-up restore got lives 900 s: past that, asking for one refreshes.
  auto expire = [](PolicyApp& a) { a.s.clock.advance(901s); };
  // The notice depends on whether an access token can still be had. A fresh session, or a refresh
  // the service cannot answer, gives "consoleSignedOut"; a refused refresh, or none to send, gives
  // "sessionExpired". The first case is put off altogether.
  const Case cases[] = {
      {"during the start-up console update",
       {{"path", "/auth/login"}},
       [](PolicyApp& a) { a.console().startup_console_update.store(true); },
       "console signed out during startup update — deferred path=\"/auth/login\"",
       std::nullopt},
      {"the session is still fresh",
       {{"path", "/"}},
       [](PolicyApp&) {},
       "console signed out path=\"/\" notice=true",
       "consoleSignedOut"},
      {"the refresh is refused",
       {{"path", "/auth/login"}},
       [&](PolicyApp& a) {
         // Without this the token in hand would still do, no refresh would be sent and the 401
         // would go unused.
         expire(a);
         a.dev.service().script(kRefresh, devservice::ScriptedAnswer{401, R"({"message":"expired"})", 0ms, 1});
       },
       "console signed out path=\"/auth/login\" notice=false",
       "sessionExpired"},
      {"the service is down and the sign-in kept", Json::object(),
       [&](PolicyApp& a) {
         expire(a);
         // No answer is not a refusal: the sign-in may still be good, so the notice is the same as
         // for a fresh session.
         ASSERT_TRUE(a.dev.service().set_listener(devservice::Listener::Service, false).ok());
       },
       "console signed out path=\"?\" notice=true", "consoleSignedOut"},
      {"nothing kept to refresh with",
       {{"path", nullptr}},
       [&](PolicyApp& a) {
         expire(a);
         // With the stored refresh token gone the session counts as expired even though the
         // service is up.
         ASSERT_TRUE(a.s.credentials->remove("io.vantu.desktop", "refresh-token:dev").ok());
       },
       "console signed out path=\"?\" notice=false",
       "sessionExpired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new application for each case, because signing out closes `main` and some cases change the
    // clock, the service or the stored sign-in.
    PolicyApp a;
    c.arrange(a);
    auto answer = a.s.backend->call("main", "host_auth_required", c.args);
    ASSERT_EQ(answer.state, CallResult::State::Resolved) << answer.error;
    // The page gets null whatever was decided, even when the sign-out is put off; the outcome
    // shows only in the windows and the log.
    EXPECT_EQ(answer.value, Json(nullptr));
    EXPECT_TRUE(a.s.logged(c.logged)) << a.s.log();
    if (!c.notice) {
      // Settled first, so that a window change still on its way would be caught.
      a.s.settle();
      EXPECT_TRUE(a.s.backend->has_window("main"));
      EXPECT_FALSE(a.s.backend->has_window("setup"));
      continue;
    }
    ASSERT_TRUE(a.back_in_setup());
    EXPECT_EQ(a.notice(), *c.notice);
  }
}

TEST(ConsolePolicyTest, OnlyWebAndMailAddressesReachTheBrowser) {
  PolicyApp a;
  for (const char* refused : {"ftp://files.example/a", "file:///etc/passwd", "javascript:alert(1)"}) {
    auto url = weburl::parse(refused);
    // The addresses are all well formed, so it is the scheme check that stops them and not the
    // parser.
    ASSERT_TRUE(url) << refused;
    EXPECT_FALSE(windows::open_external_url(a.app(), *url)) << refused;
    EXPECT_TRUE(a.s.logged("blocked external open (scheme) url=\"" + url->href() + "\"")) << a.s.log();
  }
  EXPECT_TRUE(a.opener->opened().empty());

  // The spaces become %20, while the other characters stay as they are and the whole address
  // arrives as one string.
  const std::string link = "https://docs.example/a b?q=$(touch x); c";
  ASSERT_TRUE(windows::open_external_url(a.app(), *weburl::parse(link)));
  EXPECT_EQ(a.opener->opened(), std::vector<std::string>{"https://docs.example/a%20b?q=$(touch%20x);%20c"})
      << "one argument, in the web's form";

  // A mail address passes the scheme check, so the false result here comes from the opener's own
  // failure.
  a.opener->fail_with("no browser");
  EXPECT_FALSE(windows::open_external_url(a.app(), *weburl::parse("mailto:help@vantu.example")));
  EXPECT_TRUE(a.s.logged("failed to open externally: no browser url=\"mailto:help@vantu.example\"")) << a.s.log();
}

TEST(ConsolePolicyTest, HostOpenExternalReportsWhatTheGuardRefused) {
  PolicyApp a;
  struct Case {
    const char* url;
    std::optional<std::string> rejection;
    std::optional<std::string> opened;
  };
  // Two kinds of refusal: a scheme that may not be opened is named with the parsed address, its
  // host in lower case, while text that does not parse gives the parser's own message.
  const Case cases[] = {
      {"HTTPS://Docs.Example/x", std::nullopt, "https://docs.example/x"},
      {"ftp://Files.Example/a", "열 수 없는 주소예요: ftp://files.example/a", std::nullopt},
      {"/path", "relative URL without a base", std::nullopt},
      {"https://", "empty host", std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = a.s.backend->call("main", "host_open_external", {{"url", c.url}});
    if (c.rejection) {
      EXPECT_EQ(answer.state, CallResult::State::Rejected) << c.url;
      EXPECT_EQ(answer.error, *c.rejection) << c.url;
    } else {
      EXPECT_EQ(answer.state, CallResult::State::Resolved) << c.url << ": " << answer.error;
    }
    if (c.opened) {
      // A resolved reply does not prove that anything was opened, so the opener is looked at as
      // well.
      EXPECT_TRUE(a.opened(*c.opened)) << c.url;
    }
  }
}

TEST(ConsolePolicyTest, NewHostsAreAskedAboutOnceWhenTheUserWantsIt) {
  PolicyApp a(Json{{"confirmNewHosts", true}});
  // Written after the start, so this passes only if the file is read when a link is opened rather
  // than once at start-up.
  write_file(a.known_hosts(), "[\n  \"known.example\"\n]");
  std::optional<std::size_t> answer;
  // Captures `answer` by reference, so setting it before a link is opened decides that dialog's
  // outcome. An empty value stands for a dialog closed without a choice.
  a.s.backend->answer_choice_dialogs([&](const framework::ChoiceDialog&) { return answer; });
  // The command resolves whatever the user chooses; a cancelled link shows only in the opener and
  // the log.
  auto open = [&](const std::string& url) {
    auto reply = a.s.backend->call("main", "host_open_external", {{"url", url}});
    EXPECT_EQ(reply.state, CallResult::State::Resolved) << url << ": " << reply.error;
    a.s.settle();
  };

  // Never asked: mail, the service's own hosts, a remembered host however it is written.
  for (const char* url : {"mailto:help@vantu.example", "https://eu.console.dev.vantu.io/x", "https://KNOWN.example./y"})
    open(url);
  EXPECT_TRUE(a.s.backend->choice_dialogs().empty());
  EXPECT_EQ(a.opener->opened().size(), 3u);

  struct Case {
    const char* what;
    std::optional<std::size_t> answer;
    const char* url;
    bool opens;
    bool remembered;
  };
  // The answers are button positions: 0 opens once, 1 opens and remembers the host, 2 cancels. The
  // last case is about being asked at all: a sub-domain of the service's own name still brings up
  // the dialog.
  const Case cases[] = {
      {"open this time", 0, "https://once.example/a", true, false},
      {"always open", 1, "https://always.example/a", true, true},
      {"cancel", 2, "https://never.example/a", false, false},
      {"closed", std::nullopt, "https://closed.example/a", false, false},
      {"the exact own name covers no sub-domain", 2, "https://blog.vantu.io/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = c.answer;
    const auto asked = a.s.backend->choice_dialogs().size();
    open(c.url);
    // Exactly one more dialog, so a link is neither let through unasked nor asked about twice.
    ASSERT_EQ(a.s.backend->choice_dialogs().size(), asked + 1);
    const std::string host = weburl::parse(c.url)->host;
    EXPECT_EQ(a.s.backend->choice_dialogs().back().message,
              "처음 여는 곳이에요.\n\n" + host + "\n" + c.url + "\n\n브라우저로 열까요?");
    auto all = a.opener->opened();
    EXPECT_EQ(std::find(all.begin(), all.end(), c.url) != all.end(), c.opens);
    // Read back from the file, since only a host written there spares the user the next question.
    EXPECT_EQ(hosts::load_known_hosts(a.known_hosts()).contains(host), c.remembered);
    if (!c.opens) {
      EXPECT_TRUE(a.s.logged("external link not opened host=\"" + host + "\"")) << a.s.log();
    }
  }

  // Remembered: not asked again.
  const auto asked = a.s.backend->choice_dialogs().size();
  // Another path on the same host: it is the host that is remembered, not the whole address.
  open("https://always.example/b");
  EXPECT_EQ(a.s.backend->choice_dialogs().size(), asked);
  EXPECT_TRUE(a.opened("https://always.example/b"));
}

TEST(ConsolePolicyTest, WindowTitlesFollowThePageElseItsTask) {
  PolicyApp a;
  {
    auto& tray = a.app().state<tray::Tray>();
    // Held while the feed is changed, and let go at the end of this inner block, before titles are
    // worked out.
    std::lock_guard lock(tray.mu);
    // The path ends in a slash while `main` is at /home; the two must still match for the task's
    // title to be used.
    tray.feed.recent = {{"주간 보고서", "/home/", true}};
  }
  auto title = [&] { return a.s.backend->window("main").state.title; };
  // A title that starts with the product's name says nothing of the page, so the task's title
  // takes its place. The next one is the page's own and wins, with the blanks around it cut off.
  a.s.backend->change_title("main", "vantu — 홈");
  EXPECT_EQ(title(), "주간 보고서");
  a.s.backend->change_title("main", "  에이전트 목록 ");
  EXPECT_EQ(title(), "에이전트 목록");

  // Every console window is titled again after a tray feed.
  a.s.backend->change_title("main", "vantu");
  // Moves `main` to a page that the first feed did not list, so the title can come only from the
  // items passed next.
  ASSERT_TRUE(a.s.backend->request_navigation("main", "vantu://localhost/tasks/9"));
  // Matches /tasks/9 although the item's path has a query: only the path counts. The page's title
  // is still the bare "vantu", which gives way to the task's.
  windows::update_window_titles(a.app(), {{"배포 점검", "/tasks/9?tab=log", false}});
  EXPECT_EQ(title(), "배포 점검");
}

}  // namespace
}  // namespace vantu::testing
