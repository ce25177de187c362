// What a window and its web view report: geometry, close requests, focus, state, scale, destruction, page loads,
// navigation and new-window decisions, titles, the end of the web content and the pointer presses that moving the
// window needs.
#include <algorithm>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

void report_geometry(Win& w) {
  PhysicalPosition pos = outer_position(w);
  PhysicalSize size = inner_size(w);
  if (!w.last_position || *w.last_position != pos) {
    w.last_position = pos;
    w.impl->report(w, WindowMoved{pos});
  }
  if (!w.last_size || *w.last_size != size) {
    w.last_size = size;
    w.impl->report(w, WindowResized{size});
  }
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  report_geometry(*static_cast<Win*>(data));
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  // The core decides: it destroys the window unless a handler kept it.
  w->impl->report(*w, WindowCloseRequested{});
  return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  GtkBackend::Impl::stop_watching_focus(*w);
  if (!w->focused) {
    w->focused = true;
    w->impl->report(*w, WindowFocused{true});
  }
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->focused) {
    w->focused = false;
    w->impl->report(*w, WindowFocused{false});
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  constexpr auto kReported =
      GdkWindowState(GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  const bool changed = ((w->state ^ event->new_window_state) & kReported) != 0;
  w->state = event->new_window_state;
  if (changed)
    w->impl->report(*w, WindowStateChanged{(w->state & GDK_WINDOW_STATE_ICONIFIED) != 0,
                                           (w->state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                           (w->state & GDK_WINDOW_STATE_FULLSCREEN) != 0});
  return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  if (scale == w->scale) return;
  w->scale = scale;
  w->impl->report(*w, WindowScaleFactorChanged{static_cast<double>(scale), inner_size(*w)});
}

void stop_waiting_for_frame(Win& w) {
  if (w.frame_clock == nullptr) return;
  g_signal_handler_disconnect(w.frame_clock, w.after_paint);
  g_object_unref(w.frame_clock);
  w.frame_clock = nullptr;
  w.after_paint = 0;
}

void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  stop_waiting_for_frame(*w);
  w->first_frame_reported = true;
  w->impl->report(*w, WindowFirstFrame{});
}

// The next frame the window paints once its page has painted content: WebKit draws the page in its own process
// and reports the paint from there, so it is this frame that puts those pixels on screen. An unrealized window has
// no frame clock yet: realizing it starts the wait.
void wait_for_first_frame(Win& w) {
  if (w.first_frame_reported || !w.page_painted || w.frame_clock != nullptr) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(w.window));
  if (clock == nullptr) return;
  w.frame_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  w.after_paint = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &w);
  gtk_widget_queue_draw(GTK_WIDGET(w.view));
}

void page_painted(Win& w) {
  if (w.paint_fallback != 0) g_source_remove(std::exchange(w.paint_fallback, 0));
  if (!w.page_painted) log::debug(kTarget, "page painted content", {{"label", w.label}});
  w.page_painted = true;
  wait_for_first_frame(w);
}

void on_first_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  page_painted(*static_cast<Win*>(data));
}

// A page that paints no content at all (an empty document) counts as painted this long after it finished loading.
constexpr guint kPaintFallbackSeconds = 10;

