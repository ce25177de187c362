/*
 * A test scripts the state, plugin code calls the interface methods against it, and the test then
 * reads back what was recorded or plays the user's part. Each fake guards its records with its own
 * non-recursive mutex, and callbacks run only after it is released, so they can call back into the
 * fake. Dialog answers, shortcut presses and tray events run on the calling thread, while a user's
 * acts on a notification go through the dispatcher.
 */
#include "tests/support/fake_plugins.hpp"

namespace vantu::framework::plugins {

// ---- dialogs ----

void ScriptedDialogs::push_answer(Answer answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

std::vector<ScriptedDialogs::Request> ScriptedDialogs::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ScriptedDialogs::show_message(const MessageDialog& dialog, MessageDialogCallback done) {
  bool answer = false;
  {
    std::lock_guard lock(mu_);
    requests_.emplace_back(dialog);
    // Only a front answer of the matching kind is consumed. With a path list queued before true, a
    // message gets false and leaves both in place, and the next file dialog takes the path list.
    if (!answers_.empty() && std::holds_alternative<bool>(answers_.front())) {
      answer = std::get<bool>(answers_.front());
      answers_.pop_front();
    }
  }
  // Runs with the lock released, since the callback may open another dialog and that would lock
  // the same mutex.
  done(answer);
}

void ScriptedDialogs::show_file(const FileDialog& dialog, FileDialogCallback done) {
  // Stays nullopt, which means cancelled, unless the front of the queue holds a file answer.
  std::optional<std::vector<std::string>> answer;
  {
    std::lock_guard lock(mu_);
    requests_.emplace_back(dialog);
    using Paths = std::optional<std::vector<std::string>>;
    if (!answers_.empty() && std::holds_alternative<Paths>(answers_.front())) {
      answer = std::get<Paths>(answers_.front());
      answers_.pop_front();
    }
  }
  done(std::move(answer));
}

// ---- global shortcuts ----

Status FakeGlobalShortcuts::register_shortcut(const Accelerator& chord) {
  std::lock_guard lock(mu_);
  // Chords are compared by their text form. Registering a chord twice succeeds and leaves one
  // entry, because only the taken set causes a refusal.
  if (taken_.contains(chord.text())) return Error("다른 프로그램이 이미 쓰고 있어요");
  registered_.insert(chord.text());
  return {};
}

Status FakeGlobalShortcuts::unregister_shortcut(const Accelerator& chord) {
  std::lock_guard lock(mu_);
  registered_.erase(chord.text());
  return {};
}

void FakeGlobalShortcuts::unregister_all() {
  std::lock_guard lock(mu_);
  registered_.clear();
}

bool FakeGlobalShortcuts::is_registered(const Accelerator& chord) const {
  std::lock_guard lock(mu_);
  return registered_.contains(chord.text());
}

// Affects later registrations only; a chord that is already registered stays so and can still be
// pressed.
void FakeGlobalShortcuts::set_taken(const Accelerator& chord, bool taken) {
  std::lock_guard lock(mu_);
  if (taken) taken_.insert(chord.text());
  else taken_.erase(chord.text());
}

std::vector<std::string> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mu_);
  return {registered_.begin(), registered_.end()};
}

bool FakeGlobalShortcuts::press(const Accelerator& chord, KeyState state) {
  // is_registered() takes and releases the lock itself, so the handler is free to register or
  // unregister chords.
  if (!is_registered(chord)) return false;
  handler_(chord, state);
  return true;
}

// ---- trays ----

namespace {
// Searches depth first, testing an item before its submenu, so the first match in menu order wins.
// Items without an id are skipped as matches, but their submenus are still searched.
const MenuItem* find_item(const std::vector<MenuItem>& items, std::string_view id) {
  for (const auto& item : items) {
    if (!item.id.empty() && item.id == id) return &item;
    if (const MenuItem* inner = find_item(item.items, id)) return inner;
  }
  return nullptr;
}
}  // namespace

