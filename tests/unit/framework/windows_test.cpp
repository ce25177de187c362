// Windows: what the backend is given, the operations, the events and callbacks, the framework's window commands,
// and URI schemes answered later.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "framework/page_api.hpp"
#include "tests/unit/framework/fixture.hpp"

namespace vantu::framework::testing {
namespace {

using State = headless::CallResult::State;

class WindowsTest : public HeadlessApp {};

// Reads back what the backend was handed for one built window: the recipe fixed at creation, the
// live state and the panel style. Each setter in the chain has its own check, so an option lost
// between builder and backend is named by the line that fails.
TEST_F(WindowsTest, BuilderOptionsAndScriptsReachTheBackend) {
  start();
  PanelStyle panel;
  // Five flags go up and accept_focus goes down, so mixing up accept_focus with one of the others
  // fails the whole-struct comparison below.
  panel.keep_above = panel.sticky = panel.skip_taskbar_and_pager = panel.utility_hint = panel.click_through = true;
  panel.accept_focus = false;
  auto w = WindowBuilder(*app_, "setup", WebviewUrl::app("/index.html"))
               .title("vantu")
               .size(880, 620)
               .visible(false)
               .transparent(true)
               .panel(panel)
               .initialization_script("window.__titlebar = 1;")
               .build();
  ASSERT_TRUE(w.ok());
  auto rec = backend_->window("setup");
  // The app-relative path "/index.html" is turned into a full address under the app's own scheme
  // before the backend sees it.
  EXPECT_EQ(rec.recipe.url, "vantu-app://localhost/index.html");
  EXPECT_EQ(rec.state.title, "vantu");
  EXPECT_EQ(rec.state.inner_size, (PhysicalSize{880, 620}));
  EXPECT_FALSE(rec.state.visible);
  EXPECT_TRUE(rec.recipe.transparent_webview);
  EXPECT_EQ(rec.panel, panel);
  // The page API first (knowing its window), then the framework's scripts, then the window's own.
  ASSERT_EQ(rec.recipe.scripts.size(), 2 + page_api::global_scripts().size());
  // The label is looked for with its quotes, as a string literal in the script. The count above is
  // asserted first because the indexed reads that follow need at least two scripts.
  EXPECT_NE(rec.recipe.scripts.front().find("\"setup\""), std::string::npos);
  EXPECT_EQ(rec.recipe.scripts[1], page_api::global_scripts()[0]);
  EXPECT_EQ(rec.recipe.scripts.back(), "window.__titlebar = 1;");

  EXPECT_FALSE(app_->create_window(options("setup", "vantu://localhost/")).ok());  // label taken
  EXPECT_FALSE(app_->create_window(WindowOptions{}).ok());                         // no label
}

// A worker thread issues the operations while the test's thread pumps the backend; afterwards the
// same handle is used on a destroyed window, and again once its label has been given to a new one.
TEST_F(WindowsTest, OperationsWorkFromAnyThreadAndFailOnceTheWindowIsGone) {
  // destroy() below takes away the only window, and the test then opens another on the same app,
  // so the exit request has to be refused for the app to go on.
  start([](App&, RunEvent& e) {
    if (auto* r = std::get_if<RunExitRequested>(&e)) r->prevent_exit();  // outlive the last window
  });
  auto w = open("main");
  // Results are checked inside the worker because each call reports its own success there; the
  // effects are compared later on the test's thread.
  std::thread worker([&] {
    EXPECT_TRUE(w->show().ok());
    EXPECT_TRUE(w->set_focus().ok());
    EXPECT_TRUE(w->set_size(LogicalSize{400, 300}).ok());
    EXPECT_TRUE(w->set_position(PhysicalPosition{50, 60}).ok());
    EXPECT_TRUE(w->eval("window.__vantuCall?.dropped()").ok());
    EXPECT_TRUE(w->set_zoom(1.25).ok());
    EXPECT_TRUE(w->exclude_from_window_menu().ok());
    EXPECT_TRUE(w->enable_swipe_navigation().ok());
    // Kept as the worker's last call: the loop below takes the maximized state as the sign that
    // the calls before it have returned.
    EXPECT_TRUE(w->toggle_maximize().ok());
  });
  // Pumps while the worker runs, so that work handed to this thread can be carried out; joining
  // first would leave nobody pumping. An error from is_maximized() counts as "not yet".
  while (!w->is_maximized().value_or(false)) {
    backend_->pump();
    std::this_thread::yield();
  }
  worker.join();
  auto rec = backend_->window("main");
  EXPECT_TRUE(rec.state.visible);
  EXPECT_TRUE(rec.state.focused);
  // The size was set as logical 400x300 and comes back as physical 400x300, so the numbers hold
  // for a window at scale 1.
  EXPECT_EQ(*w->inner_size(), (PhysicalSize{400, 300}));
  EXPECT_EQ(*w->outer_position(), (PhysicalPosition{50, 60}));
  // 1.25 has an exact binary form, so plain equality works here; a factor such as 1.1 could call
  // for a tolerance.
  EXPECT_EQ(*w->zoom(), 1.25);
  // Leaving the window menu has no record of its own: it shows up as the panel flag for skipping
  // taskbar and pager.
  EXPECT_TRUE(rec.panel.skip_taskbar_and_pager);
  EXPECT_TRUE(rec.swipe_navigation);
  EXPECT_EQ(rec.evaluated, std::vector<std::string>{"window.__vantuCall?.dropped()"});

  // The handle outlives its window. From here on its operations and queries return errors, while
  // exists() answers false and the app no longer finds the label.
  ASSERT_TRUE(w->destroy().ok());
  EXPECT_FALSE(w->exists());
  EXPECT_FALSE(w->show().ok());
  EXPECT_FALSE(w->is_visible().ok());
  EXPECT_EQ(app_->get_window("main"), nullptr);

  // A new window under the same label is not the old handle's window.
  auto again = open("main");
  EXPECT_FALSE(w->hide().ok());
  // Checked between the two hides: the old handle's refused call must not have reached the new
  // window that now bears its name.
  EXPECT_TRUE(backend_->window("main").state.visible);
  EXPECT_TRUE(again->hide().ok());
}

// One handler writes each event it cares about as a line of text, so a single comparison at the
// end checks the kinds, the windows and the order together.
TEST_F(WindowsTest, CloseRequestMayBeKeptAndEventsReachHandlersInOrder) {
  std::vector<std::string> events;
  builder_.on_window_event([&](Window& w, WindowEvent& e) {
    // The generic lambda is compiled once per event type, and types without a branch do nothing.
    // Other events may therefore be raised without disturbing the expected list.
    std::visit(
        [&](auto& ev) {
          using T = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<T, WindowCloseRequested>) {
            events.push_back("close " + w.label());
            // Only "main" refuses. "mini" takes the same path without this call and so goes on to
            // be destroyed.
            if (w.label() == "main") ev.prevent_close();  // hides instead, as closing to the tray does
          } else if constexpr (std::is_same_v<T, WindowDestroyed>) {
            // The handler still gets a Window to read the label from, but exists() must already be
            // false; otherwise the suffix makes the final comparison fail.
            events.push_back("destroyed " + w.label() + (w.exists() ? " (still there)" : ""));
          } else if constexpr (std::is_same_v<T, WindowMoved>) {
            events.push_back("moved " + std::to_string(ev.position.x));
          } else if constexpr (std::is_same_v<T, WindowFocused>) {
            events.push_back(std::string(ev.focused ? "focus " : "blur ") + w.label());
          }
        },
        e);
  });
  start([](App&, RunEvent& e) {
    if (auto* r = std::get_if<RunExitRequested>(&e)) r->prevent_exit();
  });
  open("main");
  open("mini");
  // No pump() stands between the simulated user actions and the checks, so each event has to be
  // delivered before its call returns.
  backend_->user_close("main");
  EXPECT_TRUE(backend_->has_window("main"));
  backend_->user_move("mini", {10, 20});
  backend_->user_focus("mini", true);
  // Closing from code asks first, just as a user's close does: "close mini" is recorded before
  // "destroyed mini".
  ASSERT_TRUE(app_->get_window("mini")->close().ok());
  EXPECT_FALSE(backend_->has_window("mini"));
  // The list is compared whole, so it also shows that opening the two windows raised no move or
  // focus event.
  EXPECT_EQ(events, (std::vector<std::string>{"close main", "moved 10", "focus mini", "close mini", "destroyed mini"}));
}

// Each page callback gives its verdict through its return value and leaves a line in `seen`, so
// both the decision and the notification are checked. A second window with no callbacks then shows
// what happens by default.
TEST_F(WindowsTest, PageCallbacksDecideNavigationsNewWindowsAndDownloads) {
  start();
  std::vector<std::string> seen;
  WindowOptions o = options("main", "vantu://localhost/home");
  o.on_page_load = [&](Window&, const PageLoadEvent& e) {
    seen.push_back((e.stage == PageLoadEvent::Stage::Started ? "start " : "done ") + e.url);
  };
  // Adds nothing to `seen`; a refused navigation shows only by the absence of its "start" and
  // "done" lines.
  o.on_navigation = [](Window&, const std::string& url) { return url.starts_with("vantu://"); };
  o.on_new_window = [&](Window&, const std::string& url) {
    seen.push_back("new " + url);
    return false;
  };
  // Called twice for one download: when requested, to settle the destination, and when finished,
  // to hear how it went. The path set in the first stage is the one the second reports.
  o.on_download = [&](Window&, DownloadEvent& e) {
    if (e.stage == DownloadEvent::Stage::Requested) e.destination = "/downloads/x.pdf";
    else seen.push_back("downloaded " + e.destination + (e.success ? " ok" : " failed"));
    return true;
  };
  o.on_title_changed = [&](Window&, const std::string& t) { seen.push_back("title " + t); };
  ASSERT_TRUE(app_->create_window(std::move(o)).ok());
  // Lets the first load finish, so that its two lines stand before those of the navigations
  // requested below.
  backend_->pump();

  // An accepted request also loads the page, which is where the "start" and "done" lines for
  // /agents come from. The refused one must leave the page alone.
  EXPECT_TRUE(backend_->request_navigation("main", "vantu://localhost/agents"));
  EXPECT_FALSE(backend_->request_navigation("main", "https://example.com/"));
  EXPECT_FALSE(backend_->request_new_window("main", "https://example.com/"));
  std::string dest;
  // `dest` receives the path the download goes to: the handler's /downloads/x.pdf, not the
  // suggested /tmp/x.pdf.
  EXPECT_TRUE(backend_->request_download("main", "vantu://localhost/x.pdf", "/tmp/x.pdf", true, &dest));
  EXPECT_EQ(dest, "/downloads/x.pdf");
  backend_->change_title("main", "Agents");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"start vantu://localhost/home", "done vantu://localhost/home",
                                      "start vantu://localhost/agents", "done vantu://localhost/agents",
                                      "new https://example.com/", "downloaded /downloads/x.pdf ok", "title Agents"}));

  // A window without a download policy lets its pages write nothing; one without a new-window policy opens none.
  open("palette");
  EXPECT_FALSE(backend_->request_download("palette", "vantu://localhost/y", "/tmp/y"));
  EXPECT_FALSE(backend_->request_new_window("palette", "vantu://localhost/z"));
  // One without a navigation policy shows its own pages only: a foreign page never loads at top level there.
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"vantu://localhost/__vantu/palette?q=x", true},
      {"VANTU://LOCALHOST/__vantu/other", true},
      {"https://anywhere.example/", false},
      {"vantu://localhost.example.com/__vantu/page", false},
      {"vantu://evil@localhost:8080/", false},
      {"vantu-app://localhost/index.html", false},
      {"data:text/html,<b>x</b>", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(backend_->request_navigation("palette", c.url), c.allowed) << c.url;
}

