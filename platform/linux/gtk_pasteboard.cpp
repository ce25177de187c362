/*
 * Reads, writes and watches one GTK selection, either the general clipboard or a named board.
 * Writes and the blocking text read can be called from other threads: they post a function to the
 * main thread and wait a limited time for it. The request and watch methods call GTK directly and
 * so belong on the main thread. Text written to the general clipboard may also be copied to the
 * Wayland clipboard.
 */
#include "platform/linux/gtk_pasteboard.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <future>
#include <memory>
#include <string>

#include "platform/linux/data_control_clipboard.hpp"

namespace vantu::platform::gtk {
namespace {

// Whether one of our windows has the keyboard. Main thread.
bool a_window_of_ours_is_active() {
  // The list is ours to free, but the windows in it are not.
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* w = windows; w != nullptr && !active; w = w->next) active = gtk_window_is_active(GTK_WINDOW(w->data));
  g_list_free(windows);
  return active;
}

// Our windows on Xwayland, none of them active: the compositor may not carry this X11 copy over to its Wayland
// programs (KWin does so only while an X11 window is active), so it goes to the Wayland clipboard as well, where
// the compositor offers that. Main thread.
void also_to_wayland(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  // Comparing the type's name needs no X11 header.
  const bool on_x11 = display != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
  if (!on_x11 || a_window_of_ours_is_active()) return;
  // Opened at the first write that needs it and kept for the life of the process; a null result is
  // kept too, so opening is not tried again.
  static const std::shared_ptr<wayland::DataControlClipboard> wayland = wayland::DataControlClipboard::open();
  if (wayland) (void)wayland->write_text(text);
}

using TextPromise = std::promise<std::optional<std::string>>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  // Takes over the heap-allocated share made in read_text. That share keeps the promise alive even
  // when the reader has already given up waiting.
  std::unique_ptr<std::shared_ptr<TextPromise>> promise(static_cast<std::shared_ptr<TextPromise>*>(data));
  (*promise)->set_value(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
}

GtkClipboard* general_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// A callback on its way through GTK's untyped data pointer: the request method allocates it, and
// the matching handler below casts it back to the same type, calls it once and frees it.
template <class T>
using Done = std::function<void(T)>;

void on_targets(GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
  std::unique_ptr<Done<std::vector<std::string>>> done(static_cast<Done<std::vector<std::string>>*>(data));
  std::vector<std::string> names;
  // When the clipboard offers nothing, atoms is null and the callback gets an empty list.
  for (gint i = 0; atoms != nullptr && i < n; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name != nullptr) names.emplace_back(name);
    g_free(name);
  }
  (*done)(std::move(names));
}

void on_board_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<Done<std::optional<std::string>>> done(static_cast<Done<std::optional<std::string>>*>(data));
  (*done)(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
}

// Null pixels and a failed encoding both answer with no image, so the requester hears back in
// either case. The pixbuf belongs to GTK and is not released here.
void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  using Image = Pasteboard::Image;
  std::unique_ptr<Done<std::optional<Image>>> done(static_cast<Done<std::optional<Image>>*>(data));
  if (pixbuf == nullptr) return (*done)(std::nullopt);
  gchar* buffer = nullptr;
  gsize length = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr)) return (*done)(std::nullopt);
  Image image;
  image.png.assign(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + length);
  g_free(buffer);
  // Clamped before the cast, since a negative value would turn into a huge unsigned one.
  image.width = static_cast<std::uint32_t>(std::max(0, gdk_pixbuf_get_width(pixbuf)));
  image.height = static_cast<std::uint32_t>(std::max(0, gdk_pixbuf_get_height(pixbuf)));
  (*done)(std::move(image));
}

}  // namespace

GtkPasteboard::GtkPasteboard(Post post, std::function<bool()> on_main, std::chrono::milliseconds answer_within,
                             std::string selection)
    : post_(std::move(post)),
      on_main_(std::move(on_main)),
      answer_within_(answer_within),
      selection_(std::move(selection)) {}

namespace {
// A name other than "CLIPBOARD" becomes an X selection atom, created on first use.
GtkClipboard* board_of(const std::string& selection) {
  return selection == "CLIPBOARD" ? general_clipboard() : gtk_clipboard_get(gdk_atom_intern(selection.c_str(), FALSE));
}
}  // namespace

void GtkPasteboard::watch() {
  // A second connection would count each owner change twice.
  if (watching_) return;
  watching_ = true;
  // Boards live as long as the application (named ones are kept by the general one), and so does the counter.
  auto on_owner_change = +[](GtkClipboard*, GdkEvent*, gpointer data) {
    auto* changes = static_cast<Changes*>(data);
    // Counted before the callback runs, so a callback that reads the count sees the new value.
    changes->count.fetch_add(1);
    if (changes->changed) changes->changed();
  };
  g_signal_connect(board_of(selection_), "owner-change", G_CALLBACK(on_owner_change), changes_.get());
}