void on_realize(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  log::debug(kTarget, "window realized", {{"label", w->label}});
  wait_for_first_frame(*w);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  GtkBackend::Impl* impl = w->impl;
  auto node = impl->windows.extract(w->label);
  stop_waiting_for_frame(*w);
  if (w->paint_fallback != 0) g_source_remove(std::exchange(w->paint_fallback, 0));
  GtkBackend::Impl::stop_watching_focus(*w);
  drop_held_keys(*w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w);
  disconnect_bridge(*w);
  if (node) impl->report(*w, WindowDestroyed{});
  if (w->ucm != nullptr) g_object_unref(w->ucm);
  w->ucm = nullptr;
  if (w->backdrop_css != nullptr) g_object_unref(std::exchange(w->backdrop_css, nullptr));
  w->view = nullptr;
  // node (and w with it) goes here.
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->impl->host == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view);
  // Debug lines of a start's timeline: the request went out, the document replaced the shown one.
  if (event == WEBKIT_LOAD_STARTED) {
    w->navigation_asked = false;
    log::debug(kTarget, "page load started", {{"label", w->label}});
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    log::debug(kTarget, "page load committed", {{"label", w->label}});
  }
  // A page starts when its document replaces the shown one: a link that turns into a download never commits, and
  // the page that stays must not look reloaded.
  if (event == WEBKIT_LOAD_COMMITTED)
    w->impl->host->on_page_load(w->label, {PageLoadEvent::Stage::Started, uri != nullptr ? uri : ""});
  else if (event == WEBKIT_LOAD_FINISHED) {
    // Before the handlers, which may destroy the window; the frame comes later either way.
    if (!w->page_painted && w->paint_fallback == 0)
      w->paint_fallback = g_timeout_add_seconds(
          kPaintFallbackSeconds,
          [](gpointer data) -> gboolean {
            auto* win = static_cast<Win*>(data);
            win->paint_fallback = 0;
            page_painted(*win);
            return G_SOURCE_REMOVE;
          },
          w);
    w->impl->host->on_page_load(w->label, {PageLoadEvent::Stage::Finished, uri != nullptr ? uri : ""});
  }
}

// WebKitGTK does not say which frame a navigation action is for, but the response of a load does. So a load the
// web view performs itself (web, file, data and blob addresses and our schemes) goes ahead and is put to the
// navigation callback when its response comes, for main-frame documents only: frames are the page's own affair.
// A failure before any response asks at the failure. An address the web view cannot load (mailto:, tel:, ...)
// has no response: it is asked about at once, as a navigation of the window, since no frame can show it anyway;
// so is a load the application itself started.
bool loaded_by_web_view(const Win& w, std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(uri.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  for (const char* own : {"http", "https", "file", "data", "blob"})
    if (scheme == own) return true;
  for (const auto& registered : w.impl->schemes)
    if (g_ascii_strcasecmp(registered.c_str(), scheme.c_str()) == 0) return true;
  return false;
}

// A main-frame response the web view saves instead of showing: an attachment, or a type it cannot show.
bool becomes_download(WebKitResponsePolicyDecision* response) {
  if (!webkit_response_policy_decision_is_mime_type_supported(response)) return true;
  WebKitURIResponse* res = webkit_response_policy_decision_get_response(response);
  SoupMessageHeaders* headers = res != nullptr ? webkit_uri_response_get_http_headers(res) : nullptr;
  const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->impl->host == nullptr) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    // A response the web view turns into a download replaces no page: the download callback decides on it. The
    // load then ends as interrupted, which must not put the address to the navigation callback a second time
    // (a console window would hand it to the browser as well).
    if (becomes_download(response)) {
      w->navigation_asked = true;
      return FALSE;
    }
    WebKitURIRequest* req = webkit_response_policy_decision_get_request(response);
    const char* raw = req != nullptr ? webkit_uri_request_get_uri(req) : nullptr;
    std::string uri = raw != nullptr ? raw : "";
    w->navigation_asked = true;
    if (uri.starts_with("about:") || w->impl->host->on_navigation(w->label, uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* raw = req != nullptr ? webkit_uri_request_get_uri(req) : nullptr;
  std::string uri = raw != nullptr ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Pages never get web views of their own; a link let through opens in the desktop's handler for it.
    webkit_policy_decision_ignore(decision);
    if (w->impl->host->on_new_window(w->label, uri)) {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        log::warn(kTarget, "cannot open link",
                  {{"url", log::url(uri)}, {"error", error != nullptr ? error->message : ""}});
        g_clear_error(&error);
      }
    }
    return TRUE;
  }
  // Empty frames (about:blank, srcdoc) are always fine.
  if (uri.starts_with("about:")) return FALSE;
  const bool own = !w->own_load.empty() && uri == w->own_load;
  if (own) w->own_load.clear();
  if (!own && loaded_by_web_view(*w, uri)) return FALSE;
  if (!w->impl->host->on_navigation(w->label, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A main-frame load that failed before its response was never put to the callback: it is now, and a refused one
// shows no error page (the page before it stays).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->impl->host == nullptr || w->navigation_asked || failing_uri == nullptr) return FALSE;
  w->navigation_asked = true;
  std::string uri = failing_uri;
  if (uri.starts_with("about:")) return FALSE;
  return w->impl->host->on_navigation(w->label, uri) ? FALSE : TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_title(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->impl->host == nullptr) return;
  const char* title = webkit_web_view_get_title(w->view);
  w->impl->host->on_title_changed(w->label, title != nullptr ? title : "");
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Win*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                         : "ended by the program";
  log::warn(kTarget, "web content process ended",
            {{"label", w->label}, {"reason", static_cast<int>(reason)}, {"why", why}});
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->impl->host == nullptr) return;
  w->impl->host->on_web_content_terminated(w->label);
}

// Ahead of the window's own handler, which hands keys to the web view.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!w->holding_keys) return FALSE;
  w->held_keys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

// WebKit sends a key press to the page and, when the page leaves it, sends it through GTK once more for the
// window's own keys, first marking the view to let the next press by. The mark is one flag, not that event: if the
// press comes back to a window that was hidden meanwhile (the Control of a chord that puts the window away), GTK
// drops it, the mark stays, and the next press the user types passes the page by. Presses are noted on their way
// into the view; one the view lets by that it never sent to the page is handed to the view again, the stale mark
// now spent.
constexpr std::size_t kNotedPresses = 32;

Win::PressId press_id(const GdkEventKey& event) {
  return {event.time, event.hardware_keycode, event.keyval, event.state};
}

gboolean on_view_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  const Win::PressId id = press_id(*event);
  auto noted = std::find(w->page_presses.begin(), w->page_presses.end(), id);
  w->press_back = noted != w->page_presses.end();
  if (w->press_back) {
    w->page_presses.erase(noted);
  } else {
    w->page_presses.push_back(id);
    if (w->page_presses.size() > kNotedPresses) w->page_presses.pop_front();
  }
  return FALSE;
}

