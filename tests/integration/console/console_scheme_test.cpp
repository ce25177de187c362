// Where the console comes from and what the scheme "vantu" answers, on the application over the headless backend
// with the test console installed as 1.0.0.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/capture/clipboard.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/palette.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/fake_palette_desktop.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using framework::SchemeResponse;

// Runs each case against its own started application and asks the scheme for URLs through get. The
// constructor writes the settings and hooks up the desktop before SetUp starts the application,
// because both are start-up input. The cases then change files and state under the running
// application.
class ConsoleSchemeTest : public ::testing::Test {
 protected:
  // No console update at start: the cases change the installed bundle under it.
  explicit ConsoleSchemeTest(std::string filter = "vantu_desktop=info") : app(std::move(filter)) {
    dev.write_settings({{"consoleAutoUpdate", false}});
    // Called during start, when all members exist. The desktop shares file_icons with the fixture,
    // so a case can count afterwards how often the renderer was asked.
    app.palette_desktop = [this](framework::App&) {
      palette::Desktop desktop;
      desktop.icons = file_icons;
      return desktop;
    };
  }

  // The start is here and not in the constructor because ASSERT_TRUE needs a function returning
  // void.
  void SetUp() override { ASSERT_TRUE(app.start().ok()) << app.log(); }

  // Sends the request as the window "main" and pumps the backend until it is answered, since the
  // answer may come from work that is still queued. Exactly one answer is allowed. A request that
  // never completes is recorded as a failure, and value_or then keeps the caller from reading an
  // empty optional.
  SchemeResponse get(const std::string& url) {
    framework::SchemeRequest r;
    r.url = url;
    r.window_label = "main";
    auto pending = app.backend->request_scheme("vantu", r);
    EXPECT_TRUE(app.backend->pump_until([&] { return pending->done(); })) << url;
    EXPECT_EQ(pending->answers(), 1) << url;
    return pending->response().value_or(SchemeResponse{});
  }
  static std::string body(const SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

  fs::path bundle() const { return dev.console_dir() / "versions" / "1.0.0"; }

  // Must stay above dev: members are built in declaration order and dev is made from app.home.
  StartupApp app;
  DevServiceHome dev{app.home};
  std::shared_ptr<CountingFileIcons> file_icons = std::make_shared<CountingFileIcons>();
};

// One expected answer. Status, type and caching are compared in every case, the body only as far
// as it is given: bundle files and "not found" as a whole, the offline page by the attribute that
// names its cause.
struct Want {
  int status;
  const char* type;
  const char* cache;                // "" for none
  std::optional<std::string> body;  // the whole body, when given
  const char* body_part = nullptr;  // a part of it, when given
};

// Uses EXPECT throughout, so one wrong answer reports all its differences at once. The printed
// body is cut to 300 bytes to keep a failing page readable in the log.
void expect(const SchemeResponse& r, const Want& w) {
  EXPECT_EQ(r.status, w.status);
  EXPECT_EQ(r.header("Content-Type"), w.type);
  EXPECT_EQ(r.header("Cache-Control"), w.cache);
  const std::string got(r.body.begin(), r.body.end());
  if (w.body) {
    EXPECT_EQ(got, *w.body);
  }
  if (w.body_part) {
    EXPECT_NE(got.find(w.body_part), std::string::npos) << got.substr(0, 300);
  }
}

TEST_F(ConsoleSchemeTest, ServesTheBundleAndTheBuiltInPagesByTheirRules) {
  // The expected bodies are read from the installed bundle, so the case does not depend on what
  // the test console contains.
  const std::string app_html = read_file(bundle() / "app.html");
  const std::string script = read_file(bundle() / "console.js");
  // Files the rules have to keep out: one beside the bundle, reached by a link, and one the climbing paths name.
  write_file(app.home.path() / "secret.txt", "the user's own file");
  fs::create_symlink(app.home.path() / "secret.txt", bundle() / "leak.txt");
  // A link to a directory has to be caught too: "/elsewhere/secret.txt" has no ".." and no linked
  // last segment, yet it ends outside the bundle.
  fs::create_symlink(app.home.path(), bundle() / "elsewhere");
  // This link ends inside the bundle and is served like its target. What counts is where a link
  // leads, not that it is one.
  fs::create_symlink(bundle() / "console.js", bundle() / "alias.js");
  // The ".." segments cannot climb above the URL's root, so "/../../etc/passwd" becomes
  // "/etc/passwd" below the bundle. The text tells this file from the system's own.
  write_file(bundle() / "etc" / "passwd", "inside the bundle");

  // The entry document has to be revalidated on each use, or a page could keep running an old
  // console. Other bundle files may be kept for a year (31536000 seconds) without asking.
  const Want html{200, "text/html", "no-cache", app_html};
  const Want not_found{404, "text/plain; charset=utf-8", "", std::string("not found")};
  const Want js{200, "text/javascript", "max-age=31536000, immutable", script};
  const Want inside{200, "application/octet-stream", "max-age=31536000, immutable", std::string("inside the bundle")};
  // A path whose last segment has no dot, or ends in ".html", gets the entry document even if no
  // such file exists. Any other name has to be a real file, so "/agents/v1.2" is a 404 because of
  // its dot. Bundle files need the exact host "localhost" or "vantu.localhost", while the offline
  // page answers on "other" as well. A zero byte in the path is refused whatever its ending.
  const std::pair<const char*, Want> cases[] = {
      {"vantu://localhost/agents/7", html},
      {"vantu://localhost/", html},
      {"vantu://localhost/agents/7?tab=files#top", html},
      {"vantu://localhost/missing.html", html},
      {"vantu://vantu.localhost/home", html},
      {"vantu://localhost/console.js?v=1", js},
      {"vantu://localhost/alias.js", js},
      {"vantu://localhost/app.js", not_found},
      {"vantu://localhost/agents/v1.2", not_found},
      {"vantu://localhost/../../etc/passwd", inside},
      {"vantu://localhost/%2e%2e/%2E%2E/etc/passwd", inside},
      {"vantu://localhost/.//etc/./passwd", inside},
      {"vantu://other/console.js", not_found},
      {"vantu://LOCALHOST/console.js", not_found},
      {"vantu:///console.js", not_found},
      {"vantu://localhost/leak.txt", not_found},
      {"vantu://localhost/elsewhere/secret.txt", not_found},
      {"vantu://localhost/console.js%00.html", not_found},
      {"vantu://localhost/agents%00", not_found},
      {"vantu://other/__vantu/offline",
       {200, "text/html; charset=utf-8", "no-cache", std::nullopt, "data-default-cause=\"server\""}},
      {"vantu://localhost/__vantu/offline?cause=console",
       {200, "text/html; charset=utf-8", "no-cache", std::nullopt, "data-default-cause=\"server\""}},
      // Only the exact route is built in: the rest of "/__vantu/" is the bundle's.
      {"vantu://localhost/__vantu/offline/x.js", not_found},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    expect(get(url), want);
  }
}

TEST_F(ConsoleSchemeTest, WithoutABundleEveryConsolePageIsTheOfflinePageForAMissingConsole) {
  // The 503 tells this page from the same offline page asked for by its own route, which answers
  // 200 with the cause "server".
  const Want missing{503, "text/html; charset=utf-8", "no-cache", std::nullopt, "data-default-cause=\"missing\""};
  // Neither entry document: the bundle cannot show a page.
  fs::remove(bundle() / "app.html");
  expect(get("vantu://localhost/home"), missing);
  // index.html stands in for app.html.
  write_file(bundle() / "index.html", "<p>index</p>");
  expect(get("vantu://localhost/home"), {200, "text/html", "no-cache", std::string("<p>index</p>")});

  // Four unusable records: empty, cut off, without "installedAt" and "source", and complete but
  // naming a directory that does not exist. The third is refused although its directory is there.
  for (const char* record : {"", "{", R"({"version": "1.0.0", "dir": "1.0.0"})",
                             R"({"version": "1.0.0", "dir": "2.0.0", "installedAt": 1, "source": "s"})"}) {
    SCOPED_TRACE(record);
    write_file(dev.console_dir() / "current.json", record);
    expect(get("vantu://localhost/home"), missing);
    // With a usable bundle this host would get a 404. The missing console is noticed before the
    // host or the file name matters.
    expect(get("vantu://other/console.css"), missing);
    expect(get("vantu://localhost/__vantu/offline"),
           {200, "text/html; charset=utf-8", "no-cache", std::nullopt, "data-default-cause=\"server\""});
  }
}

class ConsoleRoutesTest : public ConsoleSchemeTest {
 protected:
  ConsoleRoutesTest() : ConsoleSchemeTest("vantu_desktop=debug") {}
  std::size_t logged_count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& line : app.lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

// Clip ids are unsigned 64-bit decimals with one optional "+"; only a listed id that the history holds is served.
TEST_F(ConsoleRoutesTest, ClipImagesAnswerOnlyForListedIds) {
  auto& history = app.app->state<clipboard::ClipboardHistory>();
  const std::string png = "\x89PNG image";
  // The file exists under the clip's image name, so a 404 below comes from the id rules and not
  // from a missing image.
  write_file(history.dir / "12.png", png);
  {
    std::lock_guard lock(history.mu);
    clipboard::Clip clip;
    clip.id = 12;
    clip.kind = clipboard::ClipKind::Image;
    clip.image = "12.png";
    history.clips = {clip};
  }
  {
    // The listed ids have their own mutex. The two locks are taken one after the other, never
    // nested.
    std::lock_guard lock(history.listed_images_mu);
    history.listed_images = {12, 18446744073709551615u};
  }
  // "%2B12" decodes to "+12" and is read as 12, while a bare "+" decodes to a space and " 12" is
  // no number. 18446744073709551615 is the largest 64-bit value and parses, one more overflows.
  // With two ids the first one decides.
  const std::pair<const char*, bool> cases[] = {
      {"id=12", true},
      {"id=%2B12", true},
      {"id=18446744073709551615", false},  // listed, not held
      {"id=7", false},
      {"id=-12", false},
      {"id=12a", false},
      {"id=%2B", false},
      {"id=18446744073709551616", false},
      {"id=+12", false},  // a form-encoded "+" is a space
      {"", false},
      {"idx=12", false},
      {"id=%2B12&id=7", true},
  };
  for (const auto& [query, served] : cases) {
    SCOPED_TRACE(query);
    if (served)
      expect(get(std::string("vantu://other/__vantu/palette/clip?") + query), {200, "image/png", "no-store", png});
    else
      expect(get(std::string("vantu://other/__vantu/palette/clip?") + query),
             {404, "text/plain; charset=utf-8", "", std::string("not found")});
  }
}

TEST_F(ConsoleRoutesTest, IconsAnswerOnlyForListedPathsAndComeFromTheCache) {
  auto& icons = app.app->state<palette::Palette>().icons;
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  {
    std::lock_guard lock(icons.paths_mu);
    icons.paths = {"/usr/share/a b.desktop", "/opt/x"};
  }
  {
    // Only the first path is in the cache, so "/opt/x" is the one that can reach the renderer.
    std::lock_guard lock(icons.cache_mu);
    icons.cache["/usr/share/a b.desktop"] = png;
  }
  const Want hit{200, "image/png", "max-age=3600", std::string(png.begin(), png.end())};
  const Want not_found{404, "text/plain; charset=utf-8", "", std::string("not found")};
  // Both "+" and "%20" stand for the space in the file name, and in the next request the first of
  // two paths is used.
  expect(get("vantu://localhost/__vantu/palette/icon?path=%2Fusr%2Fshare%2Fa+b.desktop"), hit);
  expect(get("vantu://localhost/__vantu/palette/icon?path=/usr/share/a%20b.desktop&path=/opt/x"), hit);
  expect(get("vantu://localhost/__vantu/palette/icon?path=/etc/passwd"), not_found);
  expect(get("vantu://localhost/__vantu/palette/icon"), not_found);
  // Listed but not rendered yet: the renderer is asked, and here it has nothing.
  expect(get("vantu://localhost/__vantu/palette/icon?path=/opt/x"), not_found);
  // One call in all: cached icons and paths that are not listed never get as far as the renderer.
  EXPECT_EQ(file_icons->asked(), 1);
  // The gadget keeps its own list.
  expect(get("vantu://localhost/__vantu/gadget/icon?path=%2Fopt%2Fx"), not_found);
  EXPECT_EQ(file_icons->asked(), 1);
}

// ---- where the console comes from ----

class ConsoleLocationTest : public ::testing::Test {
 protected:
  // Settings are read at start, so they are written first. Each case starts the application itself
  // to choose its own.
  void start(const Json& settings = Json::object()) {
    dev.write_settings(settings);
    ASSERT_TRUE(app.start().ok()) << app.log();
  }
  Result<std::string> entry() { return console::entry_url(app.state(), app.app->state<console::ConsoleState>()); }
  // Folds a result into one text, so a table can hold URLs and errors in the same column.
  static std::string text_of(const Result<std::string>& r) { return r ? *r : "error: " + r.error().text(); }