// Keeps its own options but locks the owner's mutex, and reads host and rectangle from the owner,
// so one set_host() or set_rect() call reaches all icons. It holds the owner by reference, so the
// FakeTrays must outlive any icon a caller still keeps.
class FakeTrays::Icon final : public TrayIcon {
 public:
  Icon(FakeTrays& owner, TrayOptions options) : owner_(owner), options_(std::move(options)) {}
  const std::string& id() const override { return options_.id; }
  bool shown() const override {
    std::lock_guard lock(owner_.mu_);
    return owner_.host_;
  }
  std::optional<PhysicalRect> rect() const override {
    std::lock_guard lock(owner_.mu_);
    return owner_.rect_;
  }
  Status set_menu(const Menu& menu) override {
    // Checked before locking, because take_failure() locks the same mutex. On a scripted failure
    // the old menu stays.
    if (auto st = owner_.take_failure(Op::SetMenu); !st) return st;
    std::lock_guard lock(owner_.mu_);
    options_.menu = menu;
    return {};
  }
  Status set_title(std::optional<std::string> title) override {
    if (auto st = owner_.take_failure(Op::SetTitle); !st) return st;
    std::lock_guard lock(owner_.mu_);
    options_.title = std::move(title);
    return {};
  }
  Status set_tooltip(std::string tooltip) override {
    if (auto st = owner_.take_failure(Op::SetTooltip); !st) return st;
    std::lock_guard lock(owner_.mu_);
    options_.tooltip = std::move(tooltip);
    return {};
  }
  TrayOptions options() const {
    std::lock_guard lock(owner_.mu_);
    return options_;
  }

 private:
  FakeTrays& owner_;
  TrayOptions options_;
};

Status FakeTrays::take_failure(Op op) {
  std::lock_guard lock(mu_);
  auto it = failures_.find(op);
  if (it == failures_.end()) return {};
  // The message is copied out before the erase destroys the entry, which is what makes the failure
  // happen once.
  Error e(it->second);
  failures_.erase(it);
  return e;
}

void FakeTrays::set_host(bool present) {
  std::lock_guard lock(mu_);
  host_ = present;
}

void FakeTrays::set_rect(std::optional<PhysicalRect> rect) {
  std::lock_guard lock(mu_);
  rect_ = rect;
}

void FakeTrays::fail_next(Op op, std::string message) {
  std::lock_guard lock(mu_);
  // Holds one pending message per operation, so a second call before the first is used up replaces
  // it.
  failures_[op] = std::move(message);
}

Result<std::shared_ptr<TrayIcon>> FakeTrays::create(TrayOptions options) {
  // A scripted failure is used up here even if the id would have been refused as a duplicate
  // anyway.
  if (auto st = take_failure(Op::Create); !st) return st.error();
  std::lock_guard lock(mu_);
  if (icons_.contains(options.id)) return Error("tray icon " + options.id + " exists already");
  auto icon = std::make_shared<Icon>(*this, std::move(options));
  // The id is read from the icon because options has been moved from by now.
  icons_.emplace(icon->id(), icon);
  return std::shared_ptr<TrayIcon>(icon);
}

std::shared_ptr<TrayIcon> FakeTrays::get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

Status FakeTrays::remove(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return Error("no tray icon " + std::string(id));
  icons_.erase(it);
  return {};
}

std::optional<FakeTrays::Record> FakeTrays::record(std::string_view id) const {
  std::shared_ptr<Icon> icon;
  {
    std::lock_guard lock(mu_);
    auto it = icons_.find(id);
    if (it == icons_.end()) return std::nullopt;
    icon = it->second;
  }
  // options() locks the mutex again, so the icon is first copied out as a shared pointer and the
  // lock dropped; calling it inside the block would deadlock.
  return Record{icon->options()};
}

bool FakeTrays::click(std::string_view tray_id, std::string_view item_id) {
  // Works on a copy of the options, which keeps item valid while the handler runs, even if that
  // handler replaces the menu or removes the icon.
  auto rec = record(tray_id);
  if (!rec || !rec->options.menu) return false;
  const MenuItem* item = find_item(rec->options.menu->items, item_id);
  if (!item || !item->enabled || item->kind == MenuItem::Kind::Predefined) return false;
  // A valid click counts as delivered even when no menu handler was given.
  if (handler_) handler_(MenuEvent{std::string(item_id)});
  return true;
}

bool FakeTrays::pointer(std::string_view tray_id, const TrayIconEvent& event) {
  auto rec = record(tray_id);
  if (!rec || !rec->options.on_event) return false;
  rec->options.on_event(event);
  return true;
}

// ---- notifications ----

void FakeNotifications::set_capabilities(Capabilities caps) {
  std::lock_guard lock(mu_);
  caps_ = std::move(caps);
  caps_failure_.reset();
}

void FakeNotifications::fail_capabilities(std::string code, std::string message) {
  std::lock_guard lock(mu_);
  caps_failure_ = BusFailure{Error(std::move(message)), std::move(code)};
}

