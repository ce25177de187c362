/*
 * Grabs key chords on the X root window and reports their presses and releases through the
 * dispatcher. One thread does all the work on the display connection between setup and teardown;
 * other threads queue a task, wake it through an eventfd and wait for the result. The grabs map is
 * shared under a mutex, while the held keys belong to that thread alone. A press is matched
 * against the grabs and remembered, so that the later release is reported for the same chord.
 */
#include "framework/plugins/global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro would shadow our result type
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.hpp"

namespace vantu::framework::plugins {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::shortcuts";
// The state bits that take part in matching. Caps Lock and Num Lock fall outside, so Control with
// Caps Lock on (4 | 2 = 6) is masked back to 4.
constexpr unsigned kChordMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Relies on the usual layout, with Alt on Mod1 and Super on Mod4.
unsigned x_modifiers(std::uint8_t m) {
  unsigned out = 0;
  if (m & kModShift) out |= ShiftMask;
  if (m & kModControl) out |= ControlMask;
  if (m & kModAlt) out |= Mod1Mask;
  if (m & kModSuper) out |= Mod4Mask;
  return out;
}

// X errors are reported through one process-wide handler. While we grab, ours records errors of our own
// connection and passes every other connection's errors on to the handler that was there before.
// One grab at a time across every connection of the process, so the handler swap always restores what was there.
std::mutex g_grab_mu;
std::atomic<Display*> g_grabbing{nullptr};
std::atomic<int> g_grab_error{0};
XErrorHandler g_previous = nullptr;

int on_x_error(Display* d, XErrorEvent* e) {
  if (d == g_grabbing.load()) {
    // One request batch can fail several times; the first code is kept as the cause.
    if (g_grab_error.load() == 0) g_grab_error = e->error_code;
    return 0;
  }
  // The comparison with itself prevents endless recursion if this handler was already installed
  // when the previous one was saved.
  return (g_previous && g_previous != on_x_error) ? g_previous(d, e) : 0;
}
}  // namespace

Status GlobalShortcuts::register_shortcut(std::string_view text) {
  auto chord = parse_accelerator(text);
  if (!chord) return chord.error();
  return register_shortcut(*chord);
}

Status GlobalShortcuts::unregister_shortcut(std::string_view text) {
  auto chord = parse_accelerator(text);
  if (!chord) return chord.error();
  return unregister_shortcut(*chord);
}

struct X11GlobalShortcuts::Impl {
  struct Grab {
    Accelerator chord;
    KeyCode keycode;
    unsigned mods;
  };

  Display* dpy = nullptr;
  Window root = 0;
  unsigned numlock = 0;
  int wake = -1;
  MainDispatcher dispatch;
  Handler handler;
  UserTimeSink user_time;
  std::thread thread;
  std::atomic<bool> stop{false};

  std::mutex mu;  // guards tasks and grabs (grabs are written only on the X thread)
  std::deque<std::function<void()>> tasks;
  std::map<std::string, Grab> grabs;    // by canonical chord text
  std::map<KeyCode, Accelerator> held;  // X thread only: chords whose key is down

  // Runs fn on the X thread and waits for its answer.
  Status call(std::function<Status()> fn) {
    // Queueing from the X thread itself would deadlock, as it would wait for a task only it can
    // run.
    if (std::this_thread::get_id() == thread.get_id()) return fn();
    auto p = std::make_shared<std::promise<Status>>();
    auto f = p->get_future();
    {
      std::lock_guard lock(mu);
      tasks.emplace_back([p, fn = std::move(fn)] { p->set_value(fn()); });
    }
    std::uint64_t one = 1;
    // The task is queued before the wake-up. The eventfd stays readable until it is read, so a
    // write that lands before the thread reaches poll is not lost.
    [[maybe_unused]] auto w = ::write(wake, &one, sizeof one);
    return f.get();
  }

  // X compares a grab's modifiers exactly, so a chord grabbed once would stop working under Caps
  // Lock or Num Lock. With Control (4) and Num Lock on Mod2 (16), the four grabs are 4, 6, 20 and
  // 22.
  std::vector<unsigned> variants(unsigned mods) const {
    return {mods, mods | LockMask, mods | numlock, mods | LockMask | numlock};
  }

