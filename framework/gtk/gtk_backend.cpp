#include "framework/gtk/gtk_backend.hpp"

#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/log.hpp"
#include "framework/gtk/impl.hpp"
#include "framework/gtk/plugins/dialogs_gtk.hpp"
#include "framework/page_api.hpp"

namespace vantu::framework::gtk {

// ---------------------------------------------------------------------------------------------- main queue

std::shared_ptr<MainQueue> make_main_queue() { return std::make_shared<MainQueue>(); }

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  tasks_.push_back(std::move(fn));
  if (scheduled_) return;
  scheduled_ = true;
  // The idle source holds a reference until it has run, so the queue outlives it.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, new std::shared_ptr<MainQueue>(shared_from_this()),
                  [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
}

gboolean MainQueue::drain(gpointer data) {
  MainQueue* self = static_cast<std::shared_ptr<MainQueue>*>(data)->get();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mu_);
    batch.swap(self->tasks_);
    self->scheduled_ = false;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      log::error(kTarget, "main-thread task failed", {{"error", e.what()}});
    } catch (...) {
      log::error(kTarget, "main-thread task failed");
    }
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mu_);
  closed_ = true;
  dropped.swap(tasks_);
}

void unref_on_main(gpointer object) {
  if (object == nullptr) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer o) -> gboolean {
        g_object_unref(o);
        return G_SOURCE_REMOVE;
      },
      object, nullptr);
}

namespace {

// ---------------------------------------------------------------------------------------------- helpers

std::string safe_label(std::string_view label) {
  std::string out;
  for (char c : label) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return out.empty() ? std::string("_") : out;
}

Error no_window(std::string_view label) { return Error("no window labelled " + std::string(label)); }

std::int32_t to_physical(double logical, int scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

PhysicalPosition outer_position(const Win& w) {
  int x = 0, y = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk != nullptr) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    x = r.x;
    y = r.y;
  } else {
    gtk_window_get_position(w.window, &x, &y);
  }
  return {to_physical(x, w.scale), to_physical(y, w.scale)};
}

PhysicalPosition inner_position(const Win& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr) return outer_position(w);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return {to_physical(x, w.scale), to_physical(y, w.scale)};
}

PhysicalSize inner_size(const Win& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  return {static_cast<std::uint32_t>(to_physical(width, w.scale)),
          static_cast<std::uint32_t>(to_physical(height, w.scale))};
}

PhysicalSize outer_size(const Win& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr) return inner_size(w);
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  return {static_cast<std::uint32_t>(to_physical(r.width, w.scale)),
          static_cast<std::uint32_t>(to_physical(r.height, w.scale))};
}

Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark != FALSE;
  if (name != nullptr) {
    std::string_view n(name);
    dark = dark || n.ends_with("-dark") || n.ends_with(":dark") || n.ends_with("-Dark");
    g_free(name);
  }
  return dark ? Theme::Dark : Theme::Light;
}

// ---------------------------------------------------------------------------------------------- bridge

// One page request waiting for its answer. WebKit's reply object is released on the main thread whoever drops the
// last copy; a reply never sent resolves the page's message with nothing, which the relay turns into a rejection.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    auto* reply = reply_;
    auto* context = context_;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer r) -> gboolean {
          webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(r));
          return G_SOURCE_REMOVE;
        },
        reply, nullptr);
    unref_on_main(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread.
  void send(const std::string& response) {
    if (sent_) return;
    sent_ = true;
    GBytes* bytes = g_bytes_new(response.data(), response.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

// Only our relay runs in the bridge world, and only in the top frame, so every message here comes from the top
// frame of this window's web view. The page's URL is the one the web view reports, never one the page sends.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!jsc_value_is_string(message) || w->impl->host == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "malformed request");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(message);
  std::string request(text != nullptr ? text : "");
  g_free(text);
  const char* uri = webkit_web_view_get_uri(w->view);
  IpcSource source{w->label, uri != nullptr ? uri : "", true};
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  w->impl->host->on_ipc_request(source, std::move(request),
                                [pending](std::string response) { pending->send(response); });
  return TRUE;
}

// ---------------------------------------------------------------------------------------------- schemes

struct SchemeRegistration {
  GtkBackend::Impl* impl;
  std::string scheme;
  std::string label;
};

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(out, response.status, nullptr);
  // With HTTP headers set, WebKit takes the content type from them only: it must be among them.
  if (std::string type = response.header("Content-Type"); !type.empty())
    webkit_uri_scheme_response_set_content_type(out, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* reg = static_cast<SchemeRegistration*>(data);
  GtkBackend::Impl* impl = reg->impl;
  if (impl->host == nullptr) {
    finish_scheme_request(request, SchemeResponse::text(503, "text/plain", "unavailable"));
    return;
  }
  SchemeRequest r;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) r.method = method;
  r.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<Header>*>(out)->emplace_back(name, value);
        },
        &r.headers);
  }
  r.body = read_body(request);
  r.window_label = reg->label;

  // The answer may come from any thread, even after the web view is gone; the request is finished on the main
  // thread and released there.
  g_object_ref(request);
  std::shared_ptr<WebKitURISchemeRequest> held(request, [](WebKitURISchemeRequest* p) { unref_on_main(p); });
  SchemeResponder responder([queue = impl->queue, held](SchemeResponse response) {
    queue->post([held, response = std::move(response)] { finish_scheme_request(held.get(), response); });
  });
  impl->host->on_scheme_request(reg->scheme, std::move(r), std::move(responder));
}

