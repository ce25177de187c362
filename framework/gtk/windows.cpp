// Windows: building one (a GtkWindow holding one WebKitWebView with its own site data), the operations the core
// addresses to a window by label, its state and a snapshot of what it shows.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/atomic_file.hpp"
#include "framework/gtk/impl.hpp"

#include "base/log.hpp"
#include "framework/gtk/x11_glue.hpp"

namespace vantu::framework::gtk {

Error no_window(std::string_view label) { return Error("no window labelled " + std::string(label)); }

namespace {

void apply_panel(GtkBackend::Impl& impl, Win& w, const PanelStyle& style) {
  w.panel = style;
  gtk_window_set_keep_above(w.window, style.keep_above);
  if (style.sticky) gtk_window_stick(w.window);
  else gtk_window_unstick(w.window);
  gtk_window_set_skip_taskbar_hint(w.window, style.skip_taskbar_and_pager);
  gtk_window_set_skip_pager_hint(w.window, style.skip_taskbar_and_pager);
  gtk_window_set_type_hint(w.window, style.utility_hint ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_accept_focus(w.window, style.accept_focus);
  impl.apply_click_through(w);
}

// A window of a fixed size stays resizable for GTK and holds its size through equal minimum and maximum hints: a
// window GTK sees as not resizable takes its web view's natural size (about 200 points high), and a page could not
// make it smaller than that.
void hold_size(Win& w, int width, int height) {
  gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(w.window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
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
  else job->second(Status{});
}

}  // namespace

void GtkBackend::Impl::report(Win& w, WindowEvent event) {
  if (host != nullptr) host->on_window_event(w.label, event);
}

guint32 later_user_time(guint32 a, guint32 b) {
  if (a == 0) return b;
  if (b == 0) return a;
  // X server time wraps after 49 days: a time is later when it lies less than half the range ahead.
  return static_cast<gint32>(a - b) > 0 ? a : b;
}

guint32 user_time_in_startup_id(std::string_view id) {
  const auto at = id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  guint64 value = 0;
  std::size_t digits = 0;
  for (char c : id.substr(at + 5)) {
    if (c < '0' || c > '9' || ++digits > 10) return 0;
    value = value * 10 + static_cast<guint64>(c - '0');
  }
  return digits > 0 && value <= G_MAXUINT32 ? static_cast<guint32>(value) : 0;
}

namespace {

// How long a presented window may take to get the keyboard before we take it that the window manager said no.
constexpr guint kFocusGraceMs = 1500;

gboolean focus_refused(gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->focus_watch = 0;
  if (w->focused || !gtk_widget_get_visible(GTK_WIDGET(w->window))) return G_SOURCE_REMOVE;
  if (!w->impl->focus_refusal_logged) {
    w->impl->focus_refusal_logged = true;
    log::warn(kTarget, "the window manager kept the keyboard from a window we presented",
              {{"window_manager", window_manager_name(w->window)}, {"label", w->label}});
  }
  // Said as a focus loss: a window that never got the keyboard must not act as if it had it (the palette hides).
  w->impl->report(*w, WindowFocused{false});
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkBackend::Impl::watch_focus(Win& w) {
  stop_watching_focus(w);
  w.focus_watch = g_timeout_add(kFocusGraceMs, focus_refused, &w);
}

void GtkBackend::Impl::stop_watching_focus(Win& w) {
  if (w.focus_watch != 0) g_source_remove(w.focus_watch);
  w.focus_watch = 0;
}

namespace {

// The outline that holds now: the window's own shape, else its page's outline while nothing shows through it.
const std::vector<RoundedRect>* outline(const Win& w) {
  if (w.shape) return &*w.shape;
  if (w.content_shape && w.backdrop == Backdrop::Opaque) return &*w.content_shape;
  return nullptr;
}

// The rounded rectangles drawn into a one-bit mask of the window's size, as a region.
cairo_region_t* shape_region(Win& w, const std::vector<RoundedRect>& rects) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, std::max(width, 1), std::max(height, 1));
  cairo_t* cr = cairo_create(mask);
  for (const RoundedRect& r : rects) {
    const double radius = std::clamp(r.radius, 0.0, std::min(r.width, r.height) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

}  // namespace

void GtkBackend::Impl::apply_click_through(Win& w) {
  if (w.panel.click_through || w.ignore_cursor) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), empty);
    cairo_region_destroy(empty);
  } else if (const auto* rects = outline(w)) {
    cairo_region_t* region = shape_region(w, *rects);
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), region);
    cairo_region_destroy(region);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), nullptr);
  }
}

