// Notifications on the application over the headless backend with a scripted notification server: what the
// console's host_notify posts after filtering, what the user's answers do, the application's own click routes,
// withdrawal, and the failures that are only logged.
#include <gtest/gtest.h>

#include "src/desktop/notify.hpp"
#include "tests/integration/desktop/console_notify_app.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using framework::plugins::CloseReason;
using framework::plugins::FakeNotifications;

// With a scripted notification server.
struct NotifyApp : ConsoleNotifyApp {
  // The default set leaves out body-markup, so tests that take it see bodies posted unescaped;
  // pass another set to change what the server offers.
  explicit NotifyApp(framework::plugins::Capabilities caps = {"actions", "body", "inline-reply"})
      : ConsoleNotifyApp(
            [caps](framework::plugins::MainDispatcher dispatch)
                -> Result<std::unique_ptr<framework::plugins::Notifications>> {
              return std::unique_ptr<framework::plugins::Notifications>(
                  std::make_unique<FakeNotifications>(std::move(dispatch), caps));
            },
            "vantu_desktop=debug"),
        server(dynamic_cast<FakeNotifications*>(&service())) {
    // The base class has already built the service by the time server is set from it. The cast
    // gives null for any other kind of service, and the tests use the pointer unchecked.
    s.settle();
  }

  // The latest showing of a tag.
  std::optional<framework::plugins::Notification> shown(std::string_view tag) {
    std::optional<framework::plugins::Notification> out;
    // There is no early exit, so a tag posted twice gives its last showing in the list. A tag
    // never shown gives nullopt, which callers that dereference the result must rule out.
    for (auto& one : server->shown())
      if (one.notification.tag == tag) out = one.notification;
    return out;
  }
  notify::Notifier& notifier() { return s.app->state<notify::Notifier>(); }
  // Page loads of the main window in the order recorded, so back() is the latest one; loads in
  // other windows such as the launcher are left out.
  std::vector<std::string> loads() {
    std::vector<std::string> out;
    for (auto& [label, url] : s.backend->page_loads())
      if (label == "main") out.push_back(url);
    return out;
  }

  // Borrowed: the service made by the factory above owns the object, so the pointer must not be
  // deleted here.
  FakeNotifications* server;
};

// Writes each action as key=label, so a button reads "b0=A" and the default action, whose label is
// empty, reads "default=".
std::vector<std::string> labels(const framework::plugins::Notification& n) {
  std::vector<std::string> out;
  for (auto& [key, label] : n.actions) out.push_back(key + "=" + label);
  return out;
}