// A callback that cannot decide at once (a save dialog) answers later, from any thread; the download waits for
// that answer, and an answer dropped unanswered cancels it. Both stages of one download carry its id.
TEST_F(WindowsTest, ADownloadWaitsForItsLaterAnswer) {
  // Three downloads run through one handler: the first is answered with a path, the second with a
  // cancellation, and the third has its answer thrown away.
  start();
  std::vector<DownloadEvent> finished;
  std::vector<std::string> later;  // what the next deferred downloads are answered, in order ("" cancels)
  bool keep_answer = true;
  WindowOptions o = options("main", "vantu://localhost/home");
  // The finished stage is handled first and returns early, since there is nothing left to defer by
  // then; only a request takes an answer object.
  o.on_download = [&](Window&, DownloadEvent& e) {
    if (e.stage == DownloadEvent::Stage::Finished) {
      finished.push_back(e);
      return true;
    }
    // From here the download's fate hangs on `answer`, not on the return value. Returning true
    // below with the answer dropped still cancels, and returning false after answering a path
    // still lets the download go ahead.
    DownloadAnswer answer = e.defer();
    if (!keep_answer) return true;  // the answer is dropped: the download must not go ahead
    // Needs an entry in `later`. The third download finds the list empty, which is why keep_answer
    // is checked before this line.
    std::string to = later.front();
    later.erase(later.begin());
    // Answers from another thread but joins it at once, so the outcome is settled before the
    // handler returns and start_download() can report it. An empty string becomes nullopt, the
    // form that cancels.
    std::thread([answer, to] { answer(to.empty() ? std::nullopt : std::optional(to)); }).join();
    return false;  // ignored once deferred
  };
  ASSERT_TRUE(app_->create_window(std::move(o)).ok());
  backend_->pump();

  later = {"/downloads/a.pdf", ""};
  headless::StartedDownload a = backend_->start_download("main", "https://x.test/a", "a.pdf", "/home/u/a.pdf");
  EXPECT_EQ(a.destination, "/downloads/a.pdf");
  // Same address and name as the first download on purpose: the ids must differ even when nothing
  // else about the two does.
  headless::StartedDownload b = backend_->start_download("main", "https://x.test/a", "a.pdf", "/home/u/a.pdf");
  EXPECT_EQ(b.destination, std::nullopt);
  keep_answer = false;
  headless::StartedDownload c = backend_->start_download("main", "https://x.test/c", "c", "/home/u/c");
  EXPECT_EQ(c.destination, std::nullopt);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(b.id, c.id);

  // Only the accepted download is finished, and exactly one finished event arrives, so the two
  // cancelled ones raised none. The event carries the id and the path from the deferred answer,
  // with the failure passed on.
  backend_->finish_download("main", a, false);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].id, a.id);
  EXPECT_EQ(finished[0].destination, "/downloads/a.pdf");
  EXPECT_FALSE(finished[0].success);
}