void FakeNotifications::hold_capabilities() {
  std::lock_guard lock(mu_);
  held_ = true;
}

void FakeNotifications::release() {
  std::vector<std::function<void(CapabilitiesAnswer)>> waiting;
  CapabilitiesAnswer answer;
  {
    std::lock_guard lock(mu_);
    held_ = false;
    waiting.swap(waiting_);
  }
  // Read once after the lock is dropped, as scripted() locks too. All waiters get the same answer,
  // including script changes made while they were held.
  answer = scripted();
  for (auto& done : waiting) done(answer);
}

void FakeNotifications::fail_show(std::string code, std::string message) {
  std::lock_guard lock(mu_);
  show_failure_ = BusFailure{Error(std::move(message)), std::move(code)};
}

std::vector<FakeNotifications::Shown> FakeNotifications::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

std::vector<std::string> FakeNotifications::withdrawn() const {
  std::lock_guard lock(mu_);
  return withdrawn_;
}

std::optional<NotificationCallbacks> FakeNotifications::live(std::string_view tag) const {
  std::lock_guard lock(mu_);
  auto it = live_.find(tag);
  if (it == live_.end()) return std::nullopt;
  return it->second.second;
}

bool FakeNotifications::act(std::string_view tag, const std::string& key) {
  auto cb = live(tag);
  // A live notification without an action callback still answers true; false means only that the
  // tag shows nothing.
  if (!cb || !cb->on_action) return cb.has_value();
  dispatch_([on_action = cb->on_action, key] { on_action(key); });
  return true;
}

bool FakeNotifications::reply(std::string_view tag, const std::string& text) {
  auto cb = live(tag);
  if (!cb || !cb->on_reply) return cb.has_value();
  dispatch_([on_reply = cb->on_reply, text] { on_reply(text); });
  return true;
}

bool FakeNotifications::close(std::string_view tag, CloseReason reason) {
  auto cb = live(tag);
  if (!cb) return false;
  {
    // The tag is dropped before on_closed is dispatched, so a callback that shows the same tag
    // again gets a new id.
    std::lock_guard lock(mu_);
    live_.erase(live_.find(tag));
  }
  if (cb->on_closed) dispatch_([on_closed = cb->on_closed, reason] { on_closed(reason); });
  return true;
}

CapabilitiesAnswer FakeNotifications::scripted() const {
  std::lock_guard lock(mu_);
  if (caps_failure_) return {std::nullopt, caps_failure_};
  return {caps_, std::nullopt};
}

// Answers at once even while capabilities are held; holding affects only the callback overload.
Result<Capabilities> FakeNotifications::capabilities() {
  auto answer = scripted();
  if (answer.failure) return answer.failure->error;
  return *answer.caps;
}

void FakeNotifications::capabilities(std::function<void(CapabilitiesAnswer)> done) {
  {
    std::lock_guard lock(mu_);
    if (held_) {
      waiting_.push_back(std::move(done));
      return;
    }
  }
  done(scripted());
}

void FakeNotifications::show(Notification n, NotificationCallbacks callbacks, std::function<void(ShowAnswer)> done) {
  ShowAnswer answer;
  {
    std::lock_guard lock(mu_);
    // The scripted failure is not used up, so later showings fail as well, and a failed one is
    // neither recorded nor made live.
    if (show_failure_) {
      answer.failure = show_failure_;
    } else {
      auto it = live_.find(n.tag);
      // A live tag keeps its id and gets the new callbacks. Showing a, b, a gives ids 1, 2, 1;
      // once a is closed, showing it again gives 3.
      const std::uint32_t id = it != live_.end() ? it->second.first : ++next_id_;
      // Untagged notifications are recorded but never live, so each gets a fresh id and cannot be
      // acted on. This must come before the next line, which moves n and its tag away.
      if (!n.tag.empty()) live_[n.tag] = {id, std::move(callbacks)};
      shown_.push_back({id, std::move(n)});
      answer.id = id;
    }
  }
  if (done) done(std::move(answer));
}

void FakeNotifications::withdraw(const std::vector<std::string>& tags) {
  std::lock_guard lock(mu_);
  for (const auto& tag : tags) {
    // Tags that show nothing are recorded as well. Withdrawing drops the callbacks without calling
    // on_closed.
    withdrawn_.push_back(tag);
    if (auto it = live_.find(tag); it != live_.end()) live_.erase(it);
  }
}

}  // namespace vantu::framework::plugins