TEST(NotifyTest, TheConsolesNotificationIsFilteredBeforeItIsPosted) {
  // One label over the limit and one exactly on it: 45 characters come out as 40 and an ellipsis,
  // while 40 pass unchanged.
  const std::string long_label(45, 'x');
  const std::string forty(40, 'y');
  struct Case {
    const char* name;
    std::string notification;
    bool declared;
    const char* want;                                 // the command's answer
    std::vector<std::string> shown;                   // the actions handed to the server
    // An empty string differs from none: a reply is offered, but without a placeholder.
    std::optional<std::string> placeholder;           // the reply's, when one is offered
    // An empty list differs from none: the entry is queued, for instance for its path, but has no
    // button to answer with.
    std::optional<std::vector<std::string>> pending;  // the queued button ids; none: nothing queued
    std::optional<std::string> path = {};             // the queued path
  };
  // In the first case six buttons come in. The second "a" and the blank id are dropped, a, b and c
  // fill the three places, and d is left over. The server gets the keys b0 to b2, numbered by
  // position among the kept buttons, while the queue holds the console's own ids in the same
  // order, so that b1 leads back to "b".
  const Case cases[] = {
      {"repeated, blank and fourth buttons go",
       R"({"id":"f1","title":"t","actions":[{"id":"a","label":"A"},{"id":"a","label":"A2"},{"id":"b","label":"B"},)"
       R"({"id":"  ","label":"X"},{"id":"c","label":"C"},{"id":"d","label":"D"}]})",
       true,
       R"({"shown":true,"actions":true})",
       {"default=", "b0=A", "b1=B", "b2=C"},
       std::nullopt,
       std::vector<std::string>{"a", "b", "c"}},
      {"ids are compared untrimmed",
       R"({"id":"f2","title":"t","actions":[{"id":"a","label":"A"},{"id":" a","label":"A2"},{"id":"b","label":" "}]})",
       true,
       R"({"shown":true,"actions":true})",
       {"default=", "b0=A", "b1=A2"},
       std::nullopt,
       std::vector<std::string>{"a", " a"}},
      {"labels clipped at 40",
       R"({"id":"f3","title":"t","actions":[{"id":"a","label":")" + long_label + R"("},{"id":"b","label":")" + forty +
           R"("}]})",
       true,
       R"({"shown":true,"actions":true})",
       {"default=", "b0=" + std::string(40, 'x') + "…", "b1=" + forty},
       std::nullopt,
       std::vector<std::string>{"a", "b"}},
      {"a reply with a blank button goes, the buttons stay",
       R"({"id":"f4","title":"t","actions":[{"id":"a","label":"A"}],"reply":{"label":"답장","button":"  "}})",
       true,
       R"({"shown":true,"actions":true})",
       {"default=", "b0=A"},
       std::nullopt,
       std::vector<std::string>{"a"}},
      {"a placeholder of spaces is none",
       R"({"id":"f5","title":"t","reply":{"label":"답장","button":"보내기","placeholder":"   "}})",
       true,
       R"({"shown":true,"actions":true})",
       {"default="},
       std::string(""),
       std::vector<std::string>{}},
      {"no id: no buttons, nothing queued",
       R"({"title":"t","actions":[{"id":"a","label":"A"}]})",
       true,
       R"({"shown":true,"actions":false})",
       {"default="},
       std::nullopt,
       std::nullopt},
      {"not declared: no buttons",
       R"({"id":"f6","title":"t","actions":[{"id":"a","label":"A"}]})",
       false,
       R"({"shown":true,"actions":false})",
       {"default="},
       std::nullopt,
       std::vector<std::string>{}},
      {"a test id keeps its buttons undeclared",
       R"({"id":"vantu-test:1","title":"t","actions":[{"id":"a","label":"OK"}]})",
       false,
       R"({"shown":true,"actions":true})",
       {"default=", "b0=OK"},
       std::nullopt,
       std::vector<std::string>{"a"}},
      {"two slashes: no path",
       R"({"id":"p1","title":"t","path":"//x"})",
       true,
       R"({"shown":true,"actions":false})",
       {"default="},
       std::nullopt,
       std::vector<std::string>{},
       std::nullopt},
      {"no slash: no path",
       R"({"id":"p2","title":"t","path":"x"})",
       true,
       R"({"shown":true,"actions":false})",
       {"default="},
       std::nullopt,
       std::vector<std::string>{},
       std::nullopt},
      {"one slash is a path",
       R"({"id":"p3","title":"t","path":"/"})",
       true,
       R"({"shown":true,"actions":false})",
       {"default="},
       std::nullopt,
       std::vector<std::string>{},
       "/"},
      {"the id is trimmed",
       R"({"id":"  p4 ","title":"t","path":"/agents/7?x"})",
       true,
       R"({"shown":true,"actions":false})",
       {"default="},
       std::nullopt,
       std::vector<std::string>{},
       "/agents/7?x"},
  };
  // One application serves all the cases, so showings and queued entries pile up. A new case needs
  // an id of its own, or it would meet the entry of an earlier one.
  NotifyApp app;
  app.console_ready();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto& state = app.s.state();
      // The inner block ends the lock before the command runs, since the command's answer depends
      // on this same list.
      std::lock_guard lock(state.console_features_mu);
      state.console_features =
          c.declared ? std::vector<std::string>{"notification-response"} : std::vector<std::string>{"call"};
    }
    // Earlier cases have left their showings behind, so a case is judged by growth of exactly one.
    const auto before = app.server->shown().size();
    auto r = app.notify(c.notification.c_str());
    ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
    EXPECT_EQ(r.value.dump(), c.want);
    // Stops the test here if nothing was posted; otherwise back() would be the previous case's
    // notification.
    ASSERT_EQ(app.server->shown().size(), before + 1);
    const auto posted = app.server->shown().back().notification;
    EXPECT_EQ(labels(posted), c.shown);
    EXPECT_EQ(posted.reply.has_value(), c.placeholder.has_value());
    if (posted.reply && c.placeholder) {
      EXPECT_EQ(posted.reply->placeholder, *c.placeholder);
    }
    // Looked up by the tag that was posted, not by the id in the case. For "  p4 " that is the
    // trimmed id, and for a notification without an id it is a made-up tag, under which nothing
    // may be queued.
    const auto entry = notify::find_pending(app.notifier(), posted.tag);
    ASSERT_EQ(entry.has_value(), c.pending.has_value());
    if (!entry) {
      EXPECT_TRUE(posted.tag.starts_with("vantu-")) << posted.tag;
      continue;
    }
    EXPECT_EQ(entry->actions, *c.pending);
    EXPECT_EQ(entry->path, c.path);
  }
  // Finding "p4" at all relies on the id having been trimmed, as the case sent it with spaces
  // around it.
  EXPECT_EQ(app.shown("p4")->urgency, 1) << "active without buttons";
  EXPECT_EQ(app.shown("f1")->urgency, 2) << "time-sensitive with buttons";
}

