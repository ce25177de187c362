// The windows of the application: the registry by label, calls addressed to a window, and what its web view
// reports (page loads, navigations, new windows, downloads, titles, the end of its web content).
#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "framework/core.hpp"
#include "framework/page_api.hpp"
#include "framework/plugin.hpp"

namespace vantu::framework::detail {

namespace {

// "scheme://host[:port]" of an absolute URL, lower-cased, without user information; none for a URL without one.
std::optional<std::string> origin_of(std::string_view url) {
  const auto colon = url.find("://");
  // A URL such as "about:blank" has no "://" and so no origin; an empty scheme counts as none too.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view authority = url.substr(colon + 3);
  // The path goes before the user information is looked for, or an "@" in the path would be taken
  // for its end. Browsers read a backslash as a slash in web URLs, so it ends the host here as
  // well. With no delimiter, find_first_of gives npos and the whole rest is kept.
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string out(url.substr(0, colon + 3));
  out += authority;
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The start URL must have an origin itself: two empty optionals compare equal, so without that
// test a start page with no origin would match every other URL that has none.
bool same_origin_as_start(const std::string& start, const std::string& url) {
  const auto a = origin_of(start);
  return a && a == origin_of(url);
}

// Registers the label, has the backend make the window, then tells the plugins; a backend failure
// takes the registration back, so the label is free again.
Result<WindowPtr> Core::create_window(WindowOptions options) {
  return on_main<WindowPtr>([&]() -> Result<WindowPtr> {
    // A copy, since the options are moved into the recipe below while the label is still needed
    // for the rollback and the error text.
    const std::string label = options.label;
    if (label.empty()) return Error("a window needs a label");
    if (exiting_.load()) return Error("cannot create window " + label + ": the application is exiting");

    WindowRecipe recipe;
    recipe.url = options.url.resolve();
    if (context_.inject_page_api) {
      recipe.scripts.push_back(page_api::bootstrap_script(label));
      // Page scripts given in the context replace the global ones; they are not added to them.
      const auto& scripts = context_.page_scripts.empty() ? page_api::global_scripts() : context_.page_scripts;
      recipe.scripts.insert(recipe.scripts.end(), scripts.begin(), scripts.end());
      // Counts the page API scripts at the front of the list, before the window's own are
      // appended: the bootstrap and two page scripts give 3, so indexes 0 to 2 are page API. A
      // backend can then treat the two groups differently, which works only while this order
      // holds.
      recipe.page_api_scripts = recipe.scripts.size();
    }
    recipe.scripts.insert(recipe.scripts.end(), options.initialization_scripts.begin(),
                          options.initialization_scripts.end());
    recipe.transparent_webview = options.transparent && context_.transparent_webviews;
    recipe.icon_name = context_.identifier;
    // A window shown at once has nothing to wait for.
    if (options.visible) options.load_later = false;

    // The registry owns the handle, so the handle gets a weak pointer to the core; a shared one
    // would make an ownership cycle.
    auto handle = std::make_shared<Window>(weak_from_this(), label);
    {
      // Registration comes before the backend call so that a navigation reported during creation
      // finds its window; on_navigation refuses unknown labels. The lock ends before that call
      // because the reporting methods take it too.
      std::lock_guard lock(mu_);
      if (windows_.contains(label)) return Error("a window labelled " + label + " already exists");
      // The entry keeps its own copy of the options: the callbacks for page loads, navigations,
      // downloads and the rest are read from it later.
      windows_.emplace(label, WindowEntry{handle, options, options.load_later});
      order_.push_back(label);
    }
    recipe.options = std::move(options);
    if (auto st = backend_->create_window(recipe); !st) {
      forget_window(label);
      return Error("cannot create window " + label, st.error());
    }
    for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_window_created(*handle); });
    return handle;
  });
}

WindowPtr Core::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.handle;
}

// Lists the windows in order of creation. The lookup needs no end check because labels enter and
// leave order_ and windows_ together under the lock.
std::vector<WindowPtr> Core::windows() const {
  std::lock_guard lock(mu_);
  std::vector<WindowPtr> out;
  for (const auto& label : order_) out.push_back(windows_.find(label)->second.handle);
  return out;
}