// ---------------------------------------------------------------------------------------------- downloads

struct DownloadState {
  std::weak_ptr<void> alive;
  GtkBackend::Impl* impl;
  std::string label;
  bool failed = false;
  bool cancelled = false;
};

std::string download_url(WebKitDownload* download) {
  WebKitURIRequest* req = webkit_download_get_request(download);
  const char* uri = req != nullptr ? webkit_uri_request_get_uri(req) : nullptr;
  return uri != nullptr ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  if (st->alive.expired() || st->impl->host == nullptr) {
    st->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gchar* base = g_path_get_basename(suggested != nullptr && *suggested ? suggested : "download");
  std::string name = base;
  g_free(base);
  if (name == "." || name == "/" || name == "..") name = "download";
  DownloadEvent event;
  event.stage = DownloadEvent::Stage::Requested;
  event.url = download_url(download);
  event.destination = (std::filesystem::path(folder != nullptr ? folder : g_get_home_dir()) / name).string();
  if (!st->impl->host->on_download(st->label, event) || event.destination.empty()) {
    st->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(event.destination.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    st->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  st->failed = true;
  if (!st->cancelled)
    log::warn(kTarget, "download failed",
              {{"label", st->label}, {"url", download_url(download)}, {"error", error != nullptr ? error->message : ""}});
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* st = static_cast<DownloadState*>(data);
  if (st->cancelled || st->alive.expired() || st->impl->host == nullptr) return;
  DownloadEvent event;
  event.stage = DownloadEvent::Stage::Finished;
  event.url = download_url(download);
  if (const char* dest = webkit_download_get_destination(download)) {
    gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
    event.destination = path != nullptr ? path : dest;
    g_free(path);
  }
  event.success = !st->failed;
  st->impl->host->on_download(st->label, event);
}

// ---------------------------------------------------------------------------------------------- window signals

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
  static_cast<Win*>(data)->state = event->new_window_state;
  return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  if (scale == w->scale) return;
  w->scale = scale;
  w->impl->report(*w, WindowScaleFactorChanged{static_cast<double>(scale), inner_size(*w)});
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  GtkBackend::Impl* impl = w->impl;
  auto node = impl->windows.extract(w->label);
  g_signal_handlers_disconnect_by_data(w->window, w);
  if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w);
  if (w->ucm != nullptr) {
    g_signal_handlers_disconnect_by_data(w->ucm, w);
    webkit_user_content_manager_unregister_script_message_handler_in_world(w->ucm, kBridgeHandler, kBridgeWorld);
  }
  if (w->context != nullptr) g_signal_handlers_disconnect_by_data(w->context, w);
  if (node) impl->report(*w, WindowDestroyed{});
  if (w->ucm != nullptr) g_object_unref(w->ucm);
  if (w->context != nullptr) g_object_unref(w->context);
  w->ucm = nullptr;
  w->context = nullptr;
  w->view = nullptr;
  // node (and w with it) goes here.
}

// ---------------------------------------------------------------------------------------------- web-view signals

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->impl->host == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED)
    w->impl->host->on_page_load(w->label, {PageLoadEvent::Stage::Started, uri != nullptr ? uri : ""});
  else if (event == WEBKIT_LOAD_FINISHED)
    w->impl->host->on_page_load(w->label, {PageLoadEvent::Stage::Finished, uri != nullptr ? uri : ""});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE || w->impl->host == nullptr) return FALSE;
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
        log::warn(kTarget, "cannot open link", {{"url", uri}, {"error", error != nullptr ? error->message : ""}});
        g_clear_error(&error);
      }
    }
    return TRUE;
  }
  // WebKitGTK does not say which frame navigates; empty frames (about:blank, srcdoc) are always fine.
  if (uri.starts_with("about:")) return FALSE;
  if (!w->impl->host->on_navigation(w->label, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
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
  log::warn(kTarget, "web content process ended", {{"label", w->label}, {"reason", static_cast<int>(reason)}});
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->impl->host == nullptr) return;
  w->impl->host->on_web_content_terminated(w->label);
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

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* w = static_cast<Win*>(data);
  auto* st = new DownloadState{w->impl->alive, w->impl, w->label};
  g_object_set_data_full(G_OBJECT(download), "vantu-download", st,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), st);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), st);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), st);
}

