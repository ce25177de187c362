/*
 * Carries window calls from a handle to the backend. A Window holds only its label and a weak
 * reference to the core, so an operation first locks the core, fails when it is gone, and then
 * passes a small function to window_call, which hands it the Backend. Getters take a whole
 * WindowState snapshot and pick one field. A first load that was put off waits in the core until
 * show(), set_focus(), load_now() or reload() starts it, or navigate() drops it.
 */
#include "framework/window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "framework/app.hpp"
#include "framework/core.hpp"

namespace vantu::framework {

WindowButtons standard_window_buttons(LogicalSize window) {
  constexpr double kRow = 28, kButton = 14, kTop = 7;
  WindowButtons b;
  // y grows upwards, so a window 800 by 600 gets its container at y 600 - 28 = 572. The buttons' y
  // of 7 centres them in the row: (28 - 14) / 2.
  b.container = {0, window.height - kRow, window.width, kRow};
  b.buttons = {LogicalRect{8, kTop, kButton, kButton}, LogicalRect{28, kTop, kButton, kButton},
               LogicalRect{48, kTop, kButton, kButton}};
  return b;
}

Backdrop choose_backdrop(bool composited, bool blur_behind) {
  if (!composited) return Backdrop::Opaque;
  return blur_behind ? Backdrop::Blurred : Backdrop::Dimmed;
}

std::string_view backdrop_name(Backdrop backdrop) {
  switch (backdrop) {
    case Backdrop::Blurred: return "blurred";
    case Backdrop::Dimmed: return "dimmed";
    case Backdrop::Opaque: return "opaque";
  }
  return "opaque";
}

std::string backdrop_script(Backdrop backdrop) {
  std::string out = "(() => { const v = '";
  out += backdrop_name(backdrop);
  // set() tells whether the root element was there. If not, an observer on the document's children
  // retries at each change and disconnects after the first success. The value is quoted without
  // escaping, so backdrop_name() must return plain words.
  out +=
      "'; const set = () => { const r = document.documentElement; if (r) r.setAttribute('data-backdrop', v); "
      "return !!r; }; if (!set()) { const o = new MutationObserver(() => { if (set()) o.disconnect(); }); "
      "o.observe(document, { childList: true }); } })();";
  return out;
}

std::string WebviewUrl::resolve() const {
  if (kind == Kind::Url) return value;
  std::string_view path = value;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kAppScheme) + "://localhost/" + std::string(path);
}

