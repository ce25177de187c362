/*
 * Checks that the renderer turns successive node trees into few changes on a document, using an
 * in-memory document in place of a real one. Tests mount a tree, update it with another and then
 * look at the markup, the node handles and the number of nodes created or still held. Handles are
 * not reused, so an equal handle means a kept element and a different one a rebuilt element. The
 * last test feeds the renderer from the real setup shell and sends a click back through it.
 */
#include "ui/src/app/renderer.hpp"

#include "fake_page.hpp"

#include <map>

namespace vantu::shell {
namespace {

using testing::app_state_json;

// A document model: enough to see which nodes the renderer creates, keeps, changes and drops.
class FakeDom final : public Dom {
 public:
  // An empty tag marks a text node, and click 0 means no handler. attrs is a sorted map, so the
  // markup lists attributes by name whatever order they were set in.
  struct N {
    std::string tag, text;
    std::map<std::string, std::string> attrs;
    std::vector<Handle> children;
    int click = 0;
  };
  Handle create_element(const std::string& tag) override { return add({tag, "", {}, {}, 0}); }
  Handle create_text(const std::string& text) override { return add({"", text, {}, {}, 0}); }
  // at() throws for a handle that is unknown or already released, so a renderer that writes to a
  // dropped node fails the test.
  void set_attribute(Handle h, const std::string& k, const std::string& v) override { nodes.at(h).attrs[k] = v; }
  void remove_attribute(Handle h, const std::string& k) override { nodes.at(h).attrs.erase(k); }
  void set_text(Handle h, const std::string& t) override { nodes.at(h).text = t; }
  void append(Handle p, Handle c) override { nodes.at(p).children.push_back(c); }
  // Only unlinks the child; its record stays in nodes until release is called. A node that is
  // removed but not released therefore shows up in nodes.size().
  void remove(Handle p, Handle c) override { std::erase(nodes.at(p).children, c); }
  void replace(Handle p, Handle fresh, Handle old) override {
    for (auto& c : nodes.at(p).children) {
      if (c == old) c = fresh;
    }
  }
  void set_click(Handle h, int id) override { nodes.at(h).click = id; }
  void release(Handle h) override { nodes.erase(h); }

  // Handles count up from 1, which leaves 0 free for "not found" in find. created does not go down
  // on release, so its difference counts the nodes made between two points.
  Handle add(N n) {
    nodes.emplace(next, std::move(n));
    ++created;
    return next++;
  }
  // Writes text and attribute values without escaping and closes each element, so expected strings
  // must do the same.
  std::string html(Handle h) const {
    const N& n = nodes.at(h);
    if (n.tag.empty()) return n.text;
    std::string out = "<" + n.tag;
    for (const auto& [k, v] : n.attrs) out += " " + k + "=\"" + v + "\"";
    out += ">";
    for (auto c : n.children) out += html(c);
    return out + "</" + n.tag + ">";
  }
  // The first element of `tag` under h, depth first.
  Handle find(Handle h, const std::string& tag) const {
    if (nodes.at(h).tag == tag) return h;
    for (auto c : nodes.at(h).children) {
      if (Handle f = find(c, tag)) return f;
    }
    return 0;
  }

