// Work handed to the GTK main loop from any thread, and GObject references dropped there.
#include <memory>

#include "base/log.hpp"
#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {

// Tasks gather in a mutex-guarded deque, and one idle source on the default main context takes
// them all in a single batch. Idle posts first pass through a chain of low-priority sources, then
// join that same deque, so closing the queue stops them too.
std::shared_ptr<MainQueue> make_main_queue() { return std::make_shared<MainQueue>(); }

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  tasks_.push_back(std::move(fn));
  // Three posts before the loop turns share one source and run as one batch of three.
  if (scheduled_) return;
  scheduled_ = true;
  // The idle source holds a reference until it has run, so the queue outlives it.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, new std::shared_ptr<MainQueue>(shared_from_this()),
                  [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
}

namespace {

constexpr guint kIdleQuietMs = 200;

// Owned by whichever source is pending; the raw pointer passes from one to the next until the
// second idle turn frees it.
struct IdleWait {
  std::shared_ptr<MainQueue> queue;
  std::function<void()> fn;
  bool quiet_done = false;
};

gboolean idle_turn(gpointer data);

gboolean quiet_over(gpointer data) {
  static_cast<IdleWait*>(data)->quiet_done = true;
  g_idle_add_full(G_PRIORITY_LOW, &idle_turn, data, nullptr);
  return G_SOURCE_REMOVE;
}

// Runs twice per wait: the first turn starts the quiet timer, the second posts the task.
gboolean idle_turn(gpointer data) {
  auto* wait = static_cast<IdleWait*>(data);
  if (!wait->quiet_done) {
    g_timeout_add_full(G_PRIORITY_LOW, kIdleQuietMs, &quiet_over, wait, nullptr);
    return G_SOURCE_REMOVE;
  }
  std::unique_ptr<IdleWait> owned(wait);
  owned->queue->post(std::move(owned->fn));  // dropped when the queue has closed meanwhile
  return G_SOURCE_REMOVE;
}

}  // namespace

void MainQueue::post_when_idle(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
  }
  g_idle_add_full(G_PRIORITY_LOW, &idle_turn, new IdleWait{shared_from_this(), std::move(fn)}, nullptr);
}

gboolean MainQueue::drain(gpointer data) {
  MainQueue* self = static_cast<std::shared_ptr<MainQueue>*>(data)->get();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mu_);
    batch.swap(self->tasks_);
    // Cleared before the tasks run, outside the lock, so a task may post again: that work gets a
    // new source and a later turn.
    self->scheduled_ = false;
  }
  for (auto& task : batch) {
    // An exception must not unwind into GLib's C code or cost the rest of the batch its turn.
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
  // Declared before the lock, so the tasks are destroyed after it is released; a destructor that
  // posts would otherwise deadlock.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mu_);
  closed_ = true;
  dropped.swap(tasks_);
}

// Takes over the caller's reference; the release waits for a loop turn even when called on the
// main thread.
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

}  // namespace vantu::framework::gtk
