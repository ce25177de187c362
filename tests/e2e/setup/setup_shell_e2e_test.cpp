// The set-up window of the assembled application in a real web view: the shell loads from the app scheme, asks
// the host for its state, and walks from the splash through the tour to sign-in; each scene is saved as a PNG.
//
// The page tells the test what it shows through one extra plugin, "e2e", whose only command takes a report. The
// application's capability check is wrapped so that this one command, from the set-up window's own page, is the
// only call allowed beyond what the program allows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <sstream>

#include <signal.h>
#include <unistd.h>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/plugin.hpp"
#include "platform/credential_store.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/e2e/setup/x11_window_icon.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSetup = "setup";
constexpr std::string_view kReport = "plugin:e2e|report";

// Takes the page's reports; the test waits for the one that answers its own probe.
class ReportPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "e2e"; }

  bool on_command(framework::App&, std::string_view command, framework::Invocation& call) override {
    if (command != "report") return false;
    if (const Json* args = std::get_if<Json>(&call.payload)) {
      std::lock_guard lock(mu_);
      latest_ = *args;
      cv_.notify_all();
    }
    call.responder->resolve(true);
    return true;
  }

  std::optional<Json> wait_for(int seq, Clock::duration timeout) {
    std::unique_lock lock(mu_);
    const bool got = cv_.wait_for(lock, timeout, [&] { return latest_.value("seq", 0) >= seq; });
    if (!got) return std::nullopt;
    return latest_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Json latest_ = Json::object();
};

// What the page reports: its text, the scene, whether its pictures have arrived, whether anything is still moving
// in (finite animations running, a speech bubble still typing), how its endless animations stand, and what of the
// scene does not fit the window (leaves it or its card, runs into the bottom button or the progress dots, wraps a
// button's label or breaks a word across lines); optionally it clicks the button with the label.
std::string probe_script(int seq, const std::string& click) {
  return R"JS((() => {
  const api = window.__VANTU__;
  if (!api || !document.body) return;
  const r = { seq: )JS" +
         std::to_string(seq) + R"JS(, clicked: null };
  const label = )JS" +
         Json(click).dump() + R"JS(;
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
  const animations = document.getAnimations().filter((a) => a.effect);
  const endless = (a) => a.effect.getComputedTiming().iterations === Infinity;
  r.moving = animations.filter((a) => a.playState === 'running' && !endless(a)).length;
  r.endless_running = animations.filter((a) => a.playState === 'running' && endless(a)).length;
  r.endless_paused = animations.filter((a) => a.playState === 'paused' && endless(a)).length;
  r.finite_paused = animations.filter((a) => a.playState === 'paused' && !endless(a)).length;
  const root = document.documentElement.classList;
  r.paced = root.contains('paced');
  r.resting = root.contains('resting');
  r.hidden = document.hidden;
  const box = (e) => e.getBoundingClientRect();
  const within = (a, b) =>
    a.left >= b.left - 1 && a.top >= b.top - 1 && a.right <= b.right + 1 && a.bottom <= b.bottom + 1;
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const bottom = [...document.querySelectorAll('.btn.block, .progress')];
  r.misfits = [...document.querySelectorAll('.scene :is(p, h1, h2, h3, img, button, .request, .tour-card, .actions)')]
    .filter((e) => {
      const b = box(e);
      const card = e.parentElement.closest('.tour-card');
      if (!within(b, card ? box(card) : view)) return true;
      if (e.tagName === 'BUTTON' && e.scrollHeight > e.clientHeight + 1) return true;
      return bottom.some((o) => !o.contains(e) && !e.contains(o) && meets(b, box(o)));
    })
    .map((e) => e.tagName.toLowerCase() + '.' + [...e.classList].join('.') + ' ' + e.textContent.trim().slice(0, 20));
  // A word laid out on two lines was broken inside (Korean wraps only between words).
  const texts = document.createTreeWalker(document.querySelector('.scene') || document.body, NodeFilter.SHOW_TEXT);
  for (let n; (n = texts.nextNode());) {
    for (const m of n.textContent.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      const rects = [...range.getClientRects()].filter((b) => b.width > 0).sort((a, b) => a.top - b.top);
      if (rects.some((b, i) => i > 0 && b.top >= rects[i - 1].bottom - 1)) r.misfits.push('broken word ' + m[0]);
    }
  }
  r.typing = [...document.querySelectorAll('.bubble .rest')].some((e) => e.textContent.length > 0);
  r.fonts = document.fonts ? document.fonts.status : 'none';
  r.stylesheet = [...document.styleSheets].some((s) => { try { return s.cssRules.length > 0; } catch (e) { return false; } });
  api.core.invoke(')JS" +
         std::string(kReport) + R"JS(', r);
})();)JS";
}