// Runs only for a press the view did not take for its page.
gboolean on_view_key_press_passed(GtkWidget* view, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (std::exchange(w->press_back, false)) return FALSE;  // the page had it and left it: the window's turn
  log::debug(kTarget, "a key press the page never had was let by: handed to the page", {{"label", w->label}});
  return GTK_WIDGET_GET_CLASS(view)->key_press_event(view, event);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_button = event->button;
    w->press_x = event->x_root;
    w->press_y = event->y_root;
    w->press_time = event->time;
  }
  return FALSE;
}

// A move started after the button went up would drag the window until the next click.
gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (event->button == w->press_button) w->press_button = 0;
  return FALSE;
}

}  // namespace

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (auto time = std::exchange(w->present_on_map, std::nullopt); time && !w->focused)
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window))) gdk_window_focus(gdk, *time);
  return FALSE;
}

void connect_window_signals(Win& w) {
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_map_event), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(on_key), &w);
  g_signal_connect(w.window, "key-release-event", G_CALLBACK(on_key), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  // After GTK's own handler, so a focus handler that asks for the window's state already sees it (in)active.
  g_signal_connect_after(w.window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
  g_signal_connect_after(w.window, "focus-out-event", G_CALLBACK(on_focus_out), &w);
  g_signal_connect(w.window, "notify::scale-factor", G_CALLBACK(on_scale_factor), &w);
  g_signal_connect_after(w.window, "realize", G_CALLBACK(on_realize), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.ucm, (std::string("script-message-received::") + kPaintHandler).c_str(),
                   G_CALLBACK(on_first_paint), &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "notify::title", G_CALLBACK(on_title), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "key-press-event", G_CALLBACK(on_view_key_press), &w);
  g_signal_connect_after(w.view, "key-press-event", G_CALLBACK(on_view_key_press_passed), &w);
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button_press), &w);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_button_release), &w);
}

}  // namespace vantu::framework::gtk
