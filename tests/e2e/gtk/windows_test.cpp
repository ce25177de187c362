// Windows end to end: geometry, title, navigation and close; the end of the web content; a restart; a screenshot.
#include "tests/e2e/gtk/harness.hpp"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vantu::framework::e2e {
namespace {

using namespace std::chrono_literals;

TEST(GtkBackend, WindowGeometryTitleNavigationAndClose) {
  Harness h;
  h.vantu_pages["localhost/win.html"] =
      R"(<!doctype html><meta charset="utf-8"><script>document.title = '제목';</script><p>window</p>)";
  std::vector<std::string> log;
  std::vector<PhysicalSize> sizes;
  int close_requests = 0;
  bool destroyed = false;
  std::string title;
  std::vector<std::string> navigations;
  std::optional<WindowState> first, after_block;
  std::optional<Monitor> current, primary;
  std::vector<Monitor> monitors;
  bool started = false;

  h.on_window_event = [&](Window&, WindowEvent& e) {
    if (auto* r = std::get_if<WindowResized>(&e)) sizes.push_back(r->size);
    if (auto* c = std::get_if<WindowCloseRequested>(&e)) {
      if (++close_requests == 1) c->prevent_close();
    }
    if (std::holds_alternative<WindowDestroyed>(e)) destroyed = true;
  };
  PanelStyle panel;
  panel.keep_above = true;
  panel.skip_taskbar_and_pager = true;
  panel.click_through = true;
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "win", WebviewUrl::url("vantu://localhost/win.html"))
                     .size(400, 300)
                     .position(50, 60)
                     .decorations(false)
                     .transparent(true)
                     .panel(panel)
                     .on_title_changed([&](Window&, const std::string& t) { title = t; })
                     .on_navigation([&](Window&, const std::string& url) {
                       navigations.push_back(url);
                       return url.find("blocked") == std::string::npos;
                     })
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished || started) return;
                       started = true;
                       first = *w.state();
                       current = *w.current_monitor();
                       primary = w.app().primary_monitor();
                       monitors = w.app().available_monitors();
                       ASSERT_TRUE(w.set_size(LogicalSize{500, 320}));
                       ASSERT_TRUE(w.navigate("vantu://localhost/blocked.html"));
                       App* app = &w.app();
                       app->after(700ms, [app, &after_block] {
                         app->run_on_main([app, &after_block] {
                           auto win = app->get_window("win");
                           after_block = *win->state();
                           EXPECT_TRUE(win->close());  // prevented
                           EXPECT_TRUE(win->exists());
                           EXPECT_TRUE(win->close());  // goes; the last window gone ends the application
                         });
                       });
                     })
                     .build();
    ASSERT_TRUE(built) << built.error().text();
  };
  EXPECT_EQ(h.run(), 0);
  ASSERT_TRUE(first && after_block);
  EXPECT_EQ(first->inner_size, (PhysicalSize{400, 300}));
  EXPECT_EQ(first->outer_position, (PhysicalPosition{50, 60}));
  EXPECT_FALSE(first->decorated);
  EXPECT_EQ(first->url, "vantu://localhost/win.html");
  EXPECT_EQ(first->scale_factor, 1.0);
  // The private display is one 1280x1024 screen.
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(monitors[0].size, (PhysicalSize{1280, 1024}));
  EXPECT_EQ(monitors[0].scale_factor, 1.0);
  EXPECT_EQ(primary, monitors[0]);
  EXPECT_EQ(current, monitors[0]);
  EXPECT_EQ(after_block->inner_size, (PhysicalSize{500, 320}));
  EXPECT_EQ(after_block->url, "vantu://localhost/win.html");  // the refused navigation never happened
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), PhysicalSize{500, 320}), sizes.end());
  EXPECT_EQ(title, "제목");
  EXPECT_NE(std::find(navigations.begin(), navigations.end(), "vantu://localhost/blocked.html"), navigations.end());
  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(destroyed);
  for (const auto& r : h.scheme_log) EXPECT_EQ(r.url.find("blocked"), std::string::npos) << r.url;
}