// Permission is given to "launcher" alone, and "main" stays open beside it to show that a command
// neither touches another window nor may be called from one without permission.
TEST_F(WindowsTest, FrameworkWindowCommandsActOnTheCallingWindowOnly) {
  // Done before start(), so the grants are in place when the app is built.
  for (const char* c : {"plugin:window|start_dragging", "plugin:window|toggle_maximize", "plugin:window|set_size"})
    allow("launcher", c);
  start();
  open("launcher");
  open("main");
  EXPECT_EQ(backend_->call("launcher", "plugin:window|start_dragging").state, State::Resolved);
  EXPECT_EQ(backend_->call("launcher", "plugin:window|toggle_maximize").state, State::Resolved);
  // The fractional height is taken and comes back as whole pixels: 112.5 ends as 112, not 113.
  EXPECT_EQ(backend_->call("launcher", "plugin:window|set_size", {{"width", 680}, {"height", 112.5}}).state,
            State::Resolved);
  auto rec = backend_->window("launcher");
  EXPECT_EQ(rec.drag_count, 1);
  EXPECT_TRUE(rec.state.maximized);
  EXPECT_EQ(rec.state.inner_size, (PhysicalSize{680, 112}));
  // The launcher's drag must not have been counted against the other open window.
  EXPECT_EQ(backend_->window("main").drag_count, 0);

  // Three ways to be wrong: a missing height, a negative width and a width that is text. Each must
  // be rejected, not replaced by a default.
  for (const Json& bad :
       {Json{{"width", 680}}, Json{{"width", -1}, {"height", 10}}, Json{{"width", "x"}, {"height", 1}}}) {
    auto r = backend_->call("launcher", "plugin:window|set_size", bad);
    EXPECT_EQ(r.state, State::Rejected) << bad.dump();
  }
  EXPECT_EQ(backend_->call("main", "plugin:window|start_dragging").error,
            "Command plugin:window|start_dragging not allowed by ACL");
}