// Drops the page's event listeners too, so a later window with the same label does not inherit
// them.
void Core::forget_window(const std::string& label) {
  std::lock_guard lock(mu_);
  windows_.erase(label);
  std::erase(order_, label);
  listeners_.erase(label);
}

// Looks the window up inside the main-thread task, just before the call. A given handle must be
// the one registered now, so a handle kept from a destroyed window cannot reach a newer window
// that reuses its label; a null handle goes by label alone.
Status Core::window_call(const std::string& label, const std::function<Status(Backend&)>& f, const Window* handle) {
  return on_main_status([&]() -> Status {
    auto current = window(label);
    if (!current || (handle && current.get() != handle)) return Error("window " + label + " does not exist");
    return f(*backend_);
  });
}

Result<WindowState> Core::window_state(const std::string& label, const Window* handle) {
  return on_main<WindowState>([&]() -> Result<WindowState> {
    auto current = window(label);
    if (!current || (handle && current.get() != handle)) return Error("window " + label + " does not exist");
    return backend_->window_state(label);
  });
}

// Gives the URL of a postponed first load once: the flag is tested and cleared under one lock, so
// two callers cannot both get it. Later calls, unknown labels and windows that were not deferred
// give none.
std::optional<std::string> Core::take_deferred_load(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.load_deferred) return std::nullopt;
  it->second.load_deferred = false;
  return it->second.options.url.resolve();
}

// Takes the same path as a close request from the user, so handlers and plugins may keep the
// window open. Success means the request was handled, not that the window is gone.
Status Core::close_window(const std::string& label) {
  return on_main_status([&]() -> Status {
    if (!window(label)) return Error("window " + label + " does not exist");
    WindowEvent event = WindowCloseRequested{};
    on_window_event(label, event);
    return {};
  });
}

void Core::on_window_event(std::string_view label_view, WindowEvent& event) {
  const std::string label(label_view);
  // This handle keeps the window object alive for the handlers below, even after its registry
  // entry has been erased.
  WindowPtr win = window(label);
  if (!win) return;
  const bool destroyed = std::holds_alternative<WindowDestroyed>(event);
  // Done before the handlers run, so they already find the label free, and a repeated destroy
  // report for it returns early above.
  if (destroyed) forget_window(label);

  for (const auto& handler : parts_.window_event_handlers_)
    guarded("window-event handler", [&] { handler(*win, event); });
  for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_window_event(*win, event); });

  // Decided after every handler and plugin has seen the event, as any of them may prevent the
  // close. The registry entry stays until the destroyed event arrives.
  if (auto* close = std::get_if<WindowCloseRequested>(&event)) {
    if (!close->prevented) {
      if (auto st = backend_->destroy_window(label); !st)
        log::warn(kCoreTarget, "window not destroyed", {{"label", label}, {"error", st.error().text()}});
    }
  } else if (destroyed) {
    bool none_left;
    {
      // Counted after the handlers, so a window opened by one of them in answer to the destruction
      // keeps the application running.
      std::lock_guard lock(mu_);
      none_left = windows_.empty();
    }
    if (none_left && started_.load() && !exiting_.load()) request_exit();
  } else if (auto* drop = std::get_if<WindowDragDrop>(&event)) {
    // Indexed by the value of WindowDragDrop::Kind, so the order must match that enum: Drop is 2
    // and gives "drop".
    static constexpr const char* kinds[] = {"enter", "over", "drop", "leave"};
    Json payload = {{"type", kinds[static_cast<int>(drop->kind)]},
                    {"paths", drop->paths},
                    {"position", {{"x", drop->position.x}, {"y", drop->position.y}}}};
    emit_to(label, page_api::kDragDropEvent, payload);
  }
}

void Core::on_page_load(std::string_view label, const PageLoadEvent& event) {
  WindowPtr win = window(label);
  if (!win) return;
  PageLoadCallback cb;
  {
    std::lock_guard lock(mu_);
    // The ids belong to the page being replaced. Clearing them at Started leaves alone those the
    // new page registers while it loads; doing so at Finished would lose them.
    if (event.stage == PageLoadEvent::Stage::Started) listeners_.erase(std::string(label));
    // The callback is copied under the lock and called after its release, since it may call back
    // into methods that take the same lock.
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_page_load;
  }
  if (cb) guarded("page-load callback", [&] { cb(*win, event); });
  for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_page_load(*win, event); });
}

