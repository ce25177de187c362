// The page binding of the shell, built only with emscripten: command calls through the page API, the
// browser's timers and document, and the start function that mounts the stage into the body.

#include "ui/src/app/motion.hpp"
#include "ui/src/app/renderer.hpp"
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

// The page scripts below are JavaScript, not C++: clang-format would break them.
// clang-format off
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

// Marks the root "resting" while the window is hidden, minimised or not in front; the style sheet then holds the
// endless animations still. Whether the window is in front, and every input, also go to the decorative loops' pace.
EM_JS(void, vantu_rest_when_away, (), {
  let focused = document.hasFocus();
  const apply = () => {
    const away = document.hidden || !focused;
    document.documentElement.classList.toggle("resting", away);
    Module["vantuPresent"](!away);
  };
  addEventListener("focus", () => { focused = true; apply(); });
  addEventListener("blur", () => { focused = false; apply(); });
  document.addEventListener("visibilitychange", apply);
  const input = () => Module["vantuInput"]();
  for (const type of ["keydown", "pointerdown", "pointermove", "wheel"])
    addEventListener(type, input, { capture: true, passive: true });
  document.documentElement.classList.add("paced");
  apply();
});

// The decorative loops stand paused in the style sheet (".paced"); each step moves them on by hand, so the page
// draws four frames a second for them instead of one per display refresh. A step of 0 leaves a loop where it is.
// A loop moved by hand on the document's timeline keeps the engine asking for every display frame, so each one
// is taken over by a copy on no timeline (same keyframes and timing, from where it stood), which the steps move.
// A copy goes once its element left the page or its rule no longer names the loop (reduced motion).
EM_JS(void, vantu_advance_loops, (int bob_ms, int twinkle_ms), {
  const loops = Module["vantuLoops"] || (Module["vantuLoops"] = []);
  for (const a of document.getAnimations()) {
    if (!a.timeline || !a.effect || (a.animationName !== "twinkle" && a.animationName !== "bob")) continue;
    const effect = new KeyframeEffect(a.effect.target, a.effect.getKeyframes(), a.effect.getTiming());
    const copy = new Animation(effect, null);
    copy.currentTime = a.currentTime || 0;
    loops.push({ copy, name: a.animationName });
    a.pause();
    a.effect = null;
  }
  for (let i = loops.length - 1; i >= 0; i--) {
    const { copy, name } = loops[i];
    const target = copy.effect.target;
    const named = target && target.isConnected &&
      getComputedStyle(target).animationName.split(",").some((n) => n.trim() === name);
    if (!named) {
      copy.cancel();
      loops.splice(i, 1);
      continue;
    }
    const ms = name === "twinkle" ? twinkle_ms : bob_ms;
    if (ms) copy.currentTime = (copy.currentTime || 0) + ms;
  }
});

EM_JS(void, vantu_report_fatal, (const char* what), { console.error("vantu shell: fatal error:", UTF8ToString(what)); });
// clang-format on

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

// The browser's document behind the renderer: handles index a table of live DOM nodes.
class BrowserDom final : public Dom {
 public:
  Handle adopt(val node) {
    const Handle h = next_++;
    nodes_.emplace(h, std::move(node));
    return h;
  }
  Handle create_element(const std::string& tag) override { return adopt(document().call<val>("createElement", tag)); }
  Handle create_text(const std::string& text) override { return adopt(document().call<val>("createTextNode", text)); }
  void set_attribute(Handle node, const std::string& name, const std::string& value) override {
    at(node).call<void>("setAttribute", name, value);
  }
  void remove_attribute(Handle node, const std::string& name) override { at(node).call<void>("removeAttribute", name); }
  void set_text(Handle node, const std::string& text) override { at(node).set("nodeValue", text); }
  void append(Handle parent, Handle child) override { at(parent).call<void>("appendChild", at(child)); }
  void remove(Handle parent, Handle child) override { at(parent).call<void>("removeChild", at(child)); }
  void replace(Handle parent, Handle fresh, Handle old) override {
    at(parent).call<void>("replaceChild", at(fresh), at(old));
  }
  void set_click(Handle node, int id) override { at(node).set("__vantuClick", id); }
  void release(Handle node) override { nodes_.erase(node); }

 private:
  static val document() { return val::global("document"); }
  val& at(Handle h) { return nodes_.at(h); }

  Handle next_ = 1;
  std::map<Handle, val> nodes_;
};

BrowserTimers& BrowserTimers::instance() {
  static BrowserTimers timers;
  return timers;
}

PageInvoker& invoker() {
  static PageInvoker inv;
  return inv;
}

BrowserDom& dom() {
  static BrowserDom d;
  return d;
}

Renderer& renderer() {
  static Renderer r(dom());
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

Motion& motion() {
  // The stars, spread over the whole window, are most of what a step paints: they twinkle on every other step.
  static Motion m(BrowserTimers::instance(), [](int ms) {
    static bool twinkle = false;
    twinkle = !twinkle;
    vantu_advance_loops(ms, twinkle ? 2 * ms : 0);
  });
  return m;
}

void on_present(bool present) { motion().set_present(present); }
void on_input() { motion().input(); }

}  // namespace
}  // namespace vantu::shell::web

EMSCRIPTEN_BINDINGS(vantu_shell) {
  emscripten::function("vantuInvokeDone", &vantu::shell::web::on_invoke_done);
  emscripten::function("vantuClick", &vantu::shell::web::on_click);
  emscripten::function("vantuPresent", &vantu::shell::web::on_present);
  emscripten::function("vantuInput", &vantu::shell::web::on_input);
}

int main() {
  using namespace vantu::shell;
  std::set_terminate([] {
    vantu_report_fatal("terminate");
    std::abort();
  });
  vantu_listen_clicks();
  vantu_rest_when_away();
  static Setup setup(web::invoker(), web::BrowserTimers::instance());
  // The scene lives in the page address: a reload (after the web process ended) comes back to it. Replacing, not
  // pushing, keeps the history at one entry.
  const std::string hash = val::global("location")["hash"].as<std::string>();
  if (hash.size() > 1) {
    if (auto scene = scene_of_key(std::string_view(hash).substr(1))) setup.resume(*scene);
  }
  setup.set_scene_recorder([](Scene scene) {
    val::global("history").call<void>("replaceState", val::null(), std::string(), "#" + std::string(scene_key(scene)));
  });
  setup.set_observer([] { web::schedule_render(setup); });
  setup.start();
  web::renderer().mount(web::dom().adopt(val::global("document")["body"]), setup.render());
  return 0;
}