bool settled(const Json& r) {
  if (r.value("moving", 1) != 0 || r.value("typing", true) || r.value("fonts", "") != "loaded") return false;
  if (!r.value("stylesheet", false)) return false;
  for (const auto& img : r["images"])
    if (!img.value("ok", false)) return false;
  return true;
}

bool in_scene(const Json& r, std::string_view scene) {
  return r.value("scene", std::string()).find(scene) != std::string::npos;
}

bool shows(const Json& r, std::string_view text) {
  return r.value("text", std::string()).find(text) != std::string::npos;
}

// The application as the program assembles it, on the GTK backend, in a temporary HOME with a fake keychain, fake
// tray and shortcuts, and an ephemeral web context.
class SetupWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantu-setup-e2e-XXXXXX";
    tmp_ = ::mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(tmp_ / sub);
    fs::permissions(tmp_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (tmp_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp_ / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (tmp_ / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tmp_ / "runtime").c_str(), 1);
    ::unsetenv("VANTU_CONSOLE_URL");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    fs::create_directories(shots_);

    std::vector<log::Output> outputs;
    outputs.push_back(log::Output{*log::Filter::parse_strict("info"), false, log_});
    pipeline_ = std::make_unique<log::testing::ScopedPipeline>(std::make_unique<log::Pipeline>(std::move(outputs)));
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "application log:\n" << log_->text();
    app_.reset();
    backend_.reset();
    pipeline_.reset();
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  // Builds the application; its set-up step opens the set-up window.
  void build() {
    framework::gtk::GtkBackendOptions gtk;
    gtk.ephemeral = true;
    gtk.data_dir = tmp_ / "data" / "webview";
    gtk.cache_dir = tmp_ / "cache" / "webview";
    auto created = framework::gtk::GtkBackend::create(gtk);
    ASSERT_TRUE(created) << created.error().text();
    backend_ = *created;

    main::Options options;
    options.services.credentials = std::make_shared<testing::MemoryCredentialStore>();
    options.services.trays = [](framework::App&) { return std::make_shared<framework::plugins::FakeTrays>(); };
    options.single_instance.dir = tmp_ / "runtime" / "instance";
    options.single_instance.cwd = "/";
    options.autostart.entry = tmp_ / "autostart.desktop";
    options.notifications =
        [](framework::plugins::MainDispatcher) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      return Error("no notification server in this test");
    };
    options.global_shortcuts = [](framework::plugins::MainDispatcher, framework::plugins::GlobalShortcuts::Handler h)
        -> Result<std::unique_ptr<framework::plugins::GlobalShortcuts>> {
      return std::unique_ptr<framework::plugins::GlobalShortcuts>(
          std::make_unique<framework::plugins::FakeGlobalShortcuts>(std::move(h)));
    };
    framework::Builder builder;
    const auto assembled = main::assemble(builder, std::move(options));
    builder.plugin(reports_);
    builder.args({"vantu"});

    auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
    ASSERT_TRUE(context) << context.error().text();
    framework::Context fc = main::framework_context(*context, assembled);
    fc.capability_check = [inner = std::move(fc.capability_check)](std::string_view label, std::string_view url,
                                                                   std::string_view command) {
      if (command == kReport && label == kSetup && url.starts_with("vantu-app://localhost/")) return true;
      return inner(label, url, command);
    };
    auto built = builder.build(fc, backend_);
    ASSERT_TRUE(built) << built.error().text();
    app_ = *built;
  }

  // Runs on the driver thread: asks the page for a report (clicking first when told) until `want` holds of one,
  // or the deadline passes.
  std::optional<Json> await(const std::string& what, const std::function<bool(const Json&)>& want,
                            const std::string& click = "", Clock::duration limit = 30s) {
    const auto deadline = Clock::now() + limit;
    Json last;
    bool clicked = click.empty();
    while (Clock::now() < deadline && !ended_) {
      const int seq = ++seq_;
      const std::string script = probe_script(seq, clicked ? "" : click);
      app_->run_on_main([app = app_.get(), script] {
        if (auto w = app->get_window(kSetup)) (void)w->eval(script);
      });
      if (auto r = reports_->wait_for(seq, 3s)) {
        last = *r;
        if (!clicked && last.value("clicked", false)) clicked = true;
        if (clicked && want(last)) return last;
      }
      std::this_thread::sleep_for(150ms);
    }
    ADD_FAILURE() << "the page never showed " << what << (clicked ? "" : " (button \"" + click + "\" not clickable)")
                  << "; last report: " << last.dump(2);
    return std::nullopt;
  }

  // Saves what the set-up window shows; false when the snapshot failed.
  bool screenshot(const std::string& scene) {
    const fs::path file = shots_ / ("setup-" + scene + ".png");
    fs::remove(file);
    auto done = std::make_shared<std::promise<Status>>();
    auto result = done->get_future();
    app_->run_on_main([this, file, done] {
      auto st = backend_->snapshot_png(kSetup, file, [done](Status s) { done->set_value(std::move(s)); });
      if (!st) done->set_value(std::move(st));
    });
    if (result.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no snapshot of " << scene;
      return false;
    }
    Status st = result.get();
    if (!st) {
      ADD_FAILURE() << "snapshot of " << scene << ": " << st.error().text();
      return false;
    }
    std::ifstream png(file, std::ios::binary);
    std::string head(8, '\0');
    png.read(head.data(), 8);
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8)) << file;
    EXPECT_GT(fs::file_size(file), 10000u) << file << " looks empty";
    return true;
  }

  // How many lines of the application's log hold `text`.
  std::size_t logged(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : log_->lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  // Ends the web processes of this program (SIGKILL), as a crash would; how many were found.
  static int kill_web_processes() {
    int killed = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream comm(entry.path() / "comm");
      std::string command;
      std::getline(comm, command);
      if (!command.starts_with("WebKitWebProces")) continue;
      // Ours when this process is among its ancestors (a sandbox may stand between).
      for (pid_t pid = std::stoi(name); pid > 1;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) break;
        pid_t parent = 0;
        char state = 0;
        std::istringstream(line.substr(close + 2)) >> state >> parent;
        if (parent == ::getpid()) {
          if (::kill(std::stoi(name), SIGKILL) == 0) ++killed;
          break;
        }
        pid = parent;
      }
    }
    return killed;
  }

  // The set-up window, once the set-up step has built it; null when it never comes.
  framework::WindowPtr setup_window() {
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && !ended_;
         std::this_thread::sleep_for(50ms)) {
      if (auto w = app_->get_window(kSetup)) return w;
    }
    ADD_FAILURE() << "no set-up window";
    return nullptr;
  }

  // Runs the application while `steps` drive it from a thread of their own; gives the exit code, which is the
  // steps' result (99 when they take too long).
  int drive(const std::function<int()>& steps) {
    framework::App* app = app_.get();
    // Whatever happens to the driver, the application ends.
    app->after(150s, [app] { app->exit(99); });
    std::thread driver([app, &steps] { app->exit(steps()); });
    const int code = app->run(main::on_run_event);
    ended_ = true;
    driver.join();
    return code;
  }

  fs::path tmp_;
  const fs::path shots_ = VANTU_E2E_SCREENSHOT_DIR;
  std::shared_ptr<log::testing::CaptureSink> log_ = std::make_shared<log::testing::CaptureSink>();
  std::unique_ptr<log::testing::ScopedPipeline> pipeline_;
  std::shared_ptr<ReportPlugin> reports_ = std::make_shared<ReportPlugin>();
  std::shared_ptr<framework::gtk::GtkBackend> backend_;
  std::shared_ptr<framework::App> app_;
  int seq_ = 0;
  std::atomic<bool> ended_{false};
};

