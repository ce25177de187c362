#pragma once
// The shell's shared context: the last application state the host reported and the current scene, the
// readings every screen takes from them, and the services the screens use (command calls and timers).
// Everything runs on the page's single thread.

#include "ui/src/app/labels.hpp"
#include "ui/src/app/timers.hpp"
#include "ui/src/app/view.hpp"
#include "ui/src/ipc/call.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantu::shell {

// One screen of the stage; built when the scene takes its value, dropped when it leaves it.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual Node render() = 0;
};

class Setup {
 public:
  static constexpr int kRestoringPollMs = 400;

  Setup(ipc::Invoker& invoker, Timers& timers);
  ~Setup();
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  // What the start function does once the page runs: the first state load (the notice rule watches every
  // state that arrives).
  void start();

  const std::optional<ipc::AppStateView>& state() const { return state_; }
  Scene scene() const { return scene_; }

  // Readings of the state, as the screens use them.
  bool loading() const { return !state_ || state_->restoring; }
  bool onboarded() const { return state_ && state_->onboarding_completed; }
  bool signed_in() const { return state_ && state_->user.has_value(); }
  std::optional<ipc::Notice> notice() const { return state_ ? state_->notice : std::nullopt; }
  std::string user_name() const { return state_ && state_->user ? display_name(*state_->user) : std::string(); }

  // Stores a new state and applies the notice rule: a notice that arrives, with restoring over, while the
  // splash shows takes the user straight to sign-in.
  void set_state(ipc::AppStateView state);
  // Moves to another screen; the same scene again changes nothing.
  void set_scene(Scene scene);
  // Where a reloaded page resumes: the scene the page recorded before it went (see set_scene_recorder). Called
  // before start; the notice rule then acts only if that is the splash.
  void resume(Scene scene) { set_scene(scene); }
  // Told every scene the shell enters, so that the page can record it where a reload finds it.
  void set_scene_recorder(std::function<void(Scene)> recorder) { recorder_ = std::move(recorder); }

  // Asks the host for its state; again every 400 ms while it reports that it is restoring a sign-in.
  // A failed call ends the load silently.
  void start_state_load();
  // Asks the host to finish set-up; on success the host closes this window.
  void finish(std::function<void(Result<ipc::Unit>)> done);

  ipc::Invoker& invoker() { return invoker_; }
  Timers& timers() { return timers_; }

  // The observer is told after every change of a shown value; the page binding renders again.
  void set_observer(std::function<void()> observer) { observer_ = std::move(observer); }
  void changed() {
    if (observer_ && !building_) observer_();
  }

  // The whole stage as it stands now.
  Node render();

 private:
  ipc::Invoker& invoker_;
  Timers& timers_;
  std::optional<ipc::AppStateView> state_;
  Scene scene_ = Scene::Splash;
  std::shared_ptr<Screen> screen_;
  std::uint64_t screen_generation_ = 0;
  std::function<void()> observer_;
  std::function<void(Scene)> recorder_;
  bool building_ = false;  // a screen is being built; set_scene reports the change once it is in place
  // Shared with pending calls and timers, so that a reply arriving after the shell is gone does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantu::shell