// Files dragged over the web view: the page keeps its own drag-and-drop; the window reports the files.
bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    bool uri_list = name != nullptr && std::strcmp(name, "text/uri-list") == 0;
    g_free(name);
    if (uri_list) return true;
  }
  return false;
}

LogicalPosition drag_position(int x, int y) { return {static_cast<double>(x), static_cast<double>(y)}; }

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag == Win::FileDrag::None && offers_files(context)) {
    // Enter waits for the file list, which the web view asks for while hovering.
    w->file_drag = Win::FileDrag::Hovering;
    w->drag_entered = false;
  } else if (w->file_drag == Win::FileDrag::Entered) {
    w->impl->report(*w, WindowDragDrop{WindowDragDrop::Kind::Over, {}, drag_position(x, y)});
  }
  return FALSE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag != Win::FileDrag::None) w->file_drag = Win::FileDrag::Dropping;
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag == Win::FileDrag::None) return;
  // GTK sends leave just before a drop as well; only a leave that no drop follows is reported.
  std::string label = w->label;
  GtkBackend::Impl* impl = w->impl;
  impl->queue->post([impl, label] {
    Win* win = impl->find(label);
    if (win == nullptr || win->file_drag == Win::FileDrag::None || win->file_drag == Win::FileDrag::Dropping) return;
    const bool entered = win->drag_entered;
    win->file_drag = Win::FileDrag::None;
    win->drag_entered = false;
    if (entered) impl->report(*win, WindowDragDrop{WindowDragDrop::Kind::Leave, {}, {}});
  });
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (w->file_drag == Win::FileDrag::None) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u != nullptr; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (!w->drag_entered) {
    w->drag_entered = true;
    w->impl->report(*w, WindowDragDrop{WindowDragDrop::Kind::Enter, paths, drag_position(x, y)});
  }
  if (w->file_drag == Win::FileDrag::Dropping) {
    w->file_drag = Win::FileDrag::None;
    w->drag_entered = false;
    w->impl->report(*w, WindowDragDrop{WindowDragDrop::Kind::Drop, std::move(paths), drag_position(x, y)});
  } else {
    w->file_drag = Win::FileDrag::Entered;
  }
}

void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  Theme theme = current_theme();
  std::vector<std::string> labels;
  for (const auto& [label, w] : impl->windows) labels.push_back(label);
  for (const auto& label : labels)
    if (Win* w = impl->find(label)) impl->report(*w, WindowThemeChanged{theme});
}

void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::pair<std::filesystem::path, std::function<void(Status)>>> job(
      static_cast<std::pair<std::filesystem::path, std::function<void(Status)>>*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    std::string message = error != nullptr ? error->message : "no snapshot";
    g_clear_error(&error);
    job->second(Error("snapshot failed: " + message));
    return;
  }
  cairo_status_t st = cairo_surface_write_to_png(surface, job->first.c_str());
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS)
    job->second(Error("cannot write " + job->first.string() + ": " + cairo_status_to_string(st)));
  else
    job->second(Status{});
}

}  // namespace

// ---------------------------------------------------------------------------------------------- Impl helpers

void GtkBackend::Impl::report(Win& w, WindowEvent event) {
  if (host != nullptr) host->on_window_event(w.label, event);
}

void GtkBackend::Impl::apply_click_through(Win& w) {
  if (w.panel.click_through || w.ignore_cursor) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), nullptr);
  }
}

