/*
 * Ties each plugin service to the running application: setup() builds, claims or prepares the
 * service from the application and its config, and window and run events then drive it. Services
 * get main_dispatcher() so that what they report reaches the application on its main thread. A
 * later launch flows from the single-instance listener through the activation note and the deep
 * links to the application's callback, in that order. At RunExit the instance handle and the
 * shortcut service are released and the window state is written. A failed instance claim fails
 * setup, whereas unavailable shortcuts are kept as a reason that registrations answer later.
 */
#include "framework/plugins/plugins.hpp"

#include <unistd.h>

#include "base/log.hpp"
#include "framework/activation.hpp"
#include "framework/context.hpp"
#include "framework/window.hpp"

namespace vantu::framework::plugins {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::plugins";

std::string working_folder() {
  // The error_code overload keeps a working folder that was deleted from throwing; the launch then
  // carries an empty one.
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Whether a window at this position and size would show at least partly on one of the monitors.
bool on_some_monitor(const std::vector<Monitor>& monitors, const SavedWindowState& s) {
  if (monitors.empty()) return true;  // nothing known: trust the saved place
  for (const auto& m : monitors) {
    // The window and the monitor overlap where the larger of the starts lies before the smaller of
    // the ends. A window at x 1900, 800 wide, on a monitor from 0 to 1920 gives left 1900 and
    // right 1920, so 20 pixels show. The sums are made in 64 bits so that a large place plus a
    // size cannot wrap.
    const std::int64_t left = std::max<std::int64_t>(m.position.x, s.x);
    const std::int64_t top = std::max<std::int64_t>(m.position.y, s.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t(m.position.x) + m.size.width, std::int64_t(s.x) + s.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t(m.position.y) + m.size.height, std::int64_t(s.y) + s.height);
    // Strict on both axes: a window that only touches an edge (x 1920 above) shows nothing, and
    // neither does one with a zero width or height.
    if (right > left && bottom > top) return true;
  }
  return false;
}
}  // namespace

// Maps each character to exactly one, so "Alt+F4" becomes "alt-f4". The result uses only
// lower-case letters, digits and "-", the set the GNOME keybindings accept as an id.
std::string chord_id(const Accelerator& chord) {
  std::string out;
  for (char c : chord.text()) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else out += '-';
  }
  return out;
}

// The dispatcher holds the application by reference, so the application must outlive every service
// that was given it.
MainDispatcher main_dispatcher(App& app) {
  return [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); };
}

// ---- single instance ----

SingleInstancePlugin::SingleInstancePlugin(Callback callback, Options options, Vet vet)
    : callback_(std::move(callback)), options_(std::move(options)), vet_(std::move(vet)) {}

Status SingleInstancePlugin::setup(App& app, const Json&) {
  // The handle is moved out of the shared slot, leaving null there; a slot that is already null
  // falls through to claiming here.
  if (options_.claimed && *options_.claimed) {
    instance_ = std::move(*options_.claimed);
  } else {
    Launch launch{app.args(), options_.cwd.empty() ? working_folder() : options_.cwd};
    if (plausible_activation_token(launch_activation_token())) launch.activation_token = launch_activation_token();
    auto claimed = SingleInstance::claim(options_.dir.empty() ? SingleInstance::default_dir() : options_.dir, launch);
    // Two levels of answer: a failed result is an error and stops setup, while a successful result
    // holding null means a running instance took the launch.
    if (!claimed) return claimed.error();
    if (!*claimed) {
      app.exit(0);  // handed over: this start ends here
      return {};
    }
    instance_ = std::move(*claimed);
  }
  App* a = &app;
  SingleInstance::Vet vet;
  // An empty vet_ leaves `vet` empty instead of wrapping an empty function, whose call would
  // throw. The closure has its own copy because it runs on the listener's thread.
  if (vet_) vet = [a, v = vet_](const Launch& l) { return v(*a, l.args); };
  return instance_->listen(
      main_dispatcher(app),
      [this, a](const Launch& l) {
        // A copy, because taking the links out changes the arguments.
        Launch rest = l;
        // Whatever the launch brings forward (the main window, a link's window) takes the keyboard with its token.
        if (!rest.activation_token.empty()) a->note_user_activation({0, rest.activation_token});
        else a->note_user_activation({0, {}, true});
        bool linked = false;
        if (auto* deep = a->plugin<DeepLinkPlugin>()) {
          auto links = deep->links().take_links(rest.args);
          linked = !links.empty();
          if (linked) deep->links().open_urls(std::move(links));
        }
        // A launch that only carried links has been answered by them: what they open comes forward, over the
        // window the user was in, and nothing else does.
        if (linked && rest.args.size() <= 1) return;
        // Reached by a launch without links, or by one that still has at least two arguments once
        // its links are out, so a link beside "--shortcut palette" does not swallow the shortcut.
        if (callback_) callback_(*a, rest.args, rest.cwd);
      },
      std::move(vet));
}

