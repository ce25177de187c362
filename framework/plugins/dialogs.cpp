/*
 * Translates the application's requests into dialog descriptions, hands them to the shower and
 * turns its answers into a bool or an optional path. The folder, file and save forms all pass
 * through file(), which reduces the list of paths to one. Each blocking form starts its callback
 * form inside wait_for, which parks the calling thread on a future until the callback fires or
 * shutdown begins.
 */
#include "framework/plugins/dialogs.hpp"

#include <chrono>
#include <future>

namespace vantu::framework::plugins {

template <class T, class Call>
T Dialogs::wait_for(Call call) {
  // The callback shares ownership of the promise, so an answer that comes after the wait was given
  // up at shutdown still has somewhere to go.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The callback may run only once, since a second set_value throws.
  call([promise](T value) { promise->set_value(std::move(value)); });
  // With no stopping function the wait has no end but the answer. Otherwise the flag is polled
  // every 50 ms, and giving up returns T{}: false for a message, no path for a picker.
  if (!stopping_) return future.get();
  // The answer comes from the main thread, which stops serving dialogs at shutdown.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (stopping_()) return T{};
  return future.get();
}

void Dialogs::message(MessageKind kind, std::string title, std::string text, std::string ok_label,
                      std::string cancel_label, std::function<void(bool)> done, std::string parent) {
  MessageDialog d;
  d.kind = kind;
  d.title = std::move(title);
  d.message = std::move(text);
  d.parent_label = std::move(parent);
  // One label is enough to switch to custom buttons, and the other is then passed on empty.
  if (!ok_label.empty() || !cancel_label.empty()) {
    d.buttons = MessageButtons::OkCancelCustom;
    d.ok_label = std::move(ok_label);
    d.cancel_label = std::move(cancel_label);
  }
  shower_->show_message(d, std::move(done));
}

void Dialogs::file(FileDialog dialog, std::function<void(PathAnswer)> done) {
  // A missing list and an empty one both count as cancelled; of several paths only the first is
  // used.
  shower_->show_file(dialog, [done = std::move(done)](std::optional<std::vector<std::string>> paths) {
    if (paths && !paths->empty()) done(std::filesystem::path(paths->front()));
    else done(std::nullopt);
  });
}

void Dialogs::pick_folder(std::string title, std::function<void(PathAnswer)> done, std::string parent,
                          std::filesystem::path folder) {
  FileDialog d;
  d.mode = FileDialog::Mode::OpenFolder;
  d.title = std::move(title);
  d.directory = folder.string();
  d.parent_label = std::move(parent);
  file(std::move(d), std::move(done));
}

void Dialogs::pick_file(std::string title, std::function<void(PathAnswer)> done, std::string parent) {
  FileDialog d;
  d.mode = FileDialog::Mode::OpenFile;
  d.title = std::move(title);
  d.parent_label = std::move(parent);
  file(std::move(d), std::move(done));
}

void Dialogs::save_file(std::string title, std::filesystem::path folder, std::string file_name,
                        std::function<void(PathAnswer)> done, std::string parent) {
  FileDialog d;
  d.mode = FileDialog::Mode::Save;
  d.title = std::move(title);
  d.directory = folder.string();
  d.file_name = std::move(file_name);
  d.parent_label = std::move(parent);
  file(std::move(d), std::move(done));
}

bool Dialogs::message_blocking(MessageKind kind, std::string title, std::string text, std::string ok_label,
                               std::string cancel_label) {
  // Capturing by reference is sound because wait_for invokes this lambda before it starts waiting;
  // only done outlives the call, and it is moved along.
  return wait_for<bool>([&](auto done) {
    message(kind, std::move(title), std::move(text), std::move(ok_label), std::move(cancel_label), std::move(done));
  });
}
PathAnswer Dialogs::pick_folder_blocking(std::string title, std::filesystem::path folder) {
  return wait_for<PathAnswer>(
      [&](auto done) { pick_folder(std::move(title), std::move(done), {}, std::move(folder)); });
}
PathAnswer Dialogs::pick_file_blocking(std::string title) {
  return wait_for<PathAnswer>([&](auto done) { pick_file(std::move(title), std::move(done)); });
}
PathAnswer Dialogs::save_file_blocking(std::string title, std::filesystem::path folder, std::string file_name) {
  return wait_for<PathAnswer>(
      [&](auto done) { save_file(std::move(title), std::move(folder), std::move(file_name), std::move(done)); });
}

}  // namespace vantu::framework::plugins