// A window built to load later starts loading only when asked, here at the first frame of the window shown
// first, which comes once that window's page has painted its content.
TEST(GtkBackend, DeferredWindowLoadsAfterTheFirstWindowsFirstFrame) {
  Harness h;
  h.vantu_pages["localhost/first.html"] = R"(<!doctype html><meta charset="utf-8"><p>first</p>)";
  h.vantu_pages["localhost/panel.html"] = R"(<!doctype html><meta charset="utf-8"><p>panel</p>)";
  int first_frames = 0;
  std::optional<std::string> panel_url_at_frame;
  bool panel_requested_at_frame = false;
  bool panel_loaded = false;
  h.on_window_event = [&](Window& w, WindowEvent& e) {
    if (!std::holds_alternative<WindowFirstFrame>(e)) return;
    EXPECT_EQ(w.label(), "first") << "the hidden panel paints nothing";
    ++first_frames;
    auto panel = w.app().get_window("panel");
    ASSERT_TRUE(panel);
    panel_url_at_frame = *panel->url();
    panel_requested_at_frame = h.requested("panel.html");
    EXPECT_TRUE(panel->load_now());
  };
  h.on_setup = [&](App& a) {
    auto panel = WindowBuilder(a, "panel", WebviewUrl::url("vantu://localhost/panel.html"))
                     .visible(false)
                     .load_later()
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       panel_loaded = true;
                       w.app().exit(0);
                     })
                     .build();
    ASSERT_TRUE(panel) << panel.error().text();
    auto first = WindowBuilder(a, "first", WebviewUrl::url("vantu://localhost/first.html")).size(300, 200).build();
    ASSERT_TRUE(first) << first.error().text();
  };
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(first_frames, 1);
  EXPECT_EQ(panel_url_at_frame, "");
  EXPECT_FALSE(panel_requested_at_frame);
  EXPECT_TRUE(panel_loaded);
  EXPECT_TRUE(h.requested("panel.html"));
}

// The first frame is the one after the page has drawn content: a page that loads blank and writes its text a
// moment later reports it then, not at the end of its load.
TEST(GtkBackend, FirstFrameComesWithThePagesFirstContent) {
  Harness h;
  h.vantu_pages["localhost/late.html"] =
      R"(<!doctype html><meta charset="utf-8"><body><script>
        setTimeout(() => { document.body.textContent = 'late text'; }, 1200);
      </script>)";
  std::optional<std::chrono::steady_clock::time_point> loaded, painted;
  h.on_window_event = [&](Window& w, WindowEvent& e) {
    if (!std::holds_alternative<WindowFirstFrame>(e) || painted) return;
    painted = std::chrono::steady_clock::now();
    w.app().exit(0);
  };
  h.on_setup = [&](App& a) {
    auto w = WindowBuilder(a, "late", WebviewUrl::url("vantu://localhost/late.html"))
                 .size(300, 200)
                 .on_page_load([&](Window&, const PageLoadEvent& e) {
                   if (e.stage == PageLoadEvent::Stage::Finished) loaded = std::chrono::steady_clock::now();
                 })
                 .build();
    ASSERT_TRUE(w) << w.error().text();
  };
  EXPECT_EQ(h.run(), 0);
  ASSERT_TRUE(loaded && painted);
  EXPECT_GE(*painted - *loaded, 1s);
  EXPECT_LT(*painted - *loaded, 8s) << "the page's own paint, not the fallback for pages that paint nothing";
}

// The web content process of a window dies: the framework's handler hears of it with the window, and the page
// comes back after the reload it asks for.
TEST(GtkBackend, WebContentTerminationReachesTheHandler) {
  Harness h;
  h.vantu_pages["localhost/page.html"] = "<!doctype html><p>page</p>";
  std::vector<std::string> terminated;
  int loads = 0;
  h.on_web_content_terminated = [&](Window& w) {
    terminated.push_back(w.label());
    EXPECT_TRUE(w.reload());
  };
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/page.html"))
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       if (++loads == 2) {
                         w.app().exit(0);
                         return;
                       }
                       // Our own child: the window's web content process.
                       int killed = 0;
                       for (const auto& task : fs::directory_iterator("/proc/self/task")) {
                         std::ifstream children(task.path() / "children");
                         for (pid_t pid; children >> pid;) {
                           std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                           std::string name;
                           std::getline(comm, name);
                           if (name.starts_with("WebKitWebProces") && kill(pid, SIGKILL) == 0) ++killed;
                         }
                       }
                       EXPECT_EQ(killed, 1);
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(terminated, std::vector<std::string>{"main"});
  EXPECT_EQ(loads, 2);
}

// A window sharing the web process of one that paints only changes, and asking to paint only changes too: the
// two pages in one process painting that way took the process down as the second started.
TEST(GtkBackend, ARelatedWindowLeavesTheSharedProcessStanding) {
  Harness h;
  h.vantu_pages["localhost/main.html"] = "<!doctype html><p>main</p>";
  h.vantu_pages["localhost/mini.html"] =
      R"(<!doctype html><p id="l">mini</p><script>
        setInterval(() => { document.getElementById('l').textContent = 'mini'; }, 100);
      </script>)";
  std::vector<std::string> terminated;
  h.on_web_content_terminated = [&](Window& w) { terminated.push_back(w.label()); };
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/main.html"))
                     .size(300, 200)
                     .paint_only_changes()
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished || w.app().get_window("mini")) return;
                       auto mini = WindowBuilder(w.app(), "mini", WebviewUrl::url("vantu://localhost/mini.html"))
                                       .size(200, 100)
                                       .paint_only_changes()
                                       .share_process_with("main")
                                       .on_page_load([](Window& m, const PageLoadEvent& me) {
                                         // Long enough for both pages to paint several times.
                                         if (me.stage == PageLoadEvent::Stage::Finished)
                                           m.app().after(3s, [&app = m.app()] { app.exit(0); });
                                       })
                                       .build();
                       ASSERT_TRUE(mini) << mini.error().text();
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(terminated, std::vector<std::string>{});
}

