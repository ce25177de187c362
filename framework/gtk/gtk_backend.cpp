/*
 * Starts GTK, runs its main loop and passes changes of theme, compositing and monitors on to the
 * windows and the attached host. Creation follows a fixed order around GTK's start and returns an
 * error if the display or the needed folders are missing. The signal handlers carry a plain
 * pointer to the shared Impl, so the destructor disconnects them before it goes. Running and
 * quitting share a flag and an exit code, which lets a quit before the loop starts still count.
 * Posted work goes through the Impl's queue.
 */
#include "framework/gtk/gtk_backend.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

#include "framework/activation.hpp"
#include "framework/gtk/x11_glue.hpp"

namespace vantu::framework::gtk {

Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark != FALSE;
  if (name != nullptr) {
    std::string_view n(name);
    // Themes often carry their dark variant in the name: "Adwaita-dark" is dark even when the
    // prefer-dark setting is off.
    dark = dark || n.ends_with("-dark") || n.ends_with(":dark") || n.ends_with("-Dark");
    g_free(name);
  }
  // GTK_THEME overrides the settings' theme for GTK and the web view alike.
  if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0')
    dark = std::string_view(forced).ends_with(":dark") || std::string_view(forced).ends_with("-dark");
  // GTK_THEME=Adwaita:dark gives Dark, and GTK_THEME=Adwaita gives Light even if the settings
  // prefer dark, because the variable replaces the result and is not added to it.
  return dark ? Theme::Dark : Theme::Light;
}

namespace {

void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  Theme theme = current_theme();
  // The labels are copied and each window is looked up again, so a report that opens or closes
  // windows cannot upset the loop.
  std::vector<std::string> labels;
  for (const auto& [label, w] : impl->windows) labels.push_back(label);
  for (const auto& label : labels)
    if (Win* w = impl->find(label)) impl->report(*w, WindowThemeChanged{theme});
  impl->refresh_backdrops();  // an opaque backdrop takes the theme's colour
}

void on_composited_changed(GdkScreen*, gpointer data) { static_cast<GtkBackend::Impl*>(data)->refresh_backdrops(); }

void on_monitors_changed(GdkScreen*, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  // The host is null until attach and again once the destructor has begun.
  if (impl->host != nullptr) impl->host->on_monitors_changed();
}

// A monitor plugged in or out; GdkScreen does not always say so itself.
void on_monitor_added_or_removed(GdkDisplay*, GdkMonitor*, gpointer data) { on_monitors_changed(nullptr, data); }

}  // namespace

GtkBackend::GtkBackend(GtkBackendOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // The constructing thread counts as the main one, so create has to be called on the thread that
  // will run GTK.
  impl_->main_thread = std::this_thread::get_id();
  std::error_code ec;
  // Read at the start because Linux adds " (deleted)" to this link once the file is replaced,
  // which would spoil the path for restart. If reading fails the path stays empty.
  impl_->program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

Result<std::shared_ptr<GtkBackend>> GtkBackend::create(GtkBackendOptions options) {
  // Comes first so that messages from GTK's own start already go to our log.
  route_glib_logs();
  // Read before GTK takes it; a launch handed over to the running instance sends it along.
  const std::string& launch_token = launch_activation_token();
  if (!options.app_id.empty()) g_set_prgname(options.app_id.c_str());
  // Unlike gtk_init, this returns when there is no display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  // After the start, which would make it the program name with a capital first letter.
  if (!options.app_id.empty()) gdk_set_program_class(options.app_id.c_str());
  x11_take_launch_startup_id(launch_token);
  if (!options.ephemeral && (options.data_dir.empty() || options.cache_dir.empty()))
    return Error("the web views need a data folder and a cache folder");
  for (const auto& dir : options.icon_dirs) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
  }
  // The options are moved away here, so checks that read them belong above.
  std::shared_ptr<GtkBackend> backend(new GtkBackend(std::move(options)));
  Impl* impl = backend->impl_.get();
  if (GtkSettings* settings = gtk_settings_get_default()) {
    impl->theme_handler =
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_changed), impl);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), impl);
  }
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), impl);
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), impl);
  }
  if (GdkDisplay* display = gdk_display_get_default()) {
    // One monitor change can reach the host more than once, through the screen's signal and the
    // display's.
    g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor_added_or_removed), impl);
    g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_added_or_removed), impl);
  }
  return backend;
}

GtkBackend::~GtkBackend() {
  // With the host cleared and alive expired, callbacks set off by the teardown below, such as
  // those of downloads, find nothing to report to.
  impl_->host = nullptr;
  impl_->alive.reset();
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, impl_.get());
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, impl_.get());
  if (GdkDisplay* display = gdk_display_get_default()) g_signal_handlers_disconnect_by_data(display, impl_.get());
  // The windows are collected first, since destroying one may change the map being walked.
  std::vector<GtkWindow*> remaining;
  for (const auto& [label, w] : impl_->windows) remaining.push_back(w->window);
  for (GtkWindow* window : remaining) gtk_widget_destroy(GTK_WIDGET(window));
  if (impl_->context != nullptr) {
    g_signal_handlers_disconnect_by_data(impl_->context, impl_.get());
    g_object_unref(impl_->context);
    impl_->context = nullptr;
  }
  // Deferred download answers can hold the queue longer than the backend lives, so it is closed
  // and not just released.
  impl_->queue->close();
}

// Keeps only the address: the host must stay valid until the backend is destroyed.
void GtkBackend::attach(BackendHost& host) { impl_->host = &host; }

int GtkBackend::run() {
  // Starting the loop after an early quit would leave it running for good, since quit ignores
  // further calls.
  if (impl_->quit_requested) return impl_->exit_code;
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  return impl_->exit_code;
}

// The first call wins: quit(0) followed by quit(3) exits with 0. gtk_main_quit is called only
// while the loop runs, and an earlier quit is picked up by run.
void GtkBackend::quit(int code) {
  if (impl_->quit_requested) return;
  impl_->quit_requested = true;
  impl_->exit_code = code;
  if (impl_->running) gtk_main_quit();
}

void GtkBackend::restart() {
  // The program at its installed path, as it is now (an update may have replaced it), and without the first
  // launch's arguments: a deep link or a file it was opened with was handled already.
  std::string program = impl_->program;
  char* argv[] = {program.data(), nullptr};
  log::info(kTarget, "restarting", {{"program", program}});
  // On success execv replaces the process and does not return, so no destructors run and the lines
  // below handle failure alone.
  if (!program.empty()) ::execv(program.c_str(), argv);
  // With an empty path execv was never called and errno would be left over from something else,
  // hence ENOENT.
  log::error(kTarget, "restart failed", {{"error", std::strerror(program.empty() ? ENOENT : errno)}});
  quit(1);
}

void GtkBackend::post(std::function<void()> fn) { impl_->queue->post(std::move(fn)); }

void GtkBackend::post_when_idle(std::function<void()> fn) { impl_->queue->post_when_idle(std::move(fn)); }

bool GtkBackend::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

}  // namespace vantu::framework::gtk