// The same focused window is used for both halves: the console's notification is dropped, with an
// answer that says so, and then one sent through send_local is still posted.
TEST(NotifyTest, WhileMainHasTheFocusOnlyTheApplicationsOwnArePosted) {
  NotifyApp app;
  app.s.backend->user_focus("main", true);
  auto r = app.notify(R"({"id":"n1","title":"t","actions":[{"id":"a","label":"OK"}]})");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value.dump(), R"({"shown":false,"actions":false})");
  EXPECT_TRUE(app.server->shown().empty());
  // A suppressed notification must not leave an entry behind, as no answer could ever come for it.
  EXPECT_FALSE(notify::find_pending(app.notifier(), "n1").has_value());

  ASSERT_TRUE(
      notify::send_local(*app.s.app, "크레딧이 10 아래로 내려갔어요", "b", notify::route::ConsolePath{"/me/billing"})
          .ok());
  // The count of one also shows that the console's notification above was not merely posted late.
  ASSERT_EQ(app.server->shown().size(), 1u);
  const auto posted = app.server->shown()[0].notification;
  EXPECT_TRUE(posted.tag.starts_with("vantu-local:")) << posted.tag;
  EXPECT_EQ(labels(posted), std::vector<std::string>{"default="});
}

TEST(NotifyTest, ATestNotificationIsAnsweredHereAndNeverReachesTheConsole) {
  NotifyApp app;
  // The console declares "call" and not "notification-response", so the buttons survive here
  // because of the id's vantu-test: prefix alone.
  app.console_ready({"call"});
  auto r = app.notify(R"({"id":"vantu-test:1","title":"t","actions":[{"id":"a","label":"OK"}]})");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value.dump(), R"({"shown":true,"actions":true})");

  // b0 is the first kept button, so the text posted in answer names the console's id for it, "a".
  ASSERT_TRUE(app.server->act("vantu-test:1", "b0"));
  app.s.settle();
  // The response is itself posted as a notification, which makes it the latest showing.
  auto answer = app.server->shown().back().notification;
  EXPECT_EQ(answer.summary, "알림 시험 — 응답 받음");
  EXPECT_EQ(answer.body, "버튼: a (시험 받이 — 아무 데도 보내지 않았어요)");
  EXPECT_TRUE(app.s.logged("test notification response (stub)")) << app.s.log();
  EXPECT_FALSE(notify::find_pending(app.notifier(), "vantu-test:1").has_value()) << "answered once";
  EXPECT_TRUE(app.actions().empty());

  // A typed answer is shown clipped to 60 characters.
  (void)app.notify(R"({"id":"vantu-test:2","title":"t","reply":{"label":"답장","button":"보내기"}})");
  // The text is 72 characters with its spaces. Trimming leaves 70, and clipping leaves 60 and an
  // ellipsis; clipping first would have spent one of the 60 on the leading space.
  ASSERT_TRUE(app.server->reply("vantu-test:2", " " + std::string(70, 'z') + " "));
  app.s.settle();
  EXPECT_EQ(app.server->shown().back().notification.body,
            "답장: " + std::string(60, 'z') + "… (시험 받이 — 아무 데도 보내지 않았어요)");
  EXPECT_TRUE(app.actions().empty());
}