bool Core::on_navigation(std::string_view label, const std::string& url) {
  WindowPtr win = window(label);
  if (!win) return false;
  NavigationCallback cb;
  std::string start;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      cb = it->second.options.on_navigation;
      start = it->second.options.url.resolve();
    }
  }
  if (!cb) {
    // A window without a policy of its own shows its own pages only: a foreign page never loads at top level.
    if (same_origin_as_start(start, url)) return true;
    log::warn(kCoreTarget, "navigation refused", {{"label", label}, {"url", log::url(url)}});
    return false;
  }
  // Becomes true only if the callback returns true; one that throws leaves the refusal in place.
  bool allow = false;
  guarded("navigation callback", [&] { allow = cb(*win, url); });
  return allow;
}

bool Core::on_new_window(std::string_view label, const std::string& url) {
  WindowPtr win = window(label);
  if (!win) return false;
  NewWindowCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_new_window;
  }
  // Pages never open windows of their own unless the window's owner says so.
  if (!cb) return false;
  bool allow = false;
  guarded("new-window callback", [&] { allow = cb(*win, url); });
  return allow;
}

// The event is passed on by reference, so a destination changed by the callback reaches the
// backend. Both stages, Requested and Finished, come through here.
bool Core::on_download(std::string_view label, DownloadEvent& event) {
  WindowPtr win = window(label);
  if (!win) return false;
  DownloadCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_download;
  }
  // Without a download policy a page writes no files.
  if (!cb) return false;
  bool allow = false;
  guarded("download callback", [&] { allow = cb(*win, event); });
  return allow;
}

void Core::on_title_changed(std::string_view label, const std::string& title) {
  WindowPtr win = window(label);
  if (!win) return;
  TitleChangedCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_title_changed;
  }
  if (cb) guarded("title callback", [&] { cb(*win, title); });
}

void Core::on_media_request(std::string_view label, const MediaRequest& request, MediaDecision decide) {
  // One answer whatever happens: the callback may drop or throw, and the backend waits on it.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // exchange returns the earlier value, so the first caller alone sees false and passes its
  // decision on, even when two threads answer together.
  MediaDecision answer = [once, decide = std::move(decide)](bool allow) {
    if (!once->exchange(true)) decide(allow);
  };
  WindowPtr win = window(label);
  MediaRequestCallback cb;
  bool media = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      cb = it->second.options.on_media_request;
      media = it->second.options.media_capture;
    }
  }
  // Capture needs a live window, the media_capture option and a callback; if one is missing the
  // request is refused at once.
  if (!win || !media || !cb) {
    answer(false);
    return;
  }
  bool called = false;
  guarded("media callback", [&] {
    cb(*win, request, answer);
    // Reached only when the callback returns. After a throw the refusal below goes out, and has no
    // effect if the callback had already answered.
    called = true;
  });
  if (!called) answer(false);
}

void Core::on_web_content_terminated(std::string_view label) {
  WindowPtr win = window(label);
  if (!win) return;
  // An application handler replaces the default recovery, which is to reload the page.
  if (parts_.web_content_terminated_) {
    guarded("web-content handler", [&] { parts_.web_content_terminated_(*win); });
    return;
  }
  if (auto st = backend_->reload(label); !st)
    log::warn(kCoreTarget, "reload failed", {{"label", std::string(label)}, {"error", st.error().text()}});
}

}  // namespace vantu::framework::detail

namespace vantu::framework {

DownloadAnswer make_download_answer(std::function<void(std::optional<std::string>)> settle) {
  // Shared by every copy of the answer; the last copy to go settles an unanswered download as cancelled.
  struct Once {
    std::function<void(std::optional<std::string>)> settle;
    std::atomic<bool> answered{false};
    void answer(std::optional<std::string> destination) {
      // The flag is set before settle runs, so a second answer, or the destructor after a real
      // one, does nothing.
      if (!answered.exchange(true)) settle(std::move(destination));
    }
    ~Once() { answer(std::nullopt); }
  };
  auto once = std::make_shared<Once>();
  once->settle = std::move(settle);
  // Copies of the returned function share one Once through the captured pointer, so an answer
  // through one copy settles it for all.
  return [once](std::optional<std::string> destination) { once->answer(std::move(destination)); };
}

}  // namespace vantu::framework