// Two apps are needed because the handler is chosen while building: the fixture's app has one, and
// the second, made from a fresh Builder, has none.
TEST_F(WindowsTest, WebContentTerminationGoesToTheHandlerOrReloads) {
  std::vector<std::string> terminated;
  builder_.on_web_content_terminated([&](Window& w) { terminated.push_back(w.label()); });
  start();
  open("main");
  backend_->terminate_web_content("main");
  EXPECT_EQ(terminated, std::vector<std::string>{"main"});

  // A backend of its own keeps the second app's window "main" apart from the first app's window of
  // that label.
  auto plain = std::make_shared<headless::HeadlessBackend>();
  Builder b;
  auto app = b.build(context(), plain);
  // The && stops at a failed build, so the app is dereferenced only when there is one.
  ASSERT_TRUE(app.ok() && (*app)->start().ok());
  ASSERT_TRUE((*app)->create_window(options("main", "vantu://localhost/")).ok());
  // Finishes the first load before the page is ended, so the reload can be told apart from it.
  plain->pump();
  plain->terminate_web_content("main");
  plain->pump();
  // One reload and two loads: the page's first and the one the reload caused.
  EXPECT_EQ(plain->window("main").reload_count, 1);
  EXPECT_EQ(plain->window("main").loaded_urls.size(), 2u);
}