  std::map<Handle, N> nodes;
  Handle next = 1;
  int created = 0;
};

struct RendererTest : ::testing::Test {
  FakeDom dom;
  // Needs dom, so it has to be declared after it; the renderer that uses dom is destroyed before
  // it.
  Dom::Handle body = dom.create_element("body");
  Renderer renderer{dom};
  std::string html() { return dom.html(body); }
};

TEST_F(RendererTest, PatchesInPlaceWhileTagAndKeyStay) {
  renderer.mount(body, el("div", "a").attr("title", "t").add(el("p").add_text("one")).add(el("i")));
  // Taken after mounting, so the comparison below counts what the update alone created.
  const int created = dom.created;
  EXPECT_EQ(html(), R"(<body><div class="a" title="t"><p>one</p><i></i></div></body>)");

  renderer.update(el("div", "a b").add(el("p").add_text("two")).add(el("i")).add(el("b")));
  EXPECT_EQ(html(), R"(<body><div class="a b"><p>two</p><i></i><b></b></div></body>)");
  EXPECT_EQ(dom.created, created + 1);  // only the new <b>

  // The markup before this had six nodes: body, div, p, its text, i and b. Dropping i and b leaves
  // four.
  renderer.update(el("div", "a b").add(el("p").add_text("two")));
  EXPECT_EQ(html(), R"(<body><div class="a b"><p>two</p></div></body>)");
  EXPECT_EQ(dom.nodes.size(), 4u);  // body, div, p and its text: the dropped nodes were released
}

TEST_F(RendererTest, NewKeyOrTagBuildsANewElement) {
  renderer.mount(body, el("div").add(el("section").keyed("s1").add_text("first")));
  const auto first = dom.find(body, "section");
  renderer.update(el("div").add(el("section").keyed("s2").add_text("second")));
  const auto second = dom.find(body, "section");
  EXPECT_NE(first, second);
  EXPECT_FALSE(dom.nodes.count(first));
  // The key stays "s2" but the tag changes, which is enough to rebuild the element.
  renderer.update(el("div").add(el("article").keyed("s2")));
  EXPECT_EQ(html(), "<body><div><article></article></div></body>");
}

TEST_F(RendererTest, ClicksReachTheLatestHandlerOfMountedElementsOnly) {
  std::vector<std::string> clicked;
  renderer.mount(body, el("div").add(el("button").keyed("k1").click([&] { clicked.emplace_back("v1"); })));
  // This id is kept through the whole test. It must reach the second handler after an update, then
  // do nothing once the handler is gone, and must not reach the handler of the element with key
  // "k2".
  const int id = dom.nodes.at(dom.find(body, "button")).click;
  ASSERT_NE(id, 0);
  renderer.update(el("div").add(el("button").keyed("k1").click([&] { clicked.emplace_back("v2"); })));
  renderer.click(id);
  EXPECT_EQ(clicked, std::vector<std::string>{"v2"});

  renderer.update(el("div").add(el("button").keyed("k1")));  // no handler any more
  EXPECT_EQ(dom.nodes.at(dom.find(body, "button")).click, 0);
  renderer.click(id);
  renderer.update(el("div").add(el("button").keyed("k2").click([&] { clicked.emplace_back("v3"); })));
  renderer.click(id);  // the old element is gone
  EXPECT_EQ(clicked, std::vector<std::string>{"v2"});
}

// The stage as the page shows it: a state answer changes the splash button's label in place; a new scene
// replaces only the screen.
TEST_F(RendererTest, ShellStageKeepsItsElementsAcrossUpdates) {
  testing::FakeInvoker page;
  ManualTimers timers;
  shell::Setup setup(page, timers);
  setup.start();
  renderer.mount(body, setup.render());
  const auto button = dom.find(body, "button");
  // The first child of the outermost div, which stays on screen while scenes change; its class is
  // checked at the end.
  const auto sky = dom.nodes.at(dom.find(body, "div")).children.at(0);
  EXPECT_NE(dom.nodes.at(button).attrs.count("disabled"), 0u);

  page.resolve("app_state", app_state_json(false, false));
  renderer.update(setup.render());
  EXPECT_EQ(dom.find(body, "button"), button);
  EXPECT_EQ(dom.nodes.at(button).attrs.count("disabled"), 0u);
  EXPECT_EQ(dom.html(button), R"(<button class="btn primary block">시작하기</button>)");

  // The handler changes the scene in the shell, but the document follows only with the next
  // update.
  renderer.click(dom.nodes.at(button).click);
  renderer.update(setup.render());
  EXPECT_EQ(setup.scene(), Scene::Tour);
  // The old screen's button was released, while the sky beside it keeps its handle.
  EXPECT_FALSE(dom.nodes.count(button));
  EXPECT_EQ(dom.nodes.at(dom.find(body, "div")).children.at(0), sky);
  EXPECT_EQ(dom.nodes.at(sky).attrs.at("class"), "sky");
}

}  // namespace
}  // namespace vantu::shell