TEST_F(SetupWindowE2E, SplashTourAndSignIn) {
  ASSERT_NO_FATAL_FAILURE(build());
  // Walks on only while every step succeeds; the exit code says how far it got.
  const int code = drive([this]() -> int {
    // The splash: the start button appears once the host's state has arrived.
    auto splash = await("the splash with its start button", [](const Json& r) {
      return in_scene(r, "splash") && shows(r, "시작하기") && !shows(r, "잠시만요") && settled(r);
    });
    if (!splash) return 1;
    EXPECT_TRUE(shows(*splash, "나만의 에이전트와 가장 가까이 일하는 방법"));
    EXPECT_TRUE(shows(*splash, "vantu for Desktop")) << (*splash)["text"];
    if (!screenshot("splash")) return 2;

    // Not yet onboarded: the tour.
    auto tour = await(
        "the tour",
        [](const Json& r) {
          return in_scene(r, "tour") && shows(r, "어떤 일이든, 에이전트와 함께 더 가볍게") && settled(r);
        },
        "시작하기");
    if (!tour) return 3;
    for (const char* request :
         {"이번 주 할 일을 정리해줘", "두 가지 제품 아이디어를 비교해줘", "제품 출시를 알리는 글을 써줘"})
      EXPECT_TRUE(shows(*tour, request)) << request;
    EXPECT_EQ((*tour)["images"].size(), 3u);
    if (!screenshot("tour")) return 4;

    // Nobody signed in: Bix's sign-in guide.
    auto login = await(
        "the sign-in guide",
        [](const Json& r) {
          return in_scene(r, "guide") && shows(r, "안녕, 반가워요.") && shows(r, "브라우저로 로그인") && settled(r);
        },
        "다음");
    if (!login) return 5;
    EXPECT_TRUE(shows(*login, "MEET BIX")) << (*login)["text"];
    EXPECT_TRUE(shows(*login, "먼저 로그인부터 같이 해요!"));
    EXPECT_TRUE(shows(*login, "로그인 정보는 이 컴퓨터의 키 모음에만 저장돼요."));
    if (!screenshot("login")) return 6;
    return 0;
  });
  EXPECT_EQ(code, 0);

  // Nothing of the web view's or the application's landed outside the temporary folders.
  EXPECT_FALSE(fs::exists(tmp_ / "data" / "webview" / "webview")) << "the web view wrote site data";
}

