#include "platform/linux/gtk_pasteboard.hpp"

#include <gtk/gtk.h>

#include <climits>
#include <future>
#include <memory>
#include <string>

namespace vantu::platform::gtk {
namespace {

using TextPromise = std::promise<std::optional<std::string>>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::shared_ptr<TextPromise>> promise(static_cast<std::shared_ptr<TextPromise>*>(data));
  (*promise)->set_value(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
}

GtkClipboard* general_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

}  // namespace

GtkPasteboard::GtkPasteboard(Post post, std::function<bool()> on_main, std::chrono::milliseconds answer_within)
    : post_(std::move(post)), on_main_(std::move(on_main)), answer_within_(answer_within) {}

Result<std::optional<std::string>> GtkPasteboard::read_text() {
  // The answer arrives through the main loop, which this thread would be holding up.
  if (on_main_()) return Error("the clipboard is not read on the main thread");
  auto promise = std::make_shared<TextPromise>();
  auto answer = promise->get_future();
  post_([promise] {
    gtk_clipboard_request_text(general_clipboard(), on_text, new std::shared_ptr<TextPromise>(promise));
  });
  if (answer.wait_for(answer_within_) != std::future_status::ready) return Error("the clipboard did not answer");
  return answer.get();
}

Status GtkPasteboard::write_text(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return Error("the text is too long for the clipboard");
  auto set = [owned = std::string(text)] {
    gtk_clipboard_set_text(general_clipboard(), owned.data(), static_cast<gint>(owned.size()));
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
