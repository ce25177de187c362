/*
 * Runs the in-memory backend's main-thread work and hands out copies of what it has recorded.
 * Tasks enter through post() and post_when_idle() and run on whichever thread calls pump(),
 * directly or through pump_until() or run(), until quit() ends run(). One lock, queue_mu, covers
 * both queues, the exit code and the quit and restart flags; another, mu, covers the windows, page
 * records, origins and menu. Neither is held while a task runs.
 */
#include "framework/headless/headless.hpp"

#include <algorithm>

#include "framework/headless/impl.hpp"

namespace vantu::framework::headless {

bool PendingCall::done() const {
  std::lock_guard lock(mu_);
  return r_.state != CallResult::State::Pending;
}

CallResult PendingCall::result() const {
  std::lock_guard lock(mu_);
  // Copied under the lock, so the caller's result stays as it was even if an answer arrives later.
  return r_;
}

bool PendingScheme::done() const {
  std::lock_guard lock(mu_);
  return response_.has_value();
}

std::optional<SchemeResponse> PendingScheme::response() const {
  std::lock_guard lock(mu_);
  return response_;
}

int PendingScheme::answers() const {
  std::lock_guard lock(mu_);
  return answers_;
}

HeadlessBackend::HeadlessBackend() : impl_(std::make_unique<Impl>()) {
  Monitor m;
  m.name = "headless-0";
  m.size = {1920, 1080};
  m.work_size = {1920, 1080};
  impl_->monitors.push_back(m);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
HeadlessBackend::~HeadlessBackend() = default;

// ---- main loop ----

std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    // The task is moved out and the lock dropped before it runs, so it can post more work without
    // locking queue_mu twice. The queue is chosen afresh each round: with A queued and I1, I2
    // idle, where I1 posts B, the order is A, I1, B, I2 and the answer is 4. A task that keeps
    // reposting itself keeps pump() from returning.
    std::function<void()> fn;
    {
      std::lock_guard lock(impl_->queue_mu);
      // Idle work runs only once nothing else waits, one task at a time, as a main loop runs its idle sources.
      auto& from = !impl_->queue.empty() ? impl_->queue : impl_->idle_queue;
      if (from.empty()) return ran;
      fn = std::move(from.front());
      from.pop_front();
    }
    fn();
    ++ran;
  }
}

bool HeadlessBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition may turn on another thread without posting anything here, so the wait is cut in short
  // slices rather than waiting for main-thread work alone.
  constexpr auto kSlice = std::chrono::milliseconds(5);
  for (;;) {
    pump();
    // Tested after pumping and before the deadline, so even a zero timeout runs the waiting work
    // and checks once. No lock is held here, so done() may call the read-back methods.
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::unique_lock lock(impl_->queue_mu);
    // Only ordinary work ends a slice early; idle work posted meanwhile waits for the slice to
    // end. With 2 ms left, the deadline cuts the slice to 2 ms.
    impl_->queue_cv.wait_until(lock, std::min(deadline, now + kSlice), [&] { return !impl_->queue.empty(); });
  }
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(impl_->queue_mu);
  return impl_->exit_code;
}

bool HeadlessBackend::restarted() const {
  std::lock_guard lock(impl_->queue_mu);
  return impl_->restarted;
}

// The host is borrowed, not owned, so it must outlive its use here until detach() clears the
// pointer.
void HeadlessBackend::attach(BackendHost& host) { impl_->host = &host; }

void HeadlessBackend::detach() { impl_->host = nullptr; }

int HeadlessBackend::run() {
  for (;;) {
    pump();
    std::unique_lock lock(impl_->queue_mu);
    // Looked at only after pump() has emptied both queues, so work queued before quit() still
    // runs.
    if (impl_->quit_requested) return impl_->exit_code.value_or(0);
    // The condition is tested under the lock the posters take, so a task posted between pump() and
    // this wait is not missed.
    impl_->queue_cv.wait(lock,
                         [&] { return !impl_->queue.empty() || !impl_->idle_queue.empty() || impl_->quit_requested; });
  }
}

void HeadlessBackend::quit(int code) {
  std::lock_guard lock(impl_->queue_mu);
  // The first code stands: quit(3) followed by quit(0) still exits with 3.
  if (!impl_->exit_code) impl_->exit_code = code;
  impl_->quit_requested = true;
  impl_->queue_cv.notify_all();
}

void HeadlessBackend::restart() {
  {
    std::lock_guard lock(impl_->queue_mu);
    impl_->restarted = true;
  }
  // quit() locks queue_mu itself, so the block above must have released it. After an earlier
  // quit(3), the code stays 3.
  quit(0);
}

void HeadlessBackend::post(std::function<void()> fn) {
  std::lock_guard lock(impl_->queue_mu);
  impl_->queue.push_back(std::move(fn));
  impl_->queue_cv.notify_all();
}

void HeadlessBackend::post_when_idle(std::function<void()> fn) {
  std::lock_guard lock(impl_->queue_mu);
  impl_->idle_queue.push_back(std::move(fn));
  impl_->queue_cv.notify_all();
}

bool HeadlessBackend::is_main_thread() const { return std::this_thread::get_id() == impl_->main_id; }

// ---- pages ----

void HeadlessBackend::set_page_origins(const std::vector<std::string>& origins) {
  std::lock_guard lock(impl_->mu);
  impl_->page_origins = origins;
}

std::vector<std::string> HeadlessBackend::page_origins() const {
  std::lock_guard lock(impl_->mu);
  return impl_->page_origins;
}

// ---- reading back ----

bool HeadlessBackend::has_window(std::string_view label) const {
  std::lock_guard lock(impl_->mu);
  return impl_->windows.contains(label);
}

WindowRecord HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? WindowRecord{} : it->second;
}

std::vector<std::string> HeadlessBackend::labels() const {
  std::lock_guard lock(impl_->mu);
  return impl_->order;
}

std::vector<std::string> HeadlessBackend::destroyed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->destroyed;
}

std::vector<std::pair<std::string, std::string>> HeadlessBackend::page_loads() const {
  std::lock_guard lock(impl_->mu);
  return impl_->page_loads;
}

std::vector<std::pair<std::string, Json>> HeadlessBackend::emitted(std::string_view label) const {
  std::vector<std::pair<std::string, Json>> out;
  // The loop keeps the returned record alive and walks that copy, with mu already released.
  for (const auto& m : window(label).ipc_messages) {
    // With exceptions off, malformed text parses to a discarded value, which is not an object and
    // is skipped. A message without a payload, such as {"event":"saved"}, is listed with null.
    Json j = Json::parse(m, nullptr, false);
    if (j.is_object() && j.contains("event"))
      out.emplace_back(j["event"].get<std::string>(), j.value("payload", Json()));
  }
  return out;
}

std::vector<std::string> HeadlessBackend::evaluated(std::string_view label) const { return window(label).evaluated; }

std::optional<Menu> HeadlessBackend::app_menu() const {
  std::lock_guard lock(impl_->mu);
  return impl_->menu;
}

}  // namespace vantu::framework::headless