// Endless animations (the stars, the symbol's bob, the requests) run only while the set-up window is shown and
// focused; behind another window or hidden they hold still, and a scene entered meanwhile still plays its entrance
// to the end.
TEST_F(SetupWindowE2E, EndlessAnimationsRunOnlyInFront) {
  ASSERT_NO_FATAL_FAILURE(build());
  const int code = drive([this]() -> int {
    // The decorative loops are stepped by the page's own pace (".paced") while the window is in front and
    // stand still, with the spinner, while it is away (".resting").
    auto moving = [](const Json& r) {
      return !r.value("hidden", true) && r.value("paced", false) && !r.value("resting", true);
    };
    auto resting = [](const Json& r) { return r.value("resting", false) && r.value("endless_running", -1) == 0; };
    framework::WindowPtr setup = setup_window();
    // Another window to take the focus.
    auto other =
        framework::WindowBuilder(*app_, "other", framework::WebviewUrl::url("about:blank")).size(300, 200).build();
    if (!setup || !other) return 1;

    (void)setup->set_focus();
    if (!await("the splash in front, moving",
               [&](const Json& r) { return in_scene(r, "splash") && settled(r) && moving(r); }))
      return 2;
    (void)(*other)->set_focus();
    if (!await("the splash behind another window, resting",
               [&](const Json& r) { return in_scene(r, "splash") && resting(r); }))
      return 3;
    auto tour = await(
        "the tour, entered in the background",
        [&](const Json& r) { return in_scene(r, "tour") && settled(r) && resting(r); }, "시작하기");
    if (!tour) return 4;
    EXPECT_EQ(tour->value("finite_paused", -1), 0) << "an entrance waited for the focus";
    (void)setup->set_focus();
    if (!await("the tour in front again, moving", [&](const Json& r) { return in_scene(r, "tour") && moving(r); }))
      return 5;
    (void)setup->hide();
    if (!await("the hidden tour, resting", [&](const Json& r) { return r.value("hidden", false) && resting(r); }))
      return 6;
    (void)setup->show();
    (void)setup->set_focus();
    if (!await("the tour shown again, moving", moving)) return 7;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// The set-up window cannot be made smaller than 720 x 580 logical points, and at that size the splash, the tour and
// the sign-in guide lie wholly inside it with no word broken (at 500 x 400 the guide's text ran out of the window).
TEST_F(SetupWindowE2E, SmallestSizeFitsEveryScene) {
  ASSERT_NO_FATAL_FAILURE(build());
  const framework::LogicalSize smallest{720, 580};
  const int code = drive([&]() -> int {
    framework::WindowPtr setup = setup_window();
    if (!setup) return 1;
    (void)setup->set_size(framework::LogicalSize{400, 300});
    std::optional<framework::LogicalSize> size;
    for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      auto st = setup->state();
      if (!st || st->scale_factor <= 0) continue;
      size = framework::LogicalSize{st->inner_size.width / st->scale_factor, st->inner_size.height / st->scale_factor};
      if (size->width <= smallest.width && size->height <= smallest.height) break;
    }
    if (!size) return 2;
    EXPECT_EQ(size->width, smallest.width);
    EXPECT_EQ(size->height, smallest.height);

    auto fits = [](const Json& r) { return r.contains("misfits") && r["misfits"].empty(); };
    struct Step {
      const char* scene;
      const char* click;
    };
    for (const Step& step : {Step{"splash", ""}, Step{"tour", "시작하기"}, Step{"guide", "다음"}}) {
      auto shown = await(
          std::string("the ") + step.scene + " settled",
          [&](const Json& r) { return in_scene(r, step.scene) && settled(r) && !shows(r, "잠시만요"); }, step.click);
      if (!shown) return 3;
      EXPECT_TRUE(fits(*shown)) << step.scene << " does not fit: " << (*shown)["misfits"].dump();
      if (!screenshot(std::string(step.scene) + "-smallest")) return 4;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// The set-up window carries the application icon, found by the application's identifier in the user's icon theme
// (where scripts/install-desktop-entry puts the rendered icons).
TEST_F(SetupWindowE2E, WindowCarriesTheApplicationIcon) {
  fs::create_directories(tmp_ / "data" / "icons");
  fs::copy(VANTU_ICON_THEME, tmp_ / "data" / "icons" / "hicolor", fs::copy_options::recursive);
  ASSERT_NO_FATAL_FAILURE(build());
  const int code = drive([this]() -> int {
    if (!setup_window()) return 1;
    std::optional<unsigned long> width;
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline && !(width && *width > 0);
         std::this_thread::sleep_for(100ms))
      width = window_icon_width("vantu");
    if (!width) return 2;
    EXPECT_GE(*width, 32u) << "the set-up window has no icon";
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// The set-up page's web process ends (a crash) at each step: the window reloads the shell at the same step.
TEST_F(SetupWindowE2E, AnEndedWebProcessComesBackAtTheSameStep) {
  ASSERT_NO_FATAL_FAILURE(build());
  const int code = drive([this]() -> int {
    struct Step {
      const char* name;
      const char* scene;
      const char* text;
      const char* click;  // what moves on to this step
    };
    const Step steps[] = {
        {"splash", "splash", "시작하기", ""},
        {"tour", "tour", "어떤 일이든, 에이전트와 함께 더 가볍게", "시작하기"},
        {"sign-in guide", "guide", "브라우저로 로그인", "다음"},
    };
    int number = 0;
    for (const Step& step : steps) {
      ++number;
      const auto at_step = [&](const Json& r) {
        return in_scene(r, step.scene) && shows(r, step.text) && !shows(r, "잠시만요") && settled(r);
      };
      if (!await(step.name, at_step, step.click)) return 10 * number + 1;
      const std::size_t ended = logged("web content process ended");
      if (kill_web_processes() == 0) {
        ADD_FAILURE() << "no web process found";
        return 10 * number + 2;
      }
      // The report script of the dead page never answers; the reloaded one does, at the same step.
      for (const auto deadline = Clock::now() + 20s; logged("web content process ended") == ended;
           std::this_thread::sleep_for(50ms))
        if (Clock::now() > deadline) return 10 * number + 3;
      if (!await(step.name + std::string(" again after the web process ended"), at_step)) return 10 * number + 4;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(log_->text().find("why=crashed") != std::string::npos) << "the reason is in the log";
}

}  // namespace
}  // namespace vantu::testing
