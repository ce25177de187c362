// The find bar in WebKitGTK on a private Xvfb display: a page evaluates exactly the texts find::run hands a console
// window and reports what the bar did. The bar's keys are dispatched as events on its input.
#include <gtest/gtest.h>

#include <fstream>

#include "src/desktop/find.hpp"
#include "tests/e2e/gtk/harness.hpp"

namespace vantu::framework::e2e {
namespace {

// The page: `run("open()")` evaluates what the menu item evaluates; helpers reach into the bar's shadow root.
std::string page(std::string_view body, std::string_view prelude, std::string_view test) {
  // Each text becomes a JSON string, so quotes and line breaks in it survive as a JavaScript
  // literal, and run() looks it up by the op's name. An op left out of this list gives undefined,
  // which eval returns without running anything, so a test using a new op must add it here.
  Json ops = Json::object();
  for (const char* op : {"open()", "next(1)", "next(-1)"}) ops[op] = find::eval_text(op);
  std::string out = R"(<!doctype html><meta charset="utf-8"><body>)";
  // The body goes in front of the script, so its elements exist when the test runs. The prelude
  // goes in front of the first op, so what it changes in navigator or CSS is already in place when
  // the bar opens.
  out += body;
  out += "<script>";
  out += prelude;
  out += "\nconst OPS = " + ops.dump() + ";\n";
  // hosts() looks only at direct DIV children of the root element, so a marked div inside the body
  // is not counted as a bar. key() returns whether the bar prevented the default, and its props
  // shadow getters on the event object, as for keyCode 229. type() sets the value without an input
  // event, so the search comes from Enter alone.
  out += R"JS(
const run = (op) => (0, eval)(OPS[op]);
const hosts = () => Array.from(document.documentElement.children).filter((e) => e.hasAttribute('data-vantu-find') && e.tagName === 'DIV');
const bar = () => hosts()[0];
const input = () => bar().shadowRoot.querySelector('input');
const status = () => bar().shadowRoot.querySelector('.status').textContent;
const key = (k, extra = {}, props = {}) => {
  const e = new KeyboardEvent('keydown', Object.assign({ key: k, bubbles: true, composed: true, cancelable: true }, extra));
  for (const [name, value] of Object.entries(props)) Object.defineProperty(e, name, { get: () => value });
  input().dispatchEvent(e);
  return e.defaultPrevented;
};
const type = (text) => { input().value = text; key('Enter'); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const painted = (name) => (CSS.highlights && CSS.highlights.has(name) ? CSS.highlights.get(name).size : 0);
(async () => {
  const r = {};
  try {
)JS";
  // The test text runs inside an async function, so it may await, and it leaves its findings as
  // fields of r.
  out += test;
  // A throw is recorded in r.exception and the report is still sent, with the fields set up to
  // that point.
  out += R"JS(
  } catch (e) {
    r.exception = String(e) + ' ' + (e.stack || '');
  }
  await window.__VANTU__.core.invoke('report', r);
})();
</script>)JS";
  return out;
}

// The page key is the URL without its scheme and must match the address the window opens. The exit
// code is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
Json run_page(const std::string& html) {
  Harness h;
  h.vantu_pages["localhost/find.html"] = html;
  h.on_setup = [](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/find.html")).size(900, 700).build());
  };
  EXPECT_EQ(h.run(), 0);
  return h.report;
}

// Tests that pass this prelude expect the bar's Korean texts; those without it expect the English
// ones.
constexpr std::string_view kKorean = "Object.defineProperty(navigator, 'language', { get: () => 'ko-KR' });";

TEST(FindE2E, CollectMatchesVisibleTextAndCountsUpToTheLimit) {
  const Json r = run_page(page(
      R"(<p id="a">ABC abc Abc</p>
<script>var hidden = "abc";</script><style>.x::after { content: "abc"; }</style><noscript>abc</noscript>
<div style="display:none">abc</div><div data-vantu-find>abc</div>
<p>a<b>bc</b></p>
<p id="aa">aaaa</p>
<p id="dot">&#304;stanbul &#304;&#304; abc</p>
<div id="many"></div>)",
      kKorean,
      R"JS(
  run('open()');
  r.hosts = hosts().length;
  r.placeholder = input().placeholder;
  const f = window.__vantuFind;
  const texts = (q) => f.collect(q).map((x) => x.startContainer.data.slice(x.startOffset, x.endOffset));
  r.abc = f.collect('abc').map((x) => x.startContainer.parentElement.id || x.startContainer.parentElement.tagName);
  r.upper = f.collect('ABC').length;
  r.aa = texts('aa');
  r.dotted = texts('\u0130');
  r.empty = f.collect('').length;
  const many = document.getElementById('many');
  for (let i = 0; i < 1500; i++) { const s = document.createElement('span'); s.textContent = 'zz '; s.id = 'z' + i; many.appendChild(s); }
  type('zz');
  r.status = status();
  r.painted = painted('vantu-find');
  r.current = painted('vantu-find-current');
  const all = Array.from(CSS.highlights.get('vantu-find'));
  r.lastPainted = all[all.length - 1].startContainer.parentElement.id;
  type('qqq');
  r.noneStatus = status();
  r.noneEmpty = bar().getAttribute('data-empty');
)JS"));
  SCOPED_TRACE(r.dump(2));
  EXPECT_FALSE(r.contains("exception"));
  EXPECT_EQ(r["hosts"], 1);
  EXPECT_EQ(r["placeholder"], "페이지에서 찾기");
  // A match is named by its parent's id, or by the tag when there is no id, so a stray one shows
  // where it came from.
  EXPECT_EQ(r["abc"], (Json{"a", "a", "a", "dot"})) << "hidden, scripted, marked and split text is passed over";
  EXPECT_EQ(r["upper"], 4);
  EXPECT_EQ(r["aa"], (Json{"aa", "aa"}));
  // A letter whose lower case is longer neither throws nor shifts the matches after it.
  EXPECT_EQ(r["dotted"], (Json{"İ", "İ", "İ"}));
  EXPECT_EQ(r["empty"], 0);
  // Collecting stops at 1000 of the 1500 matches and the plus sign says so. Ids start at z0, so
  // the last painted span is z999.
  EXPECT_EQ(r["status"], "1/1000+");
  EXPECT_EQ(r["painted"], 1000);
  EXPECT_EQ(r["current"], 1);
  EXPECT_EQ(r["lastPainted"], "z999");
  EXPECT_EQ(r["noneStatus"], "없음");
  EXPECT_EQ(r["noneEmpty"], "true");
}

TEST(FindE2E, TheBarsKeysReopeningAndTheAnchorAfterThePageChanges) {
  // Two paragraphs with two matches each give four. Stepping goes 1/4, 2/4, back to 1/4 with
  // Shift+Enter, then two Enters reach 3/4, the first match in b. Replacing a's text leaves three
  // matches with that anchor second, so next gives 3/3. Replacing b's text then makes one plus
  // three, and going back without the anchor lands on 4/4.
  const Json r = run_page(page(R"(<p id="a">abc abc</p><p id="b">abc abc</p>)", "",
                               R"JS(
  let pageKeys = 0;
  document.addEventListener('keydown', () => pageKeys++);
  run('next(1)');
  r.openedByNext = hosts().length === 1 && status() === '' && painted('vantu-find') === 0;
  r.english = input().placeholder;
  input().value = 'abc';
  input().dispatchEvent(new Event('input'));
  await sleep(400);
  r.typed = status();
  run('next(1)');
  r.next = status();
  run('open()');
  (0, eval)(OPS['open()']);
  r.again = { hosts: hosts().length, value: input().value, status: status() };
  r.composing = [key('Enter', { isComposing: true }), key('Enter', {}, { keyCode: 229 })];
  input().dispatchEvent(new CompositionEvent('compositionstart'));
  key('Enter');
  input().dispatchEvent(new CompositionEvent('compositionend'));
  r.afterComposing = status();
  key('Enter', { shiftKey: true });
  r.shiftEnter = status();
  r.pageKeys = pageKeys;

  // The current match is b's first; a's text is replaced: the list is rebuilt and goes on after the anchor.
  key('Enter'); key('Enter');
  r.atB = status();
  document.getElementById('a').firstChild.replaceWith(document.createTextNode('abc'));
  run('next(1)');
  r.rebuilt = status();
  // Now the anchor itself goes: the search starts again from the end going backwards.
  document.getElementById('b').textContent = 'abc abc abc';
  run('next(-1)');
  r.lostAnchor = status();

  r.escape = key('Escape');
  r.closed = { hosts: hosts().length, all: painted('vantu-find'), current: painted('vantu-find-current') };
  run('open()');
  r.reopened = { value: input().value, start: input().selectionStart, end: input().selectionEnd,
                 painted: painted('vantu-find'), status: status() };
)JS"));
  SCOPED_TRACE(r.dump(2));
  EXPECT_FALSE(r.contains("exception"));
  EXPECT_EQ(r["openedByNext"], true);
  EXPECT_EQ(r["english"], "Find in page");
  EXPECT_EQ(r["typed"], "1/4") << "typing searches after the pause";
  EXPECT_EQ(r["next"], "2/4");
  EXPECT_EQ(r["again"], (Json{{"hosts", 1}, {"value", "abc"}, {"status", "2/4"}}));
  // Enter during composition belongs to the input method, so the bar leaves its default alone and
  // the position stays at 2/4.
  EXPECT_EQ(r["composing"], (Json{false, false}));
  EXPECT_EQ(r["afterComposing"], "2/4");
  EXPECT_EQ(r["shiftEnter"], "1/4");
  // The events bubble and are composed, so they would reach the document's listener if the bar let
  // them through, the composing ones included.
  EXPECT_EQ(r["pageKeys"], 0);
  EXPECT_EQ(r["atB"], "3/4");
  EXPECT_EQ(r["rebuilt"], "3/3");
  EXPECT_EQ(r["lostAnchor"], "4/4");
  EXPECT_EQ(r["escape"], true);
  EXPECT_EQ(r["closed"], (Json{{"hosts", 0}, {"all", 0}, {"current", 0}}));
  // Closing keeps the query but drops the search: reopening selects the old text, with nothing
  // painted and no status until a new search.
  EXPECT_EQ(r["reopened"], (Json{{"value", "abc"}, {"start", 0}, {"end", 3}, {"painted", 0}, {"status", ""}}));
}

TEST(FindE2E, WithoutHighlightsTheSelectionMarksTheMatch) {
  // The prelude removes the highlight registry before the bar opens. Typing then starts no search
  // even after the pause, and Enter shows the total alone, "3", without a position.
  const Json r = run_page(page(R"(<p>abc abc abc</p>)", "delete CSS.highlights;",
                               R"JS(
  r.mode = typeof CSS.highlights;
  run('open()');
  input().value = 'abc';
  input().dispatchEvent(new Event('input'));
  await sleep(300);
  r.typing = status();
  key('Enter');
  r.found = { status: status(), empty: bar().getAttribute('data-empty'), selection: String(window.getSelection()) };
  type('zzz');
  r.missing = { status: status(), empty: bar().getAttribute('data-empty') };
)JS"));
  SCOPED_TRACE(r.dump(2));
  EXPECT_FALSE(r.contains("exception"));
  EXPECT_EQ(r["mode"], "undefined");
  EXPECT_EQ(r["typing"], "") << "no search while typing";
  EXPECT_EQ(r["found"]["status"], "3");
  EXPECT_EQ(r["found"]["empty"], "false");
  EXPECT_EQ(r["missing"], (Json{{"status", "No matches"}, {"empty", "true"}}));
}

// The host's own evaluation, as find::run does it, over a Korean page; the picture is for people to look at.
TEST(FindE2E, TheBarOverAKoreanPage) {
  using namespace std::chrono_literals;
  Harness h;
  h.vantu_pages["localhost/ko.html"] = std::string(R"(<!doctype html><meta charset="utf-8">
<style>body { font: 18px sans-serif; background: #fff; color: #123; margin: 24px; }</style>
<script>Object.defineProperty(navigator, 'language', { get: () => 'ko-KR' });</script>
<h1>작업 기록</h1><p>에이전트가 보고서를 고쳤어요. 보고서 초안은 폴더에 있어요.</p><p>다음 보고서는 금요일에 보내요.</p>)");
  const fs::path out = fs::path(VANTU_E2E_SCREENSHOT_DIR) / "find-bar.png";
  fs::create_directories(out.parent_path());
  // A picture left by an earlier run would otherwise satisfy the size check at the end.
  fs::remove(out);
  // Starting as an error makes a run that ends without a snapshot result fail below, even with
  // exit code 0.
  Status shot = Error("no snapshot taken");
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/ko.html"))
                     .size(720, 300)
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       // The handler is called for other load stages too; the bar must be opened
                       // once, on the finished document.
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       ASSERT_TRUE(w.eval(find::eval_text("open()")));
                       // Typing, then Enter twice: the second of three matches is the current one.
                       ASSERT_TRUE(w.eval(R"JS(
const host = Array.from(document.documentElement.children).find((e) => e.tagName === 'DIV' && e.hasAttribute('data-vantu-find'));
const input = host.shadowRoot.querySelector('input');
input.value = '보고서';
for (let i = 0; i < 2; i++)
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
)JS"));
                       // The pointer is captured by value because this local is gone when the
                       // timer fires. The outer locals can be captured by reference, since they
                       // live until run() returns.
                       App* app = &w.app();
                       app->after(400ms, [&, app] {
                         app->run_on_main([&, app] {
                           // The returned status covers starting the snapshot and the callback its
                           // outcome. A failed outcome still exits with 0 and is caught through
                           // shot; a failed start exits with 1, so the loop does not wait for a
                           // picture.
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
  // Only the size is checked; what the picture shows is not compared with anything.
  EXPECT_GT(fs::file_size(out), 2000u);
}

}  // namespace
}  // namespace vantu::framework::e2e