TEST(NotifyTest, TheConsolesAnswersGoBackQuietlyAndClicksOpenItsPath) {
  NotifyApp app;
  app.console_ready();
  (void)app.notify(R"({"id":"n1","title":"t","path":"/agents/7","actions":[{"id":"yes","label":"예"},)"
                   R"({"id":"no","label":"아니요"}]})");
  (void)app.notify(R"({"id":"n2","title":"t","reply":{"label":"답장","button":"보내기"}})");
  (void)app.notify(R"({"id":"n3","title":"t","path":"/tasks/3"})");
  (void)app.notify(R"({"id":"n4","title":"t","actions":[{"id":"a","label":"A"}]})");

  // b1 is the second button, so the console must be told "no".
  ASSERT_TRUE(app.server->act("n1", "b1"));
  ASSERT_TRUE(app.server->reply("n2", " 좋아요 "));
  ASSERT_TRUE(app.server->close("n4", CloseReason::Dismissed));
  app.s.settle();
  // Exactly two actions are expected: the dismissal of n4 sends nothing, and the button on n1 does
  // not also open that notification's path.
  EXPECT_EQ(app.actions(),
            (std::vector<Json>{Json::parse(R"({"action":"notification-response","id":"n1","button":"no"})"),
                               Json::parse(R"({"action":"notification-response","id":"n2","text":"좋아요"})")}));
  EXPECT_FALSE(notify::find_pending(app.notifier(), "n1").has_value());
  EXPECT_TRUE(notify::find_pending(app.notifier(), "n4").has_value()) << "a dismissal leaves it";

  // A click opens its path in the console and brings the window forward.
  const int focused = app.s.backend->window("main").focus_count;
  ASSERT_TRUE(app.server->act("n3", "default"));
  app.s.settle();
  EXPECT_EQ(app.actions().back(), Json::parse(R"({"action":"navigate","path":"/tasks/3"})"));
  EXPECT_GT(app.s.backend->window("main").focus_count, focused);

  // With the console not ready, an answer that cannot be delivered opens the entry's path instead.
  app.s.backend->user_focus("main", false);
  (void)app.notify(R"({"id":"n5","title":"t","path":"/agents/9","actions":[{"id":"a","label":"A"}]})");
  // A fresh load leaves the console not ready. It has to come after n5 is posted and before its
  // button is pressed, so that the answer finds no one to take it.
  app.s.backend->load_page("main", "vantu://localhost/home");
  ASSERT_TRUE(app.server->act("n5", "b0"));
  app.s.settle();
  // The path travels as a page load on the application's own origin, because a navigate action
  // would be as undeliverable as the answer.
  EXPECT_EQ(app.loads().back(), "vantu://localhost/agents/9");
}

