// The page binding of the shell, built only with emscripten: command calls through the page API, the
// browser's timers, and a renderer that patches the document body to match the latest view tree.

#include "ui/src/app/setup.hpp"

#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/eventloop.h>
#include <emscripten/val.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

using emscripten::val;

namespace vantu::shell::web {
namespace {

// The framework's global API object in every page; the shell uses its command invocation only.
constexpr const char* kPageApi = "__VANTU__";

}  // namespace
}  // namespace vantu::shell::web

// Invokes a command with an empty object and reports how its promise settled: 0 resolved (JSON, empty for
// undefined), 1 rejected with a string, 2 rejected with anything else (rendered for the error text).
EM_JS(void, vantu_invoke, (int id, const char* api_name, const char* command), {
  const name = UTF8ToString(command);
  const deliver = (kind, text) => Module["vantuInvokeDone"](id, kind, text);
  const render = (e) => {
    if (e instanceof Error) return String(e);
    let json;
    try { json = JSON.stringify(e); } catch (_) {}
    return typeof e + (json === undefined ? "" : " " + json);
  };
  let promise;
  try {
    const api = globalThis[UTF8ToString(api_name)];
    promise = Promise.resolve(api.core.invoke(name, {}));
  } catch (e) {
    promise = Promise.reject(e);
  }
  promise.then(
    (v) => {
      let json;
      try { json = v === undefined ? "" : JSON.stringify(v); } catch (e) { deliver(2, render(e)); return; }
      deliver(0, json === undefined ? "" : json);
    },
    (e) => deliver(typeof e === "string" ? 1 : 2, typeof e === "string" ? e : render(e)));
});

// One listener for the whole page: a click reaches the handler of the nearest element that has one.
EM_JS(void, vantu_listen_clicks, (), {
  document.addEventListener("click", (ev) => {
    for (let n = ev.target; n; n = n.parentNode) {
      if (n.__vantuClick) {
        if (!n.disabled) Module["vantuClick"](n.__vantuClick);
        return;
      }
    }
  });
});

EM_JS(void, vantu_report_fatal, (const char* what), { console.error("vantu shell: fatal error:", UTF8ToString(what)); });

namespace vantu::shell::web {
namespace {

class PageInvoker final : public ipc::Invoker {
 public:
  void invoke(std::string_view command, std::function<void(ipc::Outcome)> done) override {
    const int id = next_++;
    pending_.emplace(id, std::move(done));
    vantu_invoke(id, kPageApi, std::string(command).c_str());
  }
  void settle(int id, int kind, std::string text) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    auto done = std::move(it->second);
    pending_.erase(it);
    const auto k = kind == 0   ? ipc::Outcome::Kind::Resolved
                   : kind == 1 ? ipc::Outcome::Kind::RejectedString
                               : ipc::Outcome::Kind::RejectedOther;
    done({k, std::move(text)});
  }

 private:
  int next_ = 1;
  std::map<int, std::function<void(ipc::Outcome)>> pending_;
};

class BrowserTimers final : public Timers {
 public:
  Id set_timeout(int ms, std::function<void()> fn) override { return add(ms, false, std::move(fn)); }
  Id set_interval(int ms, std::function<void()> fn) override { return add(ms, true, std::move(fn)); }
  void clear(Id id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.repeat) {
      emscripten_clear_interval(it->second.handle);
    } else {
      emscripten_clear_timeout(it->second.handle);
    }
    timers_.erase(it);
  }

 private:
  struct Timer {
    bool repeat;
    long handle;
    std::function<void()> fn;
  };
  static void fire(void* user) {
    auto& self = instance();
    const Id id = static_cast<Id>(reinterpret_cast<std::uintptr_t>(user));
    auto it = self.timers_.find(id);
    if (it == self.timers_.end()) return;
    auto fn = it->second.fn;  // the callback may clear its own timer
    if (!it->second.repeat) self.timers_.erase(it);
    fn();
  }
  Id add(int ms, bool repeat, std::function<void()> fn) {
    const Id id = next_++;
    void* user = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    const long handle = repeat ? emscripten_set_interval(fire, ms, user) : emscripten_set_timeout(fire, ms, user);
    timers_.emplace(id, Timer{repeat, handle, std::move(fn)});
    return id;
  }

 public:
  static BrowserTimers& instance();

 private:
  Id next_ = 1;
  std::map<Id, Timer> timers_;
};

// The mounted page: each node of the last tree with its DOM node, so a new tree patches only what changed.
// Elements keep their identity (and their running animations) while tag and key stay the same.
class Renderer {
 public:
  void mount(val parent, Node tree) {
    parent_ = parent;
    root_ = create(std::move(tree));
    parent_.call<void>("appendChild", root_.dom);
  }
  void update(Node tree) { patch(root_, std::move(tree)); }
  void click(int id) {
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return;
    auto fn = it->second;  // the handler may replace the tree that holds it
    if (fn) fn();
  }

