#include "framework/plugins/dialogs.hpp"

#include <future>

namespace vantu::framework::plugins {

namespace {
template <class T, class Call>
T wait_for(Call call) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  call([promise](T value) { promise->set_value(std::move(value)); });
  return future.get();
}
}  // namespace

bool message_blocking(Dialogs& d, MessageDialog dialog) {
  return wait_for<bool>([&](auto done) { d.message(std::move(dialog), std::move(done)); });
}
PathAnswer pick_folder_blocking(Dialogs& d, FileDialog dialog) {
  return wait_for<PathAnswer>([&](auto done) { d.pick_folder(std::move(dialog), std::move(done)); });
}
PathAnswer pick_file_blocking(Dialogs& d, FileDialog dialog) {
  return wait_for<PathAnswer>([&](auto done) { d.pick_file(std::move(dialog), std::move(done)); });
}
PathAnswer save_file_blocking(Dialogs& d, FileDialog dialog) {
  return wait_for<PathAnswer>([&](auto done) { d.save_file(std::move(dialog), std::move(done)); });
}

void ScriptedDialogs::push_answer(Answer answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

std::vector<ScriptedDialogs::Request> ScriptedDialogs::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::next() {
  if (answers_.empty()) return std::nullopt;
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

void ScriptedDialogs::message(MessageDialog dialog, std::function<void(bool)> done) {
  bool answer = false;
  {
    std::lock_guard lock(mu_);
    requests_.push_back({Kind::Message, std::move(dialog)});
    if (auto a = next(); a && std::holds_alternative<bool>(*a)) answer = std::get<bool>(*a);
  }
  done(answer);
}

void ScriptedDialogs::path_request(Kind kind, FileDialog dialog, const std::function<void(PathAnswer)>& done) {
  PathAnswer answer;
  {
    std::lock_guard lock(mu_);
    requests_.push_back({kind, std::move(dialog)});
    if (auto a = next(); a && std::holds_alternative<PathAnswer>(*a)) answer = std::get<PathAnswer>(*a);
  }
  done(std::move(answer));
}

void ScriptedDialogs::pick_folder(FileDialog d, std::function<void(PathAnswer)> done) {
  path_request(Kind::PickFolder, std::move(d), done);
}
void ScriptedDialogs::pick_file(FileDialog d, std::function<void(PathAnswer)> done) {
  path_request(Kind::PickFile, std::move(d), done);
}
void ScriptedDialogs::save_file(FileDialog d, std::function<void(PathAnswer)> done) {
  path_request(Kind::SaveFile, std::move(d), done);
}

}  // namespace vantu::framework::plugins