TEST(NotifyTest, TheApplicationsOwnNotificationsFollowTheirRoutes) {
  NotifyApp app;
  app.console_ready();
  auto& a = *app.s.app;
  const auto post = [&](notify::ClickRoute route) {
    // No two postings share an instant on the test's clock. The tags returned here have to differ,
    // as each is closed or clicked by itself below.
    app.s.clock.advance(std::chrono::nanoseconds(1));
    EXPECT_TRUE(notify::send_local(a, "t", "b", std::move(route)).ok());
    return app.server->shown().back().notification.tag;
  };
  // The same route is posted twice, once to be dismissed and once to be clicked, so the difference
  // in outcome comes from the user's answer alone.
  const auto dismissed = post(notify::route::FillLauncher{"회의 준비"});
  const auto fill = post(notify::route::FillLauncher{"회의 준비"});
  const auto files = post(notify::route::LauncherFiles{{"/nonexistent/a.pdf"}});
  const auto billing = post(notify::route::ConsolePath{"/me/billing"});

  // The launcher's page listens for what it is handed.
  app.s.backend->load_page("launcher", "vantu://localhost/__vantu/launcher");
  for (const char* event : {"launcher://fill", "launcher://files"})
    ASSERT_EQ(app.s.backend->call("launcher", "plugin:event|listen", {{"event", event}, {"handler", 1}}).state,
              framework::headless::CallResult::State::Resolved);
  // Pumps first so that events still under way are counted. The list is not emptied by reading it:
  // later checks still see the earlier events.
  const auto launcher_events = [&] {
    app.s.backend->pump();
    return app.s.backend->emitted("launcher");
  };
  const auto launcher_shown = [&] { return app.s.backend->window("launcher").state.visible; };

  ASSERT_TRUE(app.server->close(dismissed, CloseReason::Dismissed));
  app.s.settle();
  EXPECT_TRUE(launcher_events().empty()) << "a dismissal does nothing";
  EXPECT_FALSE(launcher_shown());

  ASSERT_TRUE(app.server->act(fill, "default"));
  app.s.settle();
  EXPECT_EQ(launcher_events(), (std::vector<std::pair<std::string, Json>>{{"launcher://fill", "회의 준비"}}));
  EXPECT_TRUE(launcher_shown());
  // Hidden again so that the next visibility check proves the files click opened the launcher, not
  // the fill click before it.
  ASSERT_TRUE(app.s.app->get_window("launcher")->hide());

  ASSERT_TRUE(app.server->act(files, "default"));
  app.s.settle();
  EXPECT_EQ(launcher_events().size(), 1u) << "no file registered: nothing for the page";
  EXPECT_TRUE(launcher_shown()) << "the launcher alone";

  ASSERT_TRUE(app.server->act(billing, "default"));
  app.s.settle();
  EXPECT_EQ(app.actions().back(), Json::parse(R"({"action":"navigate","path":"/me/billing"})"));
  // Unlike a console entry, which goes once its button or reply is delivered, this one outlives
  // the click.
  EXPECT_TRUE(notify::find_pending(app.notifier(), billing).has_value()) << "a local entry stays until pushed out";
}

