/*
 * Turns host replies and scene changes into new renders. start_state_load fetches the state,
 * set_state stores it and may move on from the splash, and set_scene swaps the screen; changed()
 * then tells the observer, which can call render.
 */
#include "ui/src/app/setup.hpp"

#include "ui/src/scenes/scenes.hpp"

namespace vantu::shell {

Setup::Setup(ipc::Invoker& invoker, Timers& timers) : invoker_(invoker), timers_(timers) {
  screen_ = scenes::make_screen(Scene::Splash, *this);
}

Setup::~Setup() { *alive_ = false; }

void Setup::start() { start_state_load(); }

void Setup::set_state(ipc::AppStateView state) {
  state_ = std::move(state);
  if (!state_->restoring && state_->notice && scene_ == Scene::Splash) {
    set_scene(Scene::Login);
    return;
  }
  changed();
}

void Setup::set_scene(Scene scene) {
  if (scene == scene_) return;
  scene_ = scene;
  // The old screen goes first, so that its timers stop before the new one starts its own.
  screen_.reset();
  ++screen_generation_;
  // While this is set, changed() stays quiet: a screen reporting from its constructor would
  // otherwise trigger a render with screen_ still empty.
  building_ = true;
  screen_ = scenes::make_screen(scene, *this);
  building_ = false;
  if (recorder_) recorder_(scene);
  changed();
}

void Setup::start_state_load() {
  std::weak_ptr<bool> alive = alive_;
  ipc::call<ipc::AppStateView>(invoker_, "app_state", [this, alive](Result<ipc::AppStateView> r) {
    if (alive.expired() || !r) return;
    // Read before the next line moves the reply away.
    const bool restoring = r->restoring;
    set_state(std::move(*r));
    if (restoring) {
      // The next poll is scheduled only after a reply, so a slow host does not pile up calls from
      // this chain.
      timers_.set_timeout(kRestoringPollMs, [this, alive] {
        if (!alive.expired()) start_state_load();
      });
    }
  });
}

void Setup::finish(std::function<void(Result<ipc::Unit>)> done) {
  std::weak_ptr<bool> alive = alive_;
  ipc::call<ipc::Unit>(invoker_, "setup_complete", [alive, done = std::move(done)](Result<ipc::Unit> r) {
    if (!alive.expired()) done(std::move(r));
  });
}

Node Setup::render() {
  // The number grows with each scene change ("screen-0", then "screen-1"), so the renderer builds
  // new elements instead of patching the old screen's.
  return scenes::render_stage(*this, screen_->render().keyed("screen-" + std::to_string(screen_generation_)));
}

}  // namespace vantu::shell