// restart() replaces the process with a fresh start of the same program, without the first start's arguments:
// this test runs a second time, in the new process, and passes there.
TEST(GtkBackend, RestartStartsTheProgramAgain) {
  if (const char* first_home = std::getenv("VANTU_E2E_RESTARTED_FROM")) {
    std::error_code ec;
    fs::remove_all(first_home, ec);
    SUCCEED();
    return;
  }
  Harness h;
  h.vantu_pages["localhost/page.html"] = "<!doctype html><p>page</p>";
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/page.html"))
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       setenv("VANTU_E2E_RESTARTED_FROM", h.tmp.c_str(), 1);
                       // The program starts again without arguments: only this test runs there.
                       setenv("GTEST_FILTER", "GtkBackend.RestartStartsTheProgramAgain", 1);
                       w.app().restart();
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  h.run();
  ADD_FAILURE() << "the process was not replaced";
}

// Views sharing one web process, in either drawing mode: a shown one that paints only changes, made from a
// composited one made from another that paints only changes, keeps the process while it paints.
TEST(GtkBackend, ViewsSharingAProcessKeepItInEitherDrawingMode) {
  Harness h;
  // Each page rewrites its text ten times a second; the last one reports after 15 of them.
  const auto ticks = [](bool reports) {
    return std::string(R"JS(<!doctype html><meta charset="utf-8"><p id="n">0</p><script>
let n = 0;
const tick = setInterval(() => {
  document.getElementById('n').textContent = ++n;
  if (n === 15 && )JS") +
           (reports ? "true" : "false") + R"JS() {
    clearInterval(tick);
    window.__VANTU__.core.invoke('report', { n });
  }
}, 100);
</script>)JS";
  };
  h.vantu_pages["localhost/ticks.html"] = ticks(false);
  h.vantu_pages["localhost/last.html"] = ticks(true);
  std::vector<std::string> terminated;
  h.on_web_content_terminated = [&](Window& w) {
    terminated.push_back(w.label());
    w.app().exit(3);
  };
  h.on_setup = [](App& a) {
    const auto page = WebviewUrl::url("vantu://localhost/ticks.html");
    ASSERT_TRUE(WindowBuilder(a, "first", page).size(300, 200).paint_only_changes().build());
    ASSERT_TRUE(WindowBuilder(a, "composited", page).size(300, 200).share_process_with("first").build());
    ASSERT_TRUE(WindowBuilder(a, "last", WebviewUrl::url("vantu://localhost/last.html"))
                    .size(300, 200)
                    .paint_only_changes()
                    .share_process_with("composited")
                    .build());
  };
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(terminated, std::vector<std::string>{});
  EXPECT_EQ(h.report, (Json{{"n", 15}}));
}

// Xvfb runs no compositor: a see-through window's page hears that it must draw opaque, from document start on.
TEST(GtkBackend, SeeThroughWindowsDrawOpaqueWithoutACompositor) {
  Harness h;
  h.vantu_pages["localhost/panel.html"] = R"JS(<!doctype html><meta charset="utf-8"><script>
const atStart = document.documentElement.getAttribute('data-backdrop');
window.addEventListener('load', async () => {
  const api = window.__VANTU__;
  await api.core.invoke('report', { atStart, now: document.documentElement.getAttribute('data-backdrop') });
});
</script><p>panel</p>)JS";
  h.on_setup = [](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "panel", WebviewUrl::url("vantu://localhost/panel.html"))
                    .size(300, 200)
                    .decorations(false)
                    .transparent(true)
                    .build());
  };
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(h.report, (Json{{"atStart", "opaque"}, {"now", "opaque"}}));
}

TEST(GtkBackend, KoreanPageScreenshot) {
  Harness h;
  h.app_pages["/korean.html"] = R"(<!doctype html><meta charset="utf-8">
<style>body { font: 32px sans-serif; background: #fff; color: #123; }</style>
<h1>안녕하세요, 반투 데스크톱!</h1><p>한국어 텍스트가 제대로 보입니다.</p>)";
  const fs::path out = fs::path(VANTU_E2E_OUTPUT_DIR) / "korean-page.png";
  fs::remove(out);
  Status shot = Error("no snapshot taken");
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::app("korean.html"))
                     .size(640, 240)
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       App* app = &w.app();
                       // Give the page a moment to paint before it is captured.
                       app->after(300ms, [&, app] {
                         app->run_on_main([&, app] {
                           auto st = h.backend->snapshot_png("main", out, [&, app](Status s) {
                             shot = s;
                             app->exit(0);
                           });
                           if (!st) {
                             shot = st;
                             app->exit(1);
                           }
                         });
                       });
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  ASSERT_TRUE(shot) << shot.error().text();
  std::ifstream png(out, std::ios::binary);
  std::string head(8, '\0');
  png.read(head.data(), 8);
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(fs::file_size(out), 2000u);
}

}  // namespace
}  // namespace vantu::framework::e2e