WebKitWebContext* GtkBackend::Impl::shared_context() {
  if (context != nullptr) return context;
  if (options.ephemeral) {
    context = webkit_web_context_new_ephemeral();
  } else {
    const auto data = options.data_dir / "webview";
    const auto cache = options.cache_dir / "webview";
    // The engine keeps cookies and storage there; made owner-only before it creates anything inside.
    std::error_code ec;
    atomic_file::make_private_dir(data, ec);
    atomic_file::make_private_dir(cache, ec);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  if (!options.languages.empty()) {
    std::vector<const char*> tags;
    for (const auto& tag : options.languages) tags.push_back(tag.c_str());
    tags.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, tags.data());
  }
  register_schemes(*this);
  watch_downloads(*this);
  return context;
}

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
  w->decorated = o.decorations && !o.window_buttons;

  w->scripts = recipe.scripts;
  w->page_api_scripts = recipe.page_api_scripts;
  w->frame_scripts = o.all_frames_scripts;
  connect_bridge(*w);

  // A related view runs in the other view's web process; it keeps its own content manager, which is what tells
  // the windows' bridges apart.
  // A related view takes the other view's context (naming one as well is an error to WebKit).
  const Win* related = o.share_process_with ? impl->find(*o.share_process_with) : nullptr;
  w->view = related != nullptr
                ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w->ucm, "related-view",
                                               related->view, nullptr))
                : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->shared_context(),
                                               "user-content-manager", w->ucm, nullptr));
  // Painting only what changed lays each update over the view's old pixels: where the page is see-through and a
  // compositor shows it so, what moved or was half-transparent piles up (a dark halo after a slide, a darker box
  // around a turning ring). Such a window is composed whole every frame instead.
  GdkScreen* screen = gdk_screen_get_default();
  const bool see_through =
      o.transparent && screen != nullptr && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen);
  // Benchmarks set VANTU_COMPOSITE_ALL=1 to compare a window's cost in both drawing modes.
  static const bool composite_all = std::getenv("VANTU_COMPOSITE_ALL") != nullptr;
  // Two views painting only changes in one web process take that process down (both pages crash as the second
  // starts): a view related to one that does composites.
  const bool shares_painting = related != nullptr && related->paints_only_changes;
  if (o.paint_only_changes && !see_through && !composite_all && !shares_painting) {
    // Settings of their own: a related view shares its settings with the view it came from otherwise.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_set_settings(w->view, settings);
    g_object_unref(settings);
    w->paints_only_changes = true;
  } else if (shares_painting) {
    // Sharing the process, not the drawing mode of the view it came from.
    WebKitSettings* settings = webkit_settings_new();
    webkit_web_view_set_settings(w->view, settings);
    g_object_unref(settings);
  }
  apply_media(*w, o.media_capture);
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
  gtk_window_set_decorated(w->window, w->decorated);
  const LogicalSize size = o.size.value_or(LogicalSize{800, 600});
  gtk_window_set_default_size(w->window, static_cast<int>(std::lround(size.width)),
                              static_cast<int>(std::lround(size.height)));
  if (!o.resizable)
    hold_size(*w, static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
  if (o.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(o.min_size->width));
    hints.min_height = static_cast<int>(std::lround(o.min_size->height));
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.position)
    gtk_window_move(w->window, static_cast<int>(std::lround(o.position->x)),
                    static_cast<int>(std::lround(o.position->y)));
  else if (o.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  if (o.transparent) {
    // An alpha visual only where a compositor reads the alpha: without one, a pixel the page leaves clear is shown
    // black. Without it the window stays opaque for its life (its backdrop too), should a compositor start later.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w->window));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba != nullptr && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(w->window), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
    }
    w->clear_view = recipe.transparent_webview;
    impl->apply_backdrop(*w, impl->backdrop_for(*w));
  }
  gtk_window_set_focus_on_map(w->window, o.focused);
  PanelStyle panel = o.panel.value_or(PanelStyle{});
  panel.keep_above = panel.keep_above || o.always_on_top;
  panel.skip_taskbar_and_pager = panel.skip_taskbar_and_pager || o.skip_taskbar;
  apply_panel(*impl, *w, panel);
  if (o.maximized) gtk_window_maximize(w->window);

  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
  if (o.window_buttons) add_window_buttons(*w, size);
  else gtk_container_add(GTK_CONTAINER(w->window), w->box);
  w->scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));

  connect_window_signals(*w);
  connect_file_drops(*w);

  impl->windows.emplace(o.label, std::move(owned));
  impl->render_menu(*w);
  gtk_widget_show_all(w->overlay != nullptr ? w->overlay : w->box);
  if (!o.load_later) webkit_web_view_load_uri(w->view, recipe.url.c_str());
  if (o.visible) gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::destroy_window(std::string_view label) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  gtk_widget_destroy(GTK_WIDGET(w->window));
  return {};
}