  // Runs X requests with our error handler in place and answers the first X error they caused (0: none).
  template <class Fn>
  int trapped(Fn fn) {
    std::lock_guard grab_lock(g_grab_mu);
    // Flushes out errors of earlier requests while the old handler is still in place. The second
    // XSync waits until the server has processed fn's requests, so their errors arrive before the
    // handler is restored.
    XSync(dpy, False);
    g_grab_error = 0;
    g_grabbing = dpy;
    g_previous = XSetErrorHandler(on_x_error);
    fn();
    XSync(dpy, False);
    XSetErrorHandler(g_previous);
    g_grabbing = nullptr;
    return g_grab_error.load();
  }

  Status grab(const Accelerator& chord) {
    const std::string key = chord.text();
    {
      std::lock_guard lock(mu);
      // Repeating a registration succeeds without touching the server. The canonical text is the
      // key, so different spellings of one chord share a grab.
      if (grabs.contains(key)) return {};
    }
    const std::uint32_t sym = keysym_for(chord.code);
    KeyCode code = sym ? XKeysymToKeycode(dpy, sym) : 0;
    if (code == 0) return Error("이 키보드에 " + chord.code + " 키가 없어요");
    const unsigned mods = x_modifiers(chord.modifiers);
    int err = trapped([&] {
      for (unsigned m : variants(mods)) XGrabKey(dpy, code, m, root, False, GrabModeAsync, GrabModeAsync);
    });
    if (err != 0) {
      // Some of the four variants may have been granted before one was refused, so all are
      // released to leave nothing half grabbed.
      trapped([&] {
        for (unsigned m : variants(mods)) XUngrabKey(dpy, code, m, root);
      });
      if (err == BadAccess) return Error("다른 프로그램이 이미 쓰고 있어요");
      return Error("X 서버가 키를 잡게 해 주지 않았어요 (오류 " + std::to_string(err) + ")");
    }
    // The lock was not held during the X requests, but no other thread inserts grabs, so the
    // earlier check still holds.
    std::lock_guard lock(mu);
    grabs.emplace(key, Grab{chord, code, mods});
    return {};
  }

  Status ungrab(const Accelerator& chord) {
    Grab g;
    {
      std::lock_guard lock(mu);
      auto it = grabs.find(chord.text());
      if (it == grabs.end()) return {};
      g = it->second;
      grabs.erase(it);
    }
    // Uses the stored keycode and modifiers, so the release matches the original grab even if the
    // keyboard mapping has changed since.
    trapped([&] {
      for (unsigned m : variants(g.mods)) XUngrabKey(dpy, g.keycode, m, root);
    });
    return {};
  }

  void deliver(const Accelerator& chord, KeyState state, Time time) {
    // Everything is captured by value, because the dispatcher may run this later. The press time
    // reaches the sink before the handler runs, so the handler can already rely on it; releases do
    // not report a time.
    dispatch([h = handler, sink = user_time, chord, state, time] {
      if (sink && state == KeyState::Pressed) sink(static_cast<std::uint32_t>(time));
      h(chord, state);
    });
  }

  void on_key(const XKeyEvent& ev, bool press) {
    if (press) {
      if (held.contains(static_cast<KeyCode>(ev.keycode))) return;  // auto-repeat of a held chord
      const unsigned mods = ev.state & kChordMods;
      std::optional<Accelerator> hit;
      {
        std::lock_guard lock(mu);
        for (const auto& [text, g] : grabs)
          if (g.keycode == ev.keycode && g.mods == mods) hit = g.chord;
      }
      if (!hit) return;
      // Remembered by keycode alone: after Control+KeyV, letting go of Control first still yields
      // a release for that chord when V comes up.
      held.emplace(static_cast<KeyCode>(ev.keycode), *hit);
      deliver(*hit, KeyState::Pressed, ev.time);
    } else {
      // The release belongs to whatever chord the press started, whatever modifiers are still down.
      auto it = held.find(static_cast<KeyCode>(ev.keycode));
      if (it == held.end()) return;
      Accelerator chord = it->second;
      held.erase(it);
      deliver(chord, KeyState::Released, ev.time);
    }
  }