namespace {

void apply_panel(GtkBackend::Impl& impl, Win& w, const PanelStyle& style) {
  w.panel = style;
  gtk_window_set_keep_above(w.window, style.keep_above);
  if (style.sticky)
    gtk_window_stick(w.window);
  else
    gtk_window_unstick(w.window);
  gtk_window_set_skip_taskbar_hint(w.window, style.skip_taskbar_and_pager);
  gtk_window_set_skip_pager_hint(w.window, style.skip_taskbar_and_pager);
  gtk_window_set_type_hint(w.window, style.utility_hint ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_accept_focus(w.window, style.accept_focus);
  impl.apply_click_through(w);
}

void on_monitors_changed(GdkScreen*, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  if (impl->host != nullptr) impl->host->on_monitors_changed();
}

}  // namespace

// ---------------------------------------------------------------------------------------------- GtkBackend

GtkBackend::GtkBackend(GtkBackendOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->main_thread = std::this_thread::get_id();
}

Result<std::shared_ptr<GtkBackend>> GtkBackend::create(GtkBackendOptions options) {
  route_glib_logs();
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  if (!options.ephemeral && (options.data_dir.empty() || options.cache_dir.empty()))
    return Error("the web views need a data folder and a cache folder");
  std::shared_ptr<GtkBackend> backend(new GtkBackend(std::move(options)));
  Impl* impl = backend->impl_.get();
  if (GtkSettings* settings = gtk_settings_get_default()) {
    impl->theme_handler = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                                           G_CALLBACK(on_theme_changed), impl);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), impl);
  }
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), impl);
  }
  return backend;
}

GtkBackend::~GtkBackend() {
  impl_->host = nullptr;
  impl_->alive.reset();
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, impl_.get());
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, impl_.get());
  std::vector<GtkWindow*> remaining;
  for (const auto& [label, w] : impl_->windows) remaining.push_back(w->window);
  for (GtkWindow* window : remaining) gtk_widget_destroy(GTK_WIDGET(window));
  impl_->queue->close();
}

void GtkBackend::attach(BackendHost& host) { impl_->host = &host; }

int GtkBackend::run() {
  if (impl_->quit_requested) return impl_->exit_code;
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  return impl_->exit_code;
}

void GtkBackend::quit(int code) {
  if (impl_->quit_requested) return;
  impl_->quit_requested = true;
  impl_->exit_code = code;
  if (impl_->running) gtk_main_quit();
}

void GtkBackend::restart() {
  std::vector<std::string> args;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      args.emplace_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  log::info(kTarget, "restarting");
  execv("/proc/self/exe", argv.data());
  log::error(kTarget, "restart failed", {{"error", std::strerror(errno)}});
  quit(1);
}

void GtkBackend::post(std::function<void()> fn) { impl_->queue->post(std::move(fn)); }

bool GtkBackend::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