#define VANTU_WITH_WINDOW(label) \
  Win* w = impl_->find(label);   \
  if (w == nullptr) return no_window(label)

Status GtkBackend::show(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Status GtkBackend::hide(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  drop_held_keys(*w);
  gtk_widget_hide(GTK_WIDGET(w->window));
  return {};
}

void drop_held_keys(Win& w) {
  for (GdkEvent* event : std::exchange(w.held_keys, {})) gdk_event_free(event);
}

Status GtkBackend::hold_keys(std::string_view label, bool hold) {
  VANTU_WITH_WINDOW(label);
  w->holding_keys = hold;
  if (!hold && !w->held_keys.empty())
    log::debug(kTarget, "held keys handed over", {{"label", w->label}, {"count", w->held_keys.size()}});
  // Each goes through GTK again as it first came, to the web view now; the page may hold keys again meanwhile
  // (the rest then stay kept, in order) or the window may go.
  while (!w->holding_keys && !w->held_keys.empty()) {
    GdkEvent* event = w->held_keys.front();
    w->held_keys.pop_front();
    gtk_main_do_event(event);
    gdk_event_free(event);
    if (impl_->find(label) != w) break;
  }
  return {};
}

Status GtkBackend::set_focus(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  Impl& impl = *impl_;
  // The latest user act we know of: ours (a grabbed key, a tray click, a launch) or one GTK saw itself.
  guint32 time = impl.user_time;
  time = later_user_time(gtk_get_current_event_time(), time);
  time = later_user_time(x11_user_time(w->window), time);
  if (!impl.startup_token.empty()) {
    // Tells the desktop which launch this answers: it completes the launch's startup notification and lends
    // the window the launch's time (the time also travels in the id itself, after "_TIME").
    const std::string token = std::exchange(impl.startup_token, {});
    time = later_user_time(user_time_in_startup_id(token), time);
    gtk_window_set_startup_id(w->window, token.c_str());
  }
  // Built not to take the keyboard when merely shown; presenting is asking for it.
  if (w->panel.accept_focus) gtk_window_set_focus_on_map(w->window, TRUE);
  w->present_on_map.reset();
  if (w->panel.accept_focus && !gtk_widget_get_mapped(GTK_WIDGET(w->window))) w->present_on_map = time;
  gtk_window_present_with_time(w->window, time);
  if (w->panel.accept_focus && !w->focused) impl.watch_focus(*w);
  return {};
}

void GtkBackend::note_user_activation(const UserActivation& activation) {
  impl_->user_time = later_user_time(activation.time, impl_->user_time);
  if (!activation.token.empty()) impl_->startup_token = activation.token;
  // A keybinding's command hands its launch over with neither time nor token: without a time as late as its key
  // press the window manager keeps the keyboard where it is, and a time of 0 is refused as a buggy client's. The
  // display's time as the launch arrives stands for it.
  if (activation.launched_now && !impl_->windows.empty())
    impl_->user_time = later_user_time(x11_server_time(impl_->windows.begin()->second->window), impl_->user_time);
}

Status GtkBackend::set_minimized(std::string_view label, bool minimized) {
  VANTU_WITH_WINDOW(label);
  if (minimized) gtk_window_iconify(w->window);
  else gtk_window_deiconify(w->window);
  return {};
}

Status GtkBackend::set_maximized(std::string_view label, bool maximized) {
  VANTU_WITH_WINDOW(label);
  if (maximized) gtk_window_maximize(w->window);
  else gtk_window_unmaximize(w->window);
  return {};
}

Status GtkBackend::set_fullscreen(std::string_view label, bool fullscreen) {
  VANTU_WITH_WINDOW(label);
  if (fullscreen) gtk_window_fullscreen(w->window);
  else gtk_window_unfullscreen(w->window);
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
  w->own_load = url;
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
  if (!w->resizable) hold_size(*w, width, height);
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

void GtkBackend::Impl::apply_shape(Win& w) {
  if (const auto* rects = outline(w)) {
    cairo_region_t* region = shape_region(w, *rects);
    gtk_widget_shape_combine_region(GTK_WIDGET(w.window), region);
    cairo_region_destroy(region);
  } else {
    gtk_widget_shape_combine_region(GTK_WIDGET(w.window), nullptr);
  }
  apply_click_through(w);
}

Status GtkBackend::set_shape(std::string_view label, const std::vector<RoundedRect>& shape) {
  VANTU_WITH_WINDOW(label);
  w->shape = shape;
  impl_->apply_shape(*w);
  return {};
}

Status GtkBackend::set_zoom(std::string_view label, double factor) {
  VANTU_WITH_WINDOW(label);
  if (!(factor > 0)) return Error("a zoom factor must be positive");
  webkit_web_view_set_zoom_level(w->view, factor);
  return {};
}

Status GtkBackend::exclude_from_window_menu(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  // Kept in the panel flags, so that a later panel style does not bring the window back into the lists.
  w->panel.skip_taskbar_and_pager = true;
  gtk_window_set_skip_taskbar_hint(w->window, TRUE);
  gtk_window_set_skip_pager_hint(w->window, TRUE);
  return {};
}

Status GtkBackend::enable_swipe_navigation(std::string_view label) {
  VANTU_WITH_WINDOW(label);
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(w->view), TRUE);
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
  s.window_buttons = w->buttons;
  s.zoom = webkit_web_view_get_zoom_level(w->view);
  const char* uri = webkit_web_view_get_uri(w->view);
  s.url = uri != nullptr ? uri : "";
  const char* title = gtk_window_get_title(w->window);
  s.title = title != nullptr ? title : "";
  return s;
}

#undef VANTU_WITH_WINDOW

Status GtkBackend::snapshot_png(std::string_view label, std::filesystem::path file, std::function<void(Status)> done) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  auto* job = new std::pair<std::filesystem::path, std::function<void(Status)>>(std::move(file), std::move(done));
  webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               snapshot_done, job);
  return {};
}