  void run() {
    while (!stop.load()) {
      // Xlib may already have read events into its own queue, where poll on the socket cannot see
      // them, so this queue is drained before sleeping.
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == KeyPress) on_key(ev.xkey, true);
        if (ev.type == KeyRelease) {
          // Without detectable auto-repeat the server sends a release/press pair at the same instant.
          if (XPending(dpy) > 0) {
            XEvent next;
            XPeekEvent(dpy, &next);
            if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time) {
              // Dropping both halves keeps the chord held, so a repeat produces neither a release
              // nor a second press.
              XNextEvent(dpy, &next);
              continue;
            }
          }
          on_key(ev.xkey, false);
        }
      }
      std::deque<std::function<void()>> todo;
      {
        std::lock_guard lock(mu);
        // Tasks are taken out first and run unlocked, since grab and ungrab lock mu themselves.
        todo.swap(tasks);
      }
      for (auto& t : todo) t();
      // Tasks talk to the server and may have pulled key events into Xlib's queue, so the loop
      // looks there again before it polls.
      if (!todo.empty()) continue;
      pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        std::uint64_t n;
        // One read resets the counter however many callers wrote, which is enough because each
        // pass takes the whole task queue.
        [[maybe_unused]] auto r = ::read(wake, &n, sizeof n);
      }
    }
  }
};

Result<std::unique_ptr<X11GlobalShortcuts>> X11GlobalShortcuts::open(MainDispatcher dispatch, Handler handler,
                                                                     const char* display, UserTimeSink user_time) {
  auto impl = std::make_unique<Impl>();
  impl->dpy = XOpenDisplay(display);
  if (impl->dpy == nullptr) return Error("X 디스플레이에 연결하지 못했어요");
  impl->root = DefaultRootWindow(impl->dpy);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl->dpy, True, &supported);
  impl->numlock = XkbKeysymToModifiers(impl->dpy, XK_Num_Lock);
  // When no modifier is mapped to Num Lock, Mod2, its customary place, is assumed.
  if (impl->numlock == 0) impl->numlock = Mod2Mask;
  XSelectInput(impl->dpy, impl->root, KeyPressMask | KeyReleaseMask);
  impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake < 0) {
    XCloseDisplay(impl->dpy);
    return Error("global shortcuts: eventfd failed");
  }
  impl->dispatch = std::move(dispatch);
  impl->handler = std::move(handler);
  impl->user_time = std::move(user_time);
  log::debug(kTarget, "global shortcuts ready", {{"detectable_repeat", supported == True}});
  Impl* raw = impl.get();
  // Started last, because run() reads these fields without a lock. The raw pointer stays valid
  // when the unique_ptr is moved, as the Impl itself does not move.
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(impl)));
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  // Must come first, since ungrabbing needs the thread still running. Then stop is set before the
  // wake-up so the woken loop sees it, and the display and eventfd are closed only after the join.
  unregister_all();
  impl_->stop = true;
  std::uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(impl_->wake, &one, sizeof one);
  impl_->thread.join();
  XCloseDisplay(impl_->dpy);
  ::close(impl_->wake);
}

Status X11GlobalShortcuts::register_shortcut(const Accelerator& chord) {
  Impl* i = impl_.get();
  return i->call([i, chord] { return i->grab(chord); });
}

Status X11GlobalShortcuts::unregister_shortcut(const Accelerator& chord) {
  Impl* i = impl_.get();
  return i->call([i, chord] { return i->ungrab(chord); });
}

void X11GlobalShortcuts::unregister_all() {
  std::vector<Accelerator> all;
  {
    std::lock_guard lock(impl_->mu);
    // The chords are copied because each unregister waits for the X thread, which needs mu to
    // erase the grab; holding it here would deadlock.
    for (const auto& [text, g] : impl_->grabs) all.push_back(g.chord);
  }
  for (const auto& c : all) (void)unregister_shortcut(c);
}

bool X11GlobalShortcuts::is_registered(const Accelerator& chord) const {
  std::lock_guard lock(impl_->mu);
  return impl_->grabs.contains(chord.text());
}

}  // namespace vantu::framework::plugins