Status GtkBackend::create_window(const WindowRecipe& recipe) {
  Impl* impl = impl_.get();
  const WindowOptions& o = recipe.options;
  if (impl->find(o.label) != nullptr) return Error("a window labelled " + o.label + " already exists");
  if (impl->host == nullptr) return Error("the backend is not attached");

  auto owned = std::make_unique<Win>();
  Win* w = owned.get();
  w->impl = impl;
  w->label = o.label;
  w->resizable = o.resizable;
  w->decorated = o.decorations;

  // Site data of each web view lives apart.
  if (impl->options.ephemeral) {
    w->context = webkit_web_context_new_ephemeral();
  } else {
    const std::string leaf = safe_label(o.label);
    const auto data = impl->options.data_dir / "webview" / leaf;
    const auto cache = impl->options.cache_dir / "webview" / leaf;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    w->context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(w->context);
  for (const auto& scheme : impl->host->scheme_names()) {
    auto* reg = new SchemeRegistration{impl, scheme, o.label};
    webkit_web_context_register_uri_scheme(w->context, scheme.c_str(), on_scheme_request, reg,
                                           [](gpointer p) { delete static_cast<SchemeRegistration*>(p); });
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  g_signal_connect(w->context, "download-started", G_CALLBACK(on_download_started), w);

  // One content manager per window: a message names its window by arriving here.
  w->ucm = webkit_user_content_manager_new();
  g_signal_connect(w->ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_script_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, kBridgeHandler, kBridgeWorld);
  {
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(bridge_relay_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->ucm, relay);
    webkit_user_script_unref(relay);
  }
  for (const auto& source : recipe.scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->ucm, script);
    webkit_user_script_unref(script);
  }

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w->context, "user-content-manager", w->ucm, nullptr));
  if (recipe.transparent_webview) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  } else if (o.background_color) {
    const auto& c = *o.background_color;
    GdkRGBA rgba{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    webkit_web_view_set_background_color(w->view, &rgba);
  }

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, o.title.c_str());
  if (!recipe.icon_name.empty()) gtk_window_set_icon_name(w->window, recipe.icon_name.c_str());
  gtk_window_set_decorated(w->window, o.decorations);
  gtk_window_set_resizable(w->window, o.resizable);
  const LogicalSize size = o.size.value_or(LogicalSize{800, 600});
  gtk_window_set_default_size(w->window, static_cast<int>(std::lround(size.width)),
                              static_cast<int>(std::lround(size.height)));
  if (!o.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<int>(std::lround(size.width)),
                                static_cast<int>(std::lround(size.height)));
  if (o.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(o.min_size->width));
    hints.min_height = static_cast<int>(std::lround(o.min_size->height));
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.position)
    gtk_window_move(w->window, static_cast<int>(std::lround(o.position->x)),
                    static_cast<int>(std::lround(o.position->y)));
  else if (o.center)
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  if (o.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w->window))))
      gtk_widget_set_visual(GTK_WIDGET(w->window), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
  }
  gtk_window_set_focus_on_map(w->window, o.focused);
  PanelStyle panel = o.panel.value_or(PanelStyle{});
  panel.keep_above = panel.keep_above || o.always_on_top;
  panel.skip_taskbar_and_pager = panel.skip_taskbar_and_pager || o.skip_taskbar;
  apply_panel(*impl, *w, panel);
  if (o.maximized) gtk_window_maximize(w->window);

  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->window), w->box);
  gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
  w->scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));

  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), w);
  g_signal_connect(w->window, "notify::scale-factor", G_CALLBACK(on_scale_factor), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "notify::title", G_CALLBACK(on_title), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w);
  g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_button_release), w);
  g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
  g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
  g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);

  impl->windows.emplace(o.label, std::move(owned));
  impl->render_menu(*w);
  gtk_widget_show_all(w->box);
  webkit_web_view_load_uri(w->view, recipe.url.c_str());
  if (o.visible) gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::destroy_window(std::string_view label) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  gtk_widget_destroy(GTK_WIDGET(w->window));
  return {};
}

#define VANTU_WITH_WINDOW(label)            \
  Win* w = impl_->find(label);              \
  if (w == nullptr) return no_window(label)