namespace {

// What the display shows of the window now, in device pixels.
Result<GdkPixbuf*> grab_window(const Win& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk == nullptr || !gtk_widget_get_visible(GTK_WIDGET(w.window))) return Error("the window is not shown");
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (pixbuf == nullptr) return Error("the display gave no image of the window");
  return pixbuf;
}

}  // namespace

namespace {

Status save_png(GdkPixbuf* pixbuf, const std::filesystem::path& file) {
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    Error e("cannot write " + file.string() + ": " + (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    return e;
  }
  return {};
}

}  // namespace

Status GtkBackend::screen_png(const std::filesystem::path& file) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixbuf =
      root != nullptr ? gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root))
                      : nullptr;
  if (pixbuf == nullptr) return Error("the display gave no image of the screen");
  return save_png(pixbuf, file);
}

Status GtkBackend::window_png(std::string_view label, const std::filesystem::path& file) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  auto pixbuf = grab_window(*w);
  if (!pixbuf) return pixbuf.error();
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(*pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(*pixbuf);
  if (!saved) {
    Error e("cannot write " + file.string() + ": " + (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    return e;
  }
  return {};
}

Result<std::uint32_t> GtkBackend::window_pixel(std::string_view label, LogicalPosition at) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  auto pixbuf = grab_window(*w);
  if (!pixbuf) return pixbuf.error();
  const int x = static_cast<int>(std::lround(at.x * w->scale));
  const int y = static_cast<int>(std::lround(at.y * w->scale));
  Result<std::uint32_t> out = Error("the point lies outside the window");
  if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(*pixbuf) && y < gdk_pixbuf_get_height(*pixbuf)) {
    const guchar* p =
        gdk_pixbuf_get_pixels(*pixbuf) + y * gdk_pixbuf_get_rowstride(*pixbuf) + x * gdk_pixbuf_get_n_channels(*pixbuf);
    out = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
  }
  g_object_unref(*pixbuf);
  return out;
}

}  // namespace vantu::framework::gtk