void SingleInstancePlugin::on_run_event(App&, RunEvent& event) {
  if (std::holds_alternative<RunExit>(event)) instance_.reset();  // frees the socket and the lock
}

// ---- deep links ----

Status DeepLinkPlugin::setup(App& app, const Json& config) {
  std::vector<std::string> schemes;
  if (config.is_object()) {
    const Json* list = nullptr;
    // Both {"desktop": {"schemes": [...]}} and a plain {"schemes": [...]} are read. A "desktop"
    // object decides alone: when it has no "schemes", the outer one is not consulted.
    if (auto d = config.find("desktop"); d != config.end() && d->is_object()) {
      if (auto s = d->find("schemes"); s != d->end()) list = &*s;
    } else if (auto s = config.find("schemes"); s != config.end()) {
      list = &*s;
    }
    if (list && list->is_array())
      for (const auto& s : *list)
        if (s.is_string()) schemes.push_back(s.get<std::string>());
  }
  // Configured schemes replace the whole DeepLinks object, so listeners and references taken
  // before setup do not carry over. Without a usable scheme the default object stays.
  if (!schemes.empty()) links_ = std::make_unique<DeepLinks>(std::move(schemes));
  links_->set_launch_args(app.args());
  return {};
}

void DeepLinkPlugin::listen(std::function<void(const Json& urls)> listener) {
  links_->on_open_urls([listener = std::move(listener)](const std::vector<std::string>& urls) {
    Json payload = Json::array();
    for (const auto& u : urls) payload.push_back(u);
    listener(payload);
  });
}

// ---- window state ----

WindowStatePlugin::WindowStatePlugin(WindowStateOptions options) : store_(std::move(options)) {}

Status WindowStatePlugin::setup(App& app, const Json&) {
  // Window callbacks bring only the window; the application is kept to ask for the monitors when a
  // place is restored.
  app_ = &app;
  (void)store_.load();  // an unreadable file was set aside and reported; start without saved state
  return {};
}

void WindowStatePlugin::on_window_created(Window& window) {
  auto saved = store_.restore(window.label());
  if (!saved) return;
  const auto flags = store_.flags();
  // Judged by the saved place and size together. When the monitor it was on is gone, only the
  // place is dropped; size and modes are still restored.
  const bool place = (flags & kStatePosition) && app_ && on_some_monitor(app_->available_monitors(), *saved);
  if ((flags & kStateSize) && saved->width > 0 && saved->height > 0)
    (void)window.set_size(PhysicalSize{saved->width, saved->height});
  // Size and place are asked for before maximising or full screen, so that they describe the
  // normal window rather than the enlarged one. Visibility follows last.
  if (place) (void)window.set_position(PhysicalPosition{saved->x, saved->y});
  if ((flags & kStateMaximized) && saved->maximized) (void)window.maximize();
  if ((flags & kStateFullscreen) && saved->fullscreen) (void)window.set_fullscreen(true);
  if (flags & kStateVisible) (void)(saved->visible ? window.show() : window.hide());
}

void WindowStatePlugin::capture(Window& window) {
  if (!store_.tracks(window.label())) return;
  auto st = window.state();
  if (!st) return;
  // Starting from the last record lets its geometry survive. A window kept as 800x600 at (100, 50)
  // and then maximised still records those four numbers, now with maximized true.
  SavedWindowState s = store_.restore(window.label()).value_or(SavedWindowState{});
  // Size and place are those of the normal window; a maximised, full-screen or minimised one keeps the last.
  if (!st->maximized && !st->fullscreen && !st->minimized) {
    // The place is that of the outer frame and the size that of the inner area, matching what
    // on_window_created() passes back to set_position() and set_size().
    s.x = st->outer_position.x;
    s.y = st->outer_position.y;
    s.width = st->inner_size.width;
    s.height = st->inner_size.height;
  }
  s.maximized = st->maximized;
  s.fullscreen = st->fullscreen;
  s.visible = st->visible;
  s.decorated = st->decorated;
  store_.record(window.label(), s);
}