Status GtkBackend::show(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::hide(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  gtk_widget_hide(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::set_focus(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  gtk_window_present(w->window);
  return {};
}

Status GtkBackend::set_minimized(std::string_view label, bool minimized) {
  VANTU_WITH_WINDOW(label);
  if (minimized)
    gtk_window_iconify(w->window);
  else
    gtk_window_deiconify(w->window);
  return {};
}

Status GtkBackend::set_maximized(std::string_view label, bool maximized) {
  VANTU_WITH_WINDOW(label);
  if (maximized)
    gtk_window_maximize(w->window);
  else
    gtk_window_unmaximize(w->window);
  return {};
}

Status GtkBackend::set_fullscreen(std::string_view label, bool fullscreen) {
  VANTU_WITH_WINDOW(label);
  if (fullscreen)
    gtk_window_fullscreen(w->window);
  else
    gtk_window_unfullscreen(w->window);
  return {};
}

Status GtkBackend::start_dragging(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  if (w->press_button == 0) return Error("no pointer button is down to move the window with");
  gtk_window_begin_move_drag(w->window, static_cast<gint>(w->press_button), static_cast<gint>(w->press_x),
                             static_cast<gint>(w->press_y), w->press_time);
  return {};
}

Status GtkBackend::navigate(std::string_view label, const std::string& url) {
  VANTU_WITH_WINDOW(label);
  webkit_web_view_load_uri(w->view, url.c_str());
  return {};
}

Status GtkBackend::reload(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  webkit_web_view_reload(w->view);
  return {};
}

Status GtkBackend::eval_script(std::string_view label, const std::string& script) {
  VANTU_WITH_WINDOW(label);
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Status GtkBackend::deliver_ipc_event(std::string_view label, const std::string& message) {
  VANTU_WITH_WINDOW(label);
  // Dispatched from the bridge world, where the page cannot have replaced CustomEvent or dispatchEvent.
  const std::string script = page_api::dispatch_script(page_api::kEventEvent, message);
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status GtkBackend::set_title(std::string_view label, const std::string& title) {
  VANTU_WITH_WINDOW(label);
  gtk_window_set_title(w->window, title.c_str());
  return {};
}

Status GtkBackend::set_size(std::string_view label, LogicalSize size) {
  VANTU_WITH_WINDOW(label);
  if (!(size.width > 0 && size.height > 0)) return Error("a window size must be positive");
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (!w->resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
  gtk_window_resize(w->window, width, height);
  return {};
}

Status GtkBackend::set_position(std::string_view label, LogicalPosition position) {
  VANTU_WITH_WINDOW(label);
  gtk_window_move(w->window, static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)));
  return {};
}

Status GtkBackend::set_always_on_top(std::string_view label, bool on) {
  VANTU_WITH_WINDOW(label);
  w->panel.keep_above = on;
  gtk_window_set_keep_above(w->window, on);
  return {};
}

Status GtkBackend::set_ignore_cursor_events(std::string_view label, bool on) {
  VANTU_WITH_WINDOW(label);
  w->ignore_cursor = on;
  impl_->apply_click_through(*w);
  return {};
}

Status GtkBackend::set_panel_style(std::string_view label, const PanelStyle& style) {
  VANTU_WITH_WINDOW(label);
  apply_panel(*impl_, *w, style);
  return {};
}

Status GtkBackend::set_zoom(std::string_view label, double factor) {
  VANTU_WITH_WINDOW(label);
  if (!(factor > 0)) return Error("a zoom factor must be positive");
  webkit_web_view_set_zoom_level(w->view, factor);
  return {};
}

Result<WindowState> GtkBackend::window_state(std::string_view label) const {
  VANTU_WITH_WINDOW(label);
  WindowState s;
  s.scale_factor = static_cast<double>(w->scale);
  s.outer_position = outer_position(*w);
  s.inner_position = inner_position(*w);
  s.outer_size = outer_size(*w);
  s.inner_size = inner_size(*w);
  s.minimized = (w->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.maximized = (w->state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.fullscreen = (w->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.visible = gtk_widget_get_visible(GTK_WIDGET(w->window));
  s.focused = gtk_window_is_active(w->window);
  s.decorated = gtk_window_get_decorated(w->window);
  s.zoom = webkit_web_view_get_zoom_level(w->view);
  const char* uri = webkit_web_view_get_uri(w->view);
  s.url = uri != nullptr ? uri : "";
  const char* title = gtk_window_get_title(w->window);
  s.title = title != nullptr ? title : "";
  return s;
}

#undef VANTU_WITH_WINDOW

namespace {

Monitor read_monitor(GdkMonitor* m) {
  Monitor out;
  const int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.scale_factor = static_cast<double>(scale);
  out.position = {geo.x * scale, geo.y * scale};
  out.size = {static_cast<std::uint32_t>(geo.width * scale), static_cast<std::uint32_t>(geo.height * scale)};
  out.work_position = {work.x * scale, work.y * scale};
  out.work_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
  return out;
}

}  // namespace

std::vector<Monitor> GtkBackend::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(read_monitor(m));
  return out;
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return std::nullopt;
  return read_monitor(m);
}

void GtkBackend::set_app_menu(const std::optional<Menu>& menu) {
  impl_->app_menu = menu;
  for (auto& [label, w] : impl_->windows) impl_->render_menu(*w);
}

void GtkBackend::show_message_dialog(const MessageDialog& dialog, MessageDialogCallback done) {
  Win* parent = impl_->find(dialog.parent_label);
  gtk::show_message_dialog(parent != nullptr ? parent->window : nullptr, dialog, std::move(done));
}

void GtkBackend::show_file_dialog(const FileDialog& dialog, FileDialogCallback done) {
  Win* parent = impl_->find(dialog.parent_label);
  gtk::show_file_dialog(parent != nullptr ? parent->window : nullptr, dialog, std::move(done));
}

Status GtkBackend::snapshot_png(std::string_view label, std::filesystem::path file, std::function<void(Status)> done) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  auto* job = new std::pair<std::filesystem::path, std::function<void(Status)>>(std::move(file), std::move(done));
  webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               snapshot_done, job);
  return {};
}

}  // namespace vantu::framework::gtk