  // Declared first, so it is built before the application and outlives it.
  ScopedEnv env{"VANTU_CONSOLE_URL", "LC_ALL", "LC_MESSAGES", "LANG"};
  StartupApp app;
  DevServiceHome dev{app.home};
};

TEST_F(ConsoleLocationTest, EntryUrlFollowsTheOverrideTheSettingAndTheBundle) {
  struct Case {
    const char* name;
    const char* env;  // VANTU_CONSOLE_URL; nullptr: unset
    Json settings;
    bool bundle;
    const char* want;
  };
  const Case cases[] = {
      {"the bundle", nullptr, Json::object(), true, "vantu://localhost/home"},
      {"a blank override hides the setting",
       "  \t",
       {{"consoleDevUrl", "http://localhost:3300"}},
       true,
       "vantu://localhost/home"},
      {"the setting", nullptr, {{"consoleDevUrl", " http://localhost:3300 "}}, true, "http://localhost:3300/home"},
      {"the override wins",
       "http://127.0.0.1:3400/app/",
       {{"consoleDevUrl", "http://localhost:3300"}},
       false,
       "http://127.0.0.1:3400/home"},
      {"an override that is not UTF-8 is ignored",
       "http://\xFF",
       {{"consoleDevUrl", "http://localhost:3300"}},
       true,
       "http://localhost:3300/home"},
      {"the start path", nullptr, {{"consoleStartPath", "/tasks?tab=all"}}, true, "vantu://localhost/tasks?tab=all"},
      {"a bad development address",
       nullptr,
       {{"consoleDevUrl", "http://exa mple"}},
       true,
       "error: 콘솔 주소가 올바르지 않아요: http://exa mple: invalid URL"},
      {"no console at all", nullptr, Json::object(), false, "error: 콘솔이 아직 설치되지 않았어요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh application, because its settings and bundle have to be in place
    // before the start. The fixture's own is never started here.
    StartupApp a;
    DevServiceHome d(a.home);
    ScopedEnv::set("VANTU_CONSOLE_URL", c.env);  // after the fresh HOME, which clears it
    d.write_settings(c.settings);
    if (!c.bundle) fs::remove_all(d.console_dir());
    ASSERT_TRUE(a.start().ok()) << a.log();
    EXPECT_EQ(text_of(console::entry_url(a.state(), a.app->state<console::ConsoleState>())), c.want);
  }
}

TEST_F(ConsoleLocationTest, APendingRouteIsTheStartPathOnce) {
  start();
  {
    auto& console = app.app->state<console::ConsoleState>();
    std::lock_guard lock(console.pending_route_mu);
    console.pending_route = "/agents/42?tab=files";
  }
  // Reading the entry URL uses the route up, so the second call falls back to the default start
  // path.
  EXPECT_EQ(text_of(entry()), "vantu://localhost/agents/42?tab=files");
  EXPECT_EQ(text_of(entry()), "vantu://localhost/home");
}

TEST_F(ConsoleLocationTest, UrlForPathTakesConsolePathsOnly) {
  start({{"consoleDevUrl", "http://localhost:3300"}});
  // "/a/../../b" resolves to "/b", as the second ".." has nothing left to remove. A leading "//"
  // would name another host, and URL parsers for the web read "/\" the same way, so both are
  // refused although they begin with a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"/agents/7?tab=files", "http://localhost:3300/agents/7?tab=files"},
      {"/", "http://localhost:3300/"},
      {"/a/../../b", "http://localhost:3300/b"},
      {"agents/7", "error: 콘솔 안 경로가 아니에요"},
      {"//evil.example/x", "error: 콘솔 안 경로가 아니에요"},
      {"/\\evil.example/x", "error: 콘솔 안 경로가 아니에요"},
      {"https://evil.example/", "error: 콘솔 안 경로가 아니에요"},
      {"", "error: 콘솔 안 경로가 아니에요"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(text_of(console::url_for_path(app.state(), path)), want) << path;
}

TEST_F(ConsoleLocationTest, ConsoleStatusNeverFails) {
  start();
  // Asks again on each use, so the later checks see the changed record and environment without a
  // restart.
  auto status = [&] {
    auto r = app.backend->call("setup", "console_status");
    EXPECT_EQ(r.state, framework::headless::CallResult::State::Resolved) << r.error;
    return r.value;
  };
  // The dumps are compared as text, so the keys are set in the order the command writes them.
  Json want = Json::object();
  want["installed"] = Json::parse(read_file(dev.console_dir() / "current.json"));
  want["devUrl"] = nullptr;
  want["available"] = true;
  EXPECT_EQ(status().dump(), want.dump());

  // An unreadable record is reported as no console, not as a rejected call.
  write_file(dev.console_dir() / "current.json", "garbage {");
  EXPECT_EQ(status().dump(), R"({"installed":null,"devUrl":null,"available":false})");

  // The development address is trimmed, and it alone makes the console available while the record
  // is still unreadable.
  ScopedEnv::set("VANTU_CONSOLE_URL", " http://localhost:3300 ");
  EXPECT_EQ(status().dump(), R"({"installed":null,"devUrl":"http://localhost:3300","available":true})");
}

// Native texts and the language pages are told follow one rule: Korean unless the locale names another language.
TEST_F(ConsoleLocationTest, KoreanUnlessTheLocaleSaysOtherwise) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool korean;
    const char* web;
  };
  // The first non-empty one of LC_ALL, LC_MESSAGES and LANG decides. "C", "C.UTF-8" and "POSIX"
  // name no language and give Korean. The web form drops what follows "." or "@" and turns "_"
  // into "-", so "de_DE@euro" becomes "de-DE", while "ko" stays without a region.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, "ko-KR"},
      {nullptr, nullptr, "ko_KR.UTF-8", true, "ko-KR"},
      {nullptr, nullptr, "en_US.UTF-8", false, "en-US"},
      {nullptr, nullptr, "C", true, "ko-KR"},
      {nullptr, nullptr, "C.UTF-8", true, "ko-KR"},
      {nullptr, nullptr, "POSIX", true, "ko-KR"},
      {"", "", "ko", true, "ko"},
      {"en_GB", nullptr, "ko_KR", false, "en-GB"},
      {nullptr, "de_DE@euro", "ko_KR", false, "de-DE"},
      {"ko_KR.UTF-8", "en_US", "en_US", true, "ko-KR"},
  };
  for (const auto& c : cases) {
    // All three are set in each row, nulls included, so no value from the row before is left to
    // decide this one.
    ScopedEnv::set("LC_ALL", c.lc_all);
    ScopedEnv::set("LC_MESSAGES", c.lc_messages);
    ScopedEnv::set("LANG", c.lang);
    const std::string where = std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_messages ? c.lc_messages : "-") +
                              " " + (c.lang ? c.lang : "-");
    EXPECT_EQ(console::prefers_korean(), c.korean) << where;
    EXPECT_EQ(console::web_language(), c.web) << where;
  }
}

}  // namespace
}  // namespace vantu::testing