// A failed write is only logged, so it holds up neither the closing of a window nor the exit.
void WindowStatePlugin::save() {
  if (auto st = store_.save(); !st) log::warn(kTarget, "window state not saved", {{"error", st.error().text()}});
}

void WindowStatePlugin::on_window_event(Window& window, const WindowEvent& event) {
  if (std::holds_alternative<WindowMoved>(event) || std::holds_alternative<WindowResized>(event)) {
    capture(window);
  } else if (auto* close = std::get_if<WindowCloseRequested>(&event); close && !close->prevented) {
    // Captured once more before writing, because showing, hiding or changing the decoration raises
    // neither of the two events above. A close that was prevented writes nothing.
    capture(window);
    save();
  }
}

void WindowStatePlugin::on_run_event(App& app, RunEvent& event) {
  if (!std::holds_alternative<RunExit>(event)) return;
  // Windows still open at exit may not have had a close request, so each is captured here before
  // the single write.
  for (const auto& w : app.windows()) capture(*w);
  save();
}

// ---- dialogs ----

namespace {
// Passes dialogs on to the application's own backend; used when the constructor was given no
// shower.
class AppDialogShower final : public DialogShower {
 public:
  explicit AppDialogShower(App& app) : app_(app) {}
  void show_message(const MessageDialog& d, MessageDialogCallback done) override {
    app_.message_dialog(d, std::move(done));
  }
  void show_file(const FileDialog& d, FileDialogCallback done) override { app_.file_dialog(d, std::move(done)); }

 private:
  App& app_;
};
}  // namespace

Status DialogPlugin::setup(App& app, const Json&) {
  if (!shower_) shower_ = std::make_shared<AppDialogShower>(app);
  // The predicate asks the application each time it is called, so it sees a stop that begins after
  // setup.
  dialogs_ = std::make_unique<Dialogs>(shower_, [&app] { return app.stopping(); });
  return {};
}

// ---- launch at login ----

Status AutostartPlugin::setup(App& app, const Json&) {
  // A copy, so the product name filled in below does not alter the options the plugin was given.
  AutostartOptions o = options_;
  if (o.app_name.empty()) o.app_name = app.context().product_name;
  login_ = std::make_unique<LaunchAtLogin>(std::move(o));
  return {};
}

// ---- notifications ----

Status NotificationPlugin::setup(App& app, const Json&) {
  app_ = &app;
  // Only the factory is prepared here; the bus is first touched in notifications(). A factory
  // given to the constructor is left in place.
  if (!factory_) {
    std::string name = app.context().product_name.empty() ? "vantu" : app.context().product_name;
    App* a = &app;
    std::string icon = app.context().identifier;
    factory_ = [name, icon, a](MainDispatcher dispatch) -> Result<std::unique_ptr<Notifications>> {
      DbusNotifications::Options o;
      o.app_name = name;
      o.app_icon = icon;
      o.on_activation_token = [a](const std::string& token) { a->note_user_activation({0, token}); };
      auto n = DbusNotifications::connect(std::move(dispatch), o);
      if (!n) return n.error();
      return std::unique_ptr<Notifications>(std::move(*n));
    };
  }
  return {};
}

Result<Notifications*> NotificationPlugin::notifications() {
  // Held while connecting, so callers that arrive together share one service. A failure is not
  // kept: the next call tries again. The returned pointer belongs to the plugin and stays valid as
  // long as the plugin does.
  std::lock_guard lock(mu_);
  if (service_) return service_.get();
  if (!app_) return Error("notifications are not set up");
  auto made = factory_(main_dispatcher(*app_));
  if (!made) return made.error();
  service_ = std::move(*made);
  return service_.get();
}

// ---- global shortcuts ----

GlobalShortcutPlugin::GlobalShortcutPlugin(Handler handler, Factory factory)
    : handler_(std::move(handler)), factory_(std::move(factory)) {}