std::int64_t GtkPasteboard::change_count() {
  // Counting begins with the first call, so earlier changes are not included.
  watch();
  return changes_->count.load();
}

bool GtkPasteboard::notify_changes(std::function<void()> changed) {
  GdkDisplay* display = gdk_display_get_default();
  // Owner changes are reported reliably only where the X server supports selection notification;
  // elsewhere the caller gets false and the callback is not kept.
  if (display == nullptr || g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0 ||
      !gdk_display_supports_selection_notification(display))
    return false;
  // The signal handler looks the callback up at each change, so a later call replaces it without
  // connecting again.
  changes_->changed = std::move(changed);
  watch();
  return true;
}

void GtkPasteboard::request_types(std::function<void(std::vector<std::string>)> done) {
  gtk_clipboard_request_targets(board_of(selection_), on_targets, new Done<std::vector<std::string>>(std::move(done)));
}

void GtkPasteboard::request_text(std::function<void(std::optional<std::string>)> done) {
  gtk_clipboard_request_text(board_of(selection_), on_board_text,
                             new Done<std::optional<std::string>>(std::move(done)));
}

void GtkPasteboard::request_image(std::function<void(std::optional<Image>)> done) {
  gtk_clipboard_request_image(board_of(selection_), on_image, new Done<std::optional<Image>>(std::move(done)));
}

Status GtkPasteboard::on_main_thread(std::function<void()> fn) {
  // Posting from the main thread and then waiting would block the very loop that has to run the
  // function.
  if (on_main_()) {
    fn();
    return {};
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  if (finished.wait_for(answer_within_) != std::future_status::ready) return Error("the clipboard did not answer");
  return {};
}

Status GtkPasteboard::write_png(const std::vector<std::uint8_t>& png) {
  // Two outcomes are kept apart: written tells whether the main thread ran the function in time,
  // result whether the image was decoded and set.
  Status result;
  auto written = on_main_thread([&, selection = selection_] {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
      result = Error("no PNG reader");
      return;
    }
    GError* error = nullptr;
    // Closing is part of the check, since data that ends too early may be noticed only there.
    const bool read =
        gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
    // The loader owns this pixbuf, so it is released last, after the clipboard has taken the
    // image.
    GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf == nullptr) {
      result = Error(error != nullptr ? error->message : "not a PNG image");
    } else {
      GtkClipboard* board = board_of(selection);
      gtk_clipboard_set_image(board, pixbuf);
      // A null list allows every format to be stored, so a clipboard manager can keep the content
      // after the application exits.
      gtk_clipboard_set_can_store(board, nullptr, 0);
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
  });
  if (!written) return written;
  return result;
}

std::shared_ptr<Pasteboard> GtkPasteboard::named(std::string_view name) {
  if (name.empty()) return nullptr;
  std::lock_guard lock(named_mu_);
  // The same name gives the same board each time, and the lock keeps two threads from creating it
  // twice. A new board shares this one's posting function and time limit.
  auto& board = named_[std::string(name)];
  if (!board) board = std::make_shared<GtkPasteboard>(post_, on_main_, answer_within_, std::string(name));
  return board;
}

Result<std::optional<std::string>> GtkPasteboard::read_text() {
  // The answer arrives through the main loop, which this thread would be holding up.
  if (on_main_()) return Error("the clipboard is not read on the main thread");
  auto promise = std::make_shared<TextPromise>();
  auto answer = promise->get_future();
  post_([promise, selection = selection_] {
    gtk_clipboard_request_text(board_of(selection), on_text, new std::shared_ptr<TextPromise>(promise));
  });
  if (answer.wait_for(answer_within_) != std::future_status::ready) return Error("the clipboard did not answer");
  return answer.get();
}

Status GtkPasteboard::write_text(std::string_view text) {
  // GTK takes the length as a gint, so a larger size would not survive the cast.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return Error("the text is too long for the clipboard");
  // Text and selection are copied into the function because it may run after this call has timed
  // out; the error therefore does not mean that the text will stay unwritten.
  auto set = [owned = std::string(text), selection = selection_] {
    GtkClipboard* board = board_of(selection);
    gtk_clipboard_set_text(board, owned.data(), static_cast<gint>(owned.size()));
    gtk_clipboard_set_can_store(board, nullptr, 0);
    // Named boards stay on their own selection and are not copied to Wayland.
    if (selection == "CLIPBOARD") also_to_wayland(owned);
  };
  if (on_main_()) {
    set();
    return {};
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_([set = std::move(set), done] {
    set();
    done->set_value();
  });
  if (finished.wait_for(answer_within_) != std::future_status::ready) return Error("the clipboard did not answer");
  return {};
}

}  // namespace vantu::platform::gtk