// A window built hidden with load_later() holds its page back until some call needs it. Five
// windows each get a different first call, and none may load twice.
TEST_F(WindowsTest, DeferredFirstLoadStartsOnceWhicheverCallComesFirst) {
  start();
  const std::string page = "vantu://localhost/__vantu/palette";
  const std::string other = "vantu://localhost/other";
  struct Case {
    // Doubles as the window's label, which keeps the five windows apart on the one backend.
    const char* name;
    std::function<Status(Window&)> first;
    std::vector<std::string> loads;
    bool visible;
  };
  // show and set_focus both leave the window visible; the other three load it while hidden.
  // navigate drops the held-back page altogether: its own target is the only address loaded.
  const Case cases[] = {
      {"load_now", [](Window& w) { return w.load_now(); }, {page}, false},
      {"show", [](Window& w) { return w.show(); }, {page}, true},
      {"set_focus", [](Window& w) { return w.set_focus(); }, {page}, true},
      {"reload", [](Window& w) { return w.reload(); }, {page}, false},
      {"navigate", [&](Window& w) { return w.navigate(other); }, {other}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = WindowBuilder(*app_, c.name, WebviewUrl::url(page)).visible(false).load_later().build();
    ASSERT_TRUE(built.ok());
    auto& w = **built;
    // Pumped before checking, so a load that was merely queued would be caught here.
    backend_->pump();
    EXPECT_TRUE(backend_->window(c.name).loaded_urls.empty());
    EXPECT_EQ(*w.url(), "");

    ASSERT_TRUE(c.first(w).ok());
    backend_->pump();
    EXPECT_EQ(backend_->window(c.name).loaded_urls, c.loads);
    EXPECT_EQ(backend_->window(c.name).state.visible, c.visible);
    // A reload() before anything was loaded starts the first load and is not counted as a reload.
    EXPECT_EQ(backend_->window(c.name).reload_count, 0);

    // Started already: nothing loads again.
    ASSERT_TRUE(w.load_now().ok());
    ASSERT_TRUE(w.show().ok());
    backend_->pump();
    EXPECT_EQ(backend_->window(c.name).loaded_urls, c.loads);
  }

  // A window shown when built does not wait.
  auto shown = WindowBuilder(*app_, "shown", WebviewUrl::url(page)).load_later().build();
  ASSERT_TRUE(shown.ok());
  backend_->pump();
  EXPECT_EQ(backend_->window("shown").loaded_urls, std::vector<std::string>{page});

  // Gone: an error, not a crash.
  auto gone = WindowBuilder(*app_, "gone", WebviewUrl::url(page)).visible(false).load_later().build();
  ASSERT_TRUE(gone.ok());
  ASSERT_TRUE((*gone)->destroy().ok());
  EXPECT_FALSE((*gone)->load_now().ok());
}

// The event needs two things, a loaded page and a shown window, in either order. The three windows
// meet them in different orders, and `frames` collects the labels as they come.
TEST_F(WindowsTest, FirstFrameComesOnceAfterTheFirstPageLoadedWhileShown) {
  std::vector<std::string> frames;
  builder_.on_window_event([&](Window& w, WindowEvent& e) {
    if (std::holds_alternative<WindowFirstFrame>(e)) frames.push_back(w.label());
  });
  start();
  open("shown");
  EXPECT_EQ(frames, std::vector<std::string>{"shown"});
  // Both a reload and a move to another page finish loading in a shown window, and neither may
  // bring a second event.
  ASSERT_TRUE(app_->get_window("shown")->reload().ok());
  backend_->load_page("shown", "vantu://localhost/next");
  backend_->pump();
  EXPECT_EQ(frames, std::vector<std::string>{"shown"}) << "once per window";

  // Hidden with its page loaded: the frame comes when it is shown.
  auto hidden = app_->create_window([] {
    auto o = options("hidden", "vantu://localhost/");
    o.visible = false;
    return o;
  }());
  ASSERT_TRUE(hidden.ok());
  backend_->pump();
  // Still the one entry from "shown": the hidden window's load has finished, but it has not been
  // shown.
  EXPECT_EQ(frames.size(), 1u);
  ASSERT_TRUE((*hidden)->show().ok());
  backend_->pump();
  EXPECT_EQ(frames, (std::vector<std::string>{"shown", "hidden"}));

  // Deferred and loaded while hidden: still no frame until shown.
  auto later = WindowBuilder(*app_, "later", WebviewUrl::url("vantu://localhost/")).visible(false).load_later().build();
  ASSERT_TRUE(later.ok() && (*later)->load_now().ok());
  backend_->pump();
  EXPECT_EQ(frames.size(), 2u);
  ASSERT_TRUE((*later)->show().ok());
  backend_->pump();
  EXPECT_EQ(frames, (std::vector<std::string>{"shown", "hidden", "later"}));
}

// Follows requests through the handler's responder to the answer seen by the requester: one
// answered twice from a thread, one never answered, two for bundled files and one for a scheme
// nobody registered.
TEST_F(WindowsTest, SchemeHandlersMayAnswerLaterFromAnotherThread) {
  SchemeRequest received;
  std::thread answerer;
  builder_.register_uri_scheme("vantu", [&](App&, SchemeRequest req, SchemeResponder responder) {
    received = req;
    // The responder is captured by copy, so it stays usable after the handler has returned and its
    // own parameter is gone.
    answerer = std::thread([responder] {
      SchemeResponse r = SchemeResponse::text(201, "application/json", R"({"ok":true})");
      r.headers.emplace_back("X-Vantu", "yes");
      responder.respond(r);
      responder.respond(SchemeResponse::text(500, "text/plain", "second answer"));  // ignored
    });
  });
  builder_.register_uri_scheme("drop", [](App&, SchemeRequest, SchemeResponder) {});  // never answers
  Context ctx = context();
  // Serves a single address; nullopt means "no such file", which the requester sees as a 404.
  ctx.app_assets = [](const SchemeRequest& r) -> std::optional<SchemeResponse> {
    if (r.url != "vantu-app://localhost/index.html") return std::nullopt;
    return SchemeResponse::text(200, "text/html", "<!doctype html>");
  };
  // Built by hand because the context has to carry app_assets before build() takes it.
  auto app = builder_.build(ctx, backend_);
  ASSERT_TRUE(app.ok());
  app_ = *app;
  ASSERT_TRUE(app_->start().ok());

  SchemeRequest req;
  req.method = "POST";
  req.url = "vantu://localhost/__vantu/ipc";
  req.headers = {{"Accept", "*/*"}};
  req.body = {'h', 'i'};
  req.window_label = "main";
  auto later = backend_->request_scheme("vantu", req);
  // The handler starts this thread, so it must already have run when request_scheme() returns;
  // join() on a thread never started would throw.
  answerer.join();
  // Both answers have been given by now, but they still have to reach the requester, which takes
  // pumping.
  ASSERT_TRUE(backend_->pump_until([&] { return later->done(); }));
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.body, (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(received.window_label, "main");
  EXPECT_EQ(later->response()->status, 201);
  EXPECT_EQ(later->response()->header("content-type"), "application/json");
  // Header names are matched without regard to case: it was added as "X-Vantu".
  EXPECT_EQ(later->response()->header("x-vantu"), "yes");
  EXPECT_EQ(later->answers(), 1);

  auto dropped = backend_->request_scheme("drop", {});
  SchemeRequest index_req, missing_req;
  index_req.url = "vantu-app://localhost/index.html";
  missing_req.url = "vantu-app://localhost/nothing";
  auto index = backend_->request_scheme("vantu-app", index_req);
  auto missing = backend_->request_scheme("vantu-app", missing_req);
  auto unknown = backend_->request_scheme("other", {});
  backend_->pump();
  // The handler let its responder go without answering. The request is completed with an error
  // instead of waiting forever.
  EXPECT_EQ(dropped->response()->status, 500);
  EXPECT_EQ(index->response()->status, 200);
  EXPECT_EQ(missing->response()->status, 404);
  EXPECT_EQ(unknown->response()->status, 404);
}

// Simulated input goes in at the backend and comes out at the app's handlers and callbacks; the
// monitor part compares window positions with a made-up screen layout.
TEST_F(WindowsTest, MenusDialogsAndMonitors) {
  std::vector<std::string> clicked;
  builder_.on_menu_event([&](App&, const MenuEvent& e) { clicked.push_back(e.id); });
  start();
  backend_->click_menu("export-diagnostics");
  // Comes in on another thread, yet reaches the same handler as the window menu's click, after it
  // and once the queue is pumped.
  std::thread([&] { app_->handle_menu_event(MenuEvent{"tray-quit"}); }).join();  // a tray menu's click
  backend_->pump();
  EXPECT_EQ(clicked, (std::vector<std::string>{"export-diagnostics", "tray-quit"}));

  // The backend stands in for the user and says yes only to this kind of buttons, so a true answer
  // also proves that the dialog's buttons arrived.
  backend_->answer_message_dialogs([](const MessageDialog& d) { return d.buttons == MessageButtons::OkCancelCustom; });
  std::optional<bool> answer;
  MessageDialog dialog;
  dialog.title = "vantu";
  dialog.message = "진단 정보를 내보내지 못했어요.";
  dialog.kind = MessageKind::Error;
  dialog.buttons = MessageButtons::OkCancelCustom;
  app_->message_dialog(dialog, [&](bool ok) { answer = ok; });
  backend_->pump();
  EXPECT_EQ(answer, true);
  ASSERT_EQ(backend_->message_dialogs().size(), 1u);
  EXPECT_EQ(backend_->message_dialogs()[0].message, "진단 정보를 내보내지 못했어요.");

  // Two layers of optional: the outer says whether the callback ran, the inner is empty when the
  // user cancelled. A single one could not tell "cancelled" from "never called".
  std::optional<std::optional<std::vector<std::string>>> files;
  FileDialog save;
  save.mode = FileDialog::Mode::Save;
  save.file_name = "a.tar.gz";
  app_->file_dialog(save, [&](auto chosen) { files = chosen; });
  backend_->pump();
  ASSERT_TRUE(files.has_value());
  EXPECT_FALSE(files->has_value());  // cancelled by default

  Monitor left, right;
  left.name = "left";
  left.size = {1920, 1080};
  right.name = "right";
  // Placed at the left monitor's right edge: it covers x from 1920 up to 4800 and y from 0 up to
  // 1800.
  right.position = {1920, 0};
  right.size = {2880, 1800};
  right.scale_factor = 2.0;
  // The second argument is the index of the primary monitor, here the right one.
  backend_->set_monitors({left, right}, 1);
  EXPECT_EQ(app_->available_monitors().size(), 2u);
  EXPECT_EQ(app_->primary_monitor()->name, "right");
  auto w = open("main");
  // x 2000 lies past 1920 and y 100 below 1800, so the window is on the right monitor.
  ASSERT_TRUE(w->set_position(PhysicalPosition{2000, 100}).ok());
  EXPECT_EQ((*w->current_monitor())->name, "right");
  ASSERT_TRUE(w->set_position(PhysicalPosition{-5000, -5000}).ok());
  // Being off every monitor is not an error: the query succeeds and holds nothing.
  EXPECT_FALSE(w->current_monitor()->has_value());
}

}  // namespace
}  // namespace vantu::framework::testing