Status GlobalShortcutPlugin::setup(App& app, const Json&) {
  App* a = &app;
  GlobalShortcuts::Handler deliver = [this, a](const Accelerator& chord, KeyState state) {
    if (handler_) handler_(*a, chord, state);
  };
  // Starts as an error only because a result must hold something; both branches below overwrite
  // it.
  Result<std::unique_ptr<GlobalShortcuts>> made = Error("no shortcut service");
  if (factory_) {
    made = factory_(main_dispatcher(app), deliver);
  } else {
    made = open_session_shortcuts(main_dispatcher(app), deliver, [a](std::uint32_t time) {
      // A press without a time happened just now: the display's time as it arrives stands for it.
      a->note_user_activation({time, {}, time == 0});
    });
  }
  if (!made) {
    // Setup still succeeds. The text is kept as the answer of register_shortcut() and
    // unregister_shortcut().
    unavailable_ = made.error().text();
    log::warn(kTarget, "global shortcuts unavailable", {{"error", unavailable_}});
    return {};
  }
  service_ = std::move(*made);
  log::info(kTarget, "global shortcuts",
            {{"mechanism", std::string(service_->kind())}, {"releases", service_->reports_releases()}});
  return {};
}

void GlobalShortcutPlugin::on_run_event(App&, RunEvent& event) {
  // Released while the application still exists, because the service's dispatcher and handler
  // point at it.
  if (std::holds_alternative<RunExit>(event)) service_.reset();
}

Status GlobalShortcutPlugin::register_shortcut(std::string_view chord, const std::optional<ShortcutName>& name) {
  if (!service_) return Error(unavailable_.empty() ? "전역 단축키가 준비되지 않았어요" : unavailable_);
  auto parsed = parse_accelerator(chord);
  if (!parsed) return parsed.error();
  // An unnamed chord is named after itself ("control-alt-escape"), so that every binding has an id a launch can
  // hand over.
  ShortcutName given = name.value_or(ShortcutName{chord_id(*parsed), parsed->text()});
  // The service is asked without the lock, since it may wait on a bus; only an accepted chord
  // enters the map. Registering an id again moves it to the new chord.
  Status done = service_->register_named(*parsed, given);
  if (done) {
    std::lock_guard lock(named_mu_);
    named_[given.id] = std::string(chord);
  }
  return done;
}

Status GlobalShortcutPlugin::unregister_shortcut(std::string_view chord) {
  if (!service_) return Error(unavailable_.empty() ? "전역 단축키가 준비되지 않았어요" : unavailable_);
  {
    std::lock_guard lock(named_mu_);
    // Several ids may name the same chord text; all of them go, and before the service is asked,
    // so activate() stops finding them at once.
    std::erase_if(named_, [&](const auto& entry) { return entry.second == chord; });
  }
  return service_->unregister_shortcut(chord);
}

bool GlobalShortcutPlugin::activate(App& app, std::string_view id) {
  std::string text;
  {
    std::lock_guard lock(named_mu_);
    auto it = named_.find(id);
    if (it == named_.end()) return false;
    // The text is copied out and the lock released before the handler runs: a handler that
    // registers or unregisters a shortcut takes the same mutex and would otherwise deadlock.
    text = it->second;
  }
  auto chord = parse_accelerator(text);
  if (!chord) return false;
  // A handed-over launch has no key release, so the handler hears a press alone. The answer is
  // true even without a handler, as it tells only that the id is known.
  if (handler_) handler_(app, *chord, KeyState::Pressed);
  return true;
}

bool GlobalShortcutPlugin::has_id(std::string_view id) const {
  // The map's transparent comparison lets the id be looked up without building a string.
  std::lock_guard lock(named_mu_);
  return named_.find(id) != named_.end();
}

bool GlobalShortcutPlugin::is_registered(std::string_view chord) const {
  auto acc = parse_accelerator(chord);
  return service_ && acc && service_->is_registered(*acc);
}

void GlobalShortcutPlugin::unregister_all() {
  {
    std::lock_guard lock(named_mu_);
    named_.clear();
  }
  if (service_) service_->unregister_all();
}

// ---- updater ----

Status UpdaterPlugin::setup(App& app, const Json& config) {
  UpdaterOptions o;
  o.identifier = app.context().identifier;
  if (config.is_object()) {
    // A missing value or one of the wrong type leaves the option at its default.
    if (auto k = config.find("pubkey"); k != config.end() && k->is_string()) o.public_key = k->get<std::string>();
    if (auto r = config.find("requireSignedVersion"); r != config.end() && r->is_boolean())
      o.require_signed_version = r->get<bool>();
  }
  // Replaces the updater the member started with, so a reference taken from updater() before setup
  // does not outlive this line.
  updater_ = factory_ ? factory_(std::move(o)) : std::make_unique<SignedUpdater>(std::move(o));
  return {};
}

}  // namespace vantu::framework::plugins