Window::Window(std::weak_ptr<detail::Core> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

std::shared_ptr<detail::Core> Window::core() const { return core_.lock(); }

App& Window::app() const {
  auto c = core();
  // A returned reference leaves no way to report an error, so a handle that outlived the core ends
  // the process here; the Status methods return gone() instead.
  if (!c) {
    std::fprintf(stderr, "window %s used after its application ended\n", label_.c_str());
    std::abort();
  }
  return c->app();
}

bool Window::exists() const {
  auto c = core();
  // Comparing addresses, not just labels, makes an old handle answer false when a newer window has
  // taken its label.
  return c && c->window(label_).get() == this;
}

namespace {

Status gone() { return Error("the application is gone"); }

}  // namespace

// Forms the whole body of a one-call method, since it declares c and returns. The lambda captures
// the method's arguments by reference, so it has to run before window_call returns.
#define VANTU_WINDOW_CALL(expr) \
  auto c = core();              \
  if (!c) return gone();        \
  return c->window_call(        \
      label_, [&](Backend& b) -> Status { return b.expr; }, this);

// These leave a deferred first load waiting; the methods that start or drop one are written out
// below.
Status Window::hide(){VANTU_WINDOW_CALL(hide(label_))} Status Window::minimize(){
    VANTU_WINDOW_CALL(set_minimized(label_, true))} Status Window::unminimize(){
    VANTU_WINDOW_CALL(set_minimized(label_, false))} Status Window::maximize(){
    VANTU_WINDOW_CALL(set_maximized(label_, true))} Status Window::unmaximize(){
    VANTU_WINDOW_CALL(set_maximized(label_, false))} Status Window::set_fullscreen(bool on){
    VANTU_WINDOW_CALL(set_fullscreen(label_, on))} Status Window::destroy(){
    VANTU_WINDOW_CALL(destroy_window(label_))} Status Window::start_dragging(){
    VANTU_WINDOW_CALL(start_dragging(label_))} Status Window::eval(const std::string& script){
    VANTU_WINDOW_CALL(eval_script(label_, script))} Status Window::set_title(const std::string& title){
    VANTU_WINDOW_CALL(set_title(label_, title))} Status Window::set_size(LogicalSize size){
    VANTU_WINDOW_CALL(set_size(label_, size))} Status Window::set_position(LogicalPosition position){
    VANTU_WINDOW_CALL(set_position(label_, position))} Status Window::set_always_on_top(bool on){
    VANTU_WINDOW_CALL(set_always_on_top(label_, on))} Status Window::set_ignore_cursor_events(bool on){
    VANTU_WINDOW_CALL(set_ignore_cursor_events(label_, on))} Status Window::set_panel_style(const PanelStyle& style){
    VANTU_WINDOW_CALL(set_panel_style(label_, style))} Status Window::set_shape(const std::vector<RoundedRect>& shape){
    VANTU_WINDOW_CALL(set_shape(label_, shape))} Status Window::set_zoom(double factor){
    VANTU_WINDOW_CALL(set_zoom(label_, factor))} Status Window::exclude_from_window_menu(){
    VANTU_WINDOW_CALL(exclude_from_window_menu(label_))} Status Window::hold_keys(bool hold){
    VANTU_WINDOW_CALL(hold_keys(label_, hold))} Status Window::enable_swipe_navigation(){
    VANTU_WINDOW_CALL(
        enable_swipe_navigation(label_))} Status Window::set_window_buttons(const WindowButtons& buttons) {
  VANTU_WINDOW_CALL(set_window_buttons(label_, buttons))
}

#undef VANTU_WINDOW_CALL

namespace {

// Starts a deferred first load, if one is waiting.
Status start_deferred_load(detail::Core& c, Backend& b, const std::string& label) {
  if (auto url = c.take_deferred_load(label)) return b.navigate(label, *url);
  return {};
}

// Runs a backend operation (none: nothing) once the window's deferred first load, if any, has started.
Status after_deferred_load(const std::shared_ptr<detail::Core>& c, const std::string& label, const Window* handle,
                           Status (Backend::*op)(std::string_view)) {
  if (!c) return gone();
  return c->window_call(
      label,
      [&](Backend& b) -> Status {
        // The load comes first, and its failure ends the call: a window whose page could not be
        // started is not shown or focused.
        if (auto st = start_deferred_load(*c, b, label); !st) return st;
        return op ? (b.*op)(label) : Status{};
      },
      handle);
}

}  // namespace

Status Window::load_now() { return after_deferred_load(core(), label_, this, nullptr); }
// A window shown before its page loaded shows that page once it has loaded.
Status Window::show() { return after_deferred_load(core(), label_, this, &Backend::show); }
Status Window::set_focus() { return after_deferred_load(core(), label_, this, &Backend::set_focus); }

Status Window::navigate(const std::string& url) {
  auto c = core();
  if (!c) return gone();
  return c->window_call(
      label_,
      [&](Backend& b) {
        (void)c->take_deferred_load(label_);
        // The waiting URL was taken first; left in the core, it would replace this page at the
        // next show() or set_focus().
        return b.navigate(label_, url);
      },
      this);
}

Status Window::reload() {
  auto c = core();
  if (!c) return gone();
  return c->window_call(
      label_,
      [&](Backend& b) {
        if (auto url = c->take_deferred_load(label_)) return b.navigate(label_, *url);
        return b.reload(label_);
      },
      this);
}

Status Window::toggle_maximize() {
  auto c = core();
  if (!c) return gone();
  return c->window_call(
      label_,
      [&](Backend& b) -> Status {
        // Reading and setting in one window_call keeps other main-thread work from changing the
        // state in between.
        auto state = b.window_state(label_);
        if (!state) return state.error();
        return b.set_maximized(label_, !state->maximized);
      },
      this);
}

Status Window::set_size(PhysicalSize size) {
  auto c = core();
  if (!c) return gone();
  return c->window_call(
      label_,
      [&](Backend& b) -> Status {
        auto state = b.window_state(label_);
        if (!state) return state.error();
        // At scale 2, 1360 by 840 pixels become 680 by 420 points. A scale of zero or less counts
        // as 1, which avoids dividing by zero.
        const double s = state->scale_factor > 0 ? state->scale_factor : 1.0;
        return b.set_size(label_, LogicalSize{size.width / s, size.height / s});
      },
      this);
}

Status Window::set_position(PhysicalPosition position) {
  auto c = core();
  if (!c) return gone();
  return c->window_call(
      label_,
      [&](Backend& b) -> Status {
        auto state = b.window_state(label_);
        if (!state) return state.error();
        // Same conversion with signed values: on a monitor left of the origin, x -1920 at scale
        // 1.5 becomes -1280.
        const double s = state->scale_factor > 0 ? state->scale_factor : 1.0;
        return b.set_position(label_, LogicalPosition{position.x / s, position.y / s});
      },
      this);
}

Status Window::close() {
  auto c = core();
  if (!c) return gone();
  // close_window gets only the label, so this check keeps an old handle from closing a newer
  // window of the same name.
  if (!exists()) return Error("window " + label_ + " does not exist");
  return c->close_window(label_);
}

Status Window::emit(std::string_view event, const Json& payload) {
  auto c = core();
  if (!c) return gone();
  if (!exists()) return Error("window " + label_ + " does not exist");
  c->emit_to(label_, event, payload);
  return {};
}

Result<WindowState> Window::state() const {
  auto c = core();
  if (!c) return Error("the application is gone");
  return c->window_state(label_, this);
}

namespace {
// Callers name T because it cannot be deduced from the arguments. Each getter below reads a new
// snapshot, so values that must agree, such as position and size, should come from one state()
// call.
template <class T, class F>
Result<T> pick(Result<WindowState> s, F f) {
  if (!s) return s.error();
  return f(*s);
}
}  // namespace

Result<PhysicalPosition> Window::outer_position() const {
  return pick<PhysicalPosition>(state(), [](const WindowState& s) { return s.outer_position; });
}
Result<PhysicalPosition> Window::inner_position() const {
  return pick<PhysicalPosition>(state(), [](const WindowState& s) { return s.inner_position; });
}
Result<PhysicalSize> Window::outer_size() const {
  return pick<PhysicalSize>(state(), [](const WindowState& s) { return s.outer_size; });
}
Result<PhysicalSize> Window::inner_size() const {
  return pick<PhysicalSize>(state(), [](const WindowState& s) { return s.inner_size; });
}
Result<double> Window::scale_factor() const {
  return pick<double>(state(), [](const WindowState& s) { return s.scale_factor; });
}
Result<double> Window::zoom() const {
  return pick<double>(state(), [](const WindowState& s) { return s.zoom; });
}
Result<bool> Window::is_minimized() const {
  return pick<bool>(state(), [](const WindowState& s) { return s.minimized; });
}
Result<bool> Window::is_maximized() const {
  return pick<bool>(state(), [](const WindowState& s) { return s.maximized; });
}
Result<bool> Window::is_fullscreen() const {
  return pick<bool>(state(), [](const WindowState& s) { return s.fullscreen; });
}
Result<bool> Window::is_visible() const {
  return pick<bool>(state(), [](const WindowState& s) { return s.visible; });
}
Result<bool> Window::is_focused() const {
  return pick<bool>(state(), [](const WindowState& s) { return s.focused; });
}
Result<std::string> Window::url() const {
  return pick<std::string>(state(), [](const WindowState& s) { return s.url; });
}
Result<std::string> Window::title() const {
  return pick<std::string>(state(), [](const WindowState& s) { return s.title; });
}

Result<std::optional<Monitor>> Window::current_monitor() const {
  auto s = state();
  if (!s) return s.error();
  auto c = core();
  if (!c) return Error("the application is gone");
  const auto monitors = c->app().available_monitors();
  const auto overlap = [&](const Monitor& m) {
    // The shared box runs from the larger of the two starts to the smaller of the two ends. Sums
    // use 64 bits because a position plus a width can exceed 32.
    const std::int64_t l = std::max<std::int64_t>(s->outer_position.x, m.position.x);
    const std::int64_t t = std::max<std::int64_t>(s->outer_position.y, m.position.y);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t{s->outer_position.x} + s->outer_size.width,
                                                  std::int64_t{m.position.x} + m.size.width);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{s->outer_position.y} + s->outer_size.height,
                                                  std::int64_t{m.position.y} + m.size.height);
    // Both sides must be positive: with a gap on both axes, two negative lengths would multiply to
    // a positive area.
    return (r > l && b > t) ? (r - l) * (b - t) : std::int64_t{0};
  };
  std::optional<Monitor> best;
  std::int64_t best_area = 0;
  for (const auto& m : monitors) {
    const auto a = overlap(m);
    // On equal areas the earlier monitor stays, and one without overlap is not chosen. A window at
    // x 1800, 400 wide, across monitors that meet at x 1920 has 120 and 280 columns on them, so
    // the second wins.
    if (a > best_area) {
      best_area = a;
      best = m;
    }
  }
  return best;
}

// The builder keeps a reference to the app, which has to outlive it.
WindowBuilder::WindowBuilder(App& app, std::string label, WebviewUrl url) : app_(app) {
  o_.label = std::move(label);
  o_.url = std::move(url);
}

// o_ is not moved out, so options() can still be read after building.
Result<WindowPtr> WindowBuilder::build() { return app_.create_window(o_); }

}  // namespace vantu::framework