TEST(NotifyTest, WithdrawalTrimsSkipsBlanksAndTakesBackWhatIsShown) {
  NotifyApp app;
  app.console_ready();
  (void)app.notify(R"({"id":"a","title":"t","actions":[{"id":"x","label":"X"}]})");
  // Both lists come to nothing once blanks are dropped. The command still resolves, with null, and
  // the server is not asked.
  for (const char* ids : {R"([])", R"(["  ", ""])"}) {
    auto r = app.s.backend->call("main", "host_notify_withdraw", {{"ids", Json::parse(ids)}});
    ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
    EXPECT_EQ(r.value, nullptr);
  }
  EXPECT_TRUE(app.server->withdrawn().empty()) << "nothing asked without an id";

  auto r = app.s.backend->call("main", "host_notify_withdraw", {{"ids", Json::parse(R"([" a ", " ", "gone"])")}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // "a" arrives trimmed and the blank is skipped, but "gone" is passed on although it was never
  // posted: ids are not checked against what is queued.
  EXPECT_EQ(app.server->withdrawn(), (std::vector<std::string>{"a", "gone"}));
  EXPECT_FALSE(notify::find_pending(app.notifier(), "a").has_value());
  EXPECT_FALSE(app.server->act("a", "b0")) << "no longer shown";

  // A single element that is not a string rejects the whole command, even with a valid id beside
  // it.
  auto bad = app.s.backend->call("main", "host_notify_withdraw", {{"ids", Json::parse(R"(["a", 1])")}});
  EXPECT_EQ(bad.state, CallResult::State::Rejected);
  auto missing = app.notify(R"({"id":"b"})");
  ASSERT_EQ(missing.state, CallResult::State::Rejected);
  EXPECT_NE(missing.error.find("missing field `title`"), std::string::npos) << missing.error;
}

// Each block builds its own application, so capabilities, held answers and logs do not carry over
// from one to the next.
TEST(NotifyTest, WhatTheServerOffersShapesThePostingAndItsFailuresAreOnlyLogged) {
  {
    SCOPED_TRACE("markup and no reply field");
    NotifyApp app({"actions", "body", "body-markup"});
    app.console_ready();
    auto r = app.notify(
        R"({"id":"m","title":"a < b","body":"a < b & <i>c</i>","reply":{"label":"답장","button":"보내기"}})");
    // Without inline-reply the reply is dropped, and as there are no buttons either, nothing is
    // left to answer with, hence false.
    EXPECT_EQ(r.value.dump(), R"({"shown":true,"actions":false})") << "the reply goes before actions is known";
    EXPECT_EQ(app.shown("m")->body, "a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;");
    // Escaping applies to the body alone; the title keeps its plain "<" even for a markup server.
    EXPECT_EQ(app.shown("m")->summary, "a < b");
    EXPECT_FALSE(app.shown("m")->reply.has_value());
  }
  {
    SCOPED_TRACE("no actions: title and body only");
    NotifyApp app({"body"});
    app.console_ready();
    auto r = app.notify(R"({"id":"l","title":"t","body":"a < b","actions":[{"id":"a","label":"A"}]})");
    EXPECT_EQ(r.value.dump(), R"({"shown":true,"actions":false})");
    // Not even the default action is sent, unlike the notifications elsewhere that merely have no
    // buttons.
    EXPECT_TRUE(app.shown("l")->actions.empty());
    EXPECT_EQ(app.shown("l")->body, "a < b");
  }
  {
    SCOPED_TRACE("a server that does not answer");
    NotifyApp app;
    app.console_ready();
    // Set before the hold, so this is the set that release hands over further down.
    app.server->set_capabilities({"actions"});
    app.server->hold_capabilities();
    auto r = app.notify(R"({"id":"h","title":"t","actions":[{"id":"a","label":"A"}]})");
    ASSERT_EQ(r.state, CallResult::State::Resolved);
    // The command answers at once and reports no actions, since the capabilities are not known
    // yet.
    EXPECT_EQ(r.value.dump(), R"({"shown":true,"actions":false})");
    EXPECT_FALSE(app.shown("h").has_value());
    app.server->release();
    // The posting was waiting for the capabilities and goes out in full when they come, with the
    // button that the earlier answer had reported as missing.
    EXPECT_EQ(labels(*app.shown("h")), (std::vector<std::string>{"default=", "b0=A"}));
  }
  {
    SCOPED_TRACE("refused and undelivered");
    NotifyApp app;
    app.server->fail_capabilities("org.freedesktop.DBus.Error.ServiceUnknown", "no server");
    (void)app.notify(R"({"title":"t"})");
    EXPECT_TRUE(app.server->shown().empty());
    EXPECT_TRUE(app.s.logged("notification authorization failed: no server")) << app.s.log();
    EXPECT_TRUE(app.s.logged(R"(code="org.freedesktop.DBus.Error.ServiceUnknown")")) << app.s.log();
    EXPECT_TRUE(app.s.logged("notifications not allowed for vantu — skipped"));
    // Capabilities have to work again here, or the second notification would be skipped at that
    // step and never reach the failure set for showing.
    app.server->set_capabilities({"actions"});
    app.server->fail_show("org.freedesktop.DBus.Error.NoReply", "gone");
    (void)app.notify(R"({"title":"t"})");
    EXPECT_TRUE(app.s.logged("notification not delivered: gone")) << app.s.log();
  }
}

TEST(NotifyTest, AnswersBeforeTheDelegateIsInstalledAreIgnored) {
  NotifyApp app;
  app.console_ready();
  (void)app.notify(R"({"id":"n1","title":"t","actions":[{"id":"a","label":"A"}]})");
  // Clearing the flag puts the notifier back to the state before its delegate is installed, with a
  // notification already on screen.
  app.notifier().answering.store(false);
  ASSERT_TRUE(app.server->act("n1", "b0"));
  app.s.settle();
  EXPECT_TRUE(app.actions().empty());
  // The ignored answer does not use up the entry, whereas a delivered one removes it.
  EXPECT_TRUE(notify::find_pending(app.notifier(), "n1").has_value());
}

}  // namespace
}  // namespace vantu::testing