 private:
  struct Mounted {
    val dom = val::undefined();
    std::string tag;
    std::string key;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;
    int click_id = 0;
    std::vector<Mounted> children;
  };

  Mounted create(Node n) {
    Mounted m;
    val doc = val::global("document");
    m.tag = n.tag;
    m.key = n.key;
    if (n.is_text()) {
      m.text = n.text;
      m.dom = doc.call<val>("createTextNode", n.text);
      return m;
    }
    m.dom = doc.call<val>("createElement", n.tag);
    for (const auto& [k, v] : n.attrs) m.dom.call<void>("setAttribute", k, v);
    m.attrs = std::move(n.attrs);
    set_click(m, std::move(n.on_click));
    for (auto& c : n.children) {
      m.children.push_back(create(std::move(c)));
      m.dom.call<void>("appendChild", m.children.back().dom);
    }
    return m;
  }

  void set_click(Mounted& m, std::function<void()> fn) {
    if (!fn) {
      if (m.click_id != 0) {
        handlers_.erase(m.click_id);
        m.dom.set("__vantuClick", 0);
        m.click_id = 0;
      }
      return;
    }
    if (m.click_id == 0) {
      m.click_id = next_click_++;
      m.dom.set("__vantuClick", m.click_id);
    }
    handlers_[m.click_id] = std::move(fn);
  }

  void forget(Mounted& m) {
    if (m.click_id != 0) handlers_.erase(m.click_id);
    for (auto& c : m.children) forget(c);
  }

  void patch(Mounted& m, Node n) {
    if (m.tag != n.tag || m.key != n.key) {
      Mounted fresh = create(std::move(n));
      val parent = m.dom["parentNode"];
      parent.call<void>("replaceChild", fresh.dom, m.dom);
      forget(m);
      m = std::move(fresh);
      return;
    }
    if (n.is_text()) {
      if (m.text != n.text) {
        m.dom.set("nodeValue", n.text);
        m.text = std::move(n.text);
      }
      return;
    }
    if (m.attrs != n.attrs) {
      for (const auto& [k, v] : m.attrs) {
        if (!n.find_attr(k)) m.dom.call<void>("removeAttribute", k);
      }
      for (const auto& [k, v] : n.attrs) {
        const std::string* old = nullptr;
        for (const auto& [ok, ov] : m.attrs) {
          if (ok == k) old = &ov;
        }
        if (!old || *old != v) m.dom.call<void>("setAttribute", k, v);
      }
      m.attrs = std::move(n.attrs);
    }
    set_click(m, std::move(n.on_click));
    const std::size_t common = std::min(m.children.size(), n.children.size());
    for (std::size_t i = 0; i < common; ++i) patch(m.children[i], std::move(n.children[i]));
    for (std::size_t i = common; i < n.children.size(); ++i) {
      m.children.push_back(create(std::move(n.children[i])));
      m.dom.call<void>("appendChild", m.children.back().dom);
    }
    while (m.children.size() > n.children.size()) {
      forget(m.children.back());
      m.dom.call<void>("removeChild", m.children.back().dom);
      m.children.pop_back();
    }
  }

  val parent_ = val::undefined();
  Mounted root_;
  std::map<int, std::function<void()>> handlers_;
  int next_click_ = 1;
};

BrowserTimers& BrowserTimers::instance() {
  static BrowserTimers timers;
  return timers;
}

PageInvoker& invoker() {
  static PageInvoker inv;
  return inv;
}

Renderer& renderer() {
  static Renderer r;
  return r;
}

// Renders at most once per turn of the event loop, however many values changed.
void schedule_render(Setup& setup) {
  static bool scheduled = false;
  if (scheduled) return;
  scheduled = true;
  BrowserTimers::instance().set_timeout(0, [&setup] {
    scheduled = false;
    renderer().update(setup.render());
  });
}

void on_invoke_done(int id, int kind, std::string text) { invoker().settle(id, kind, std::move(text)); }
void on_click(int id) { renderer().click(id); }

}  // namespace
}  // namespace vantu::shell::web

EMSCRIPTEN_BINDINGS(vantu_shell) {
  emscripten::function("vantuInvokeDone", &vantu::shell::web::on_invoke_done);
  emscripten::function("vantuClick", &vantu::shell::web::on_click);
}

int main() {
  using namespace vantu::shell;
  std::set_terminate([] {
    vantu_report_fatal("terminate");
    std::abort();
  });
  vantu_listen_clicks();
  static Setup setup(web::invoker(), web::BrowserTimers::instance());
  setup.set_observer([] { web::schedule_render(setup); });
  setup.start();
  web::renderer().mount(val::global("document")["body"], setup.render());
  return 0;
}
