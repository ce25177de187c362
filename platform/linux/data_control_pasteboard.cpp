/*
 * Follows the compositor's selection on a connection and thread of its own, while writes and plain
 * reads go to the wrapped board. After start() has bound the protocol, run() dispatches its
 * events: an offer is announced, its types are collected, and the selection event makes it current
 * and tells the subscriber. Requests for text or an image become jobs for that same thread,
 * because it owns the offers and the connection; their answers leave through `post_`. When the
 * connection ends, waiting and later requests are still answered, with nothing.
 */
#include "platform/linux/data_control_pasteboard.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace vantu::platform::wayland {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::clipboard";
// The history keeps at most 50,000 characters of text and 12 MiB of image; anything longer is not read whole.
constexpr std::size_t kMaxTextBytes = 256 * 1024;
constexpr std::size_t kMaxImageBytes = 12'582'912;
// How long the program that copied may take to hand its content over.
constexpr auto kAnswerWithin = std::chrono::seconds(2);

// Everything from `fd` until its writer closes it, within the time and the size; none past either.
std::optional<std::vector<std::uint8_t>> read_all(int fd, std::size_t limit) {
  std::vector<std::uint8_t> out;
  // One deadline for the whole transfer: a writer that trickles bytes does not get two more
  // seconds with each of them.
  const auto until = std::chrono::steady_clock::now() + kAnswerWithin;
  std::uint8_t buf[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Less than a millisecond left is cut to 0 and ends the wait. The check also keeps a negative
    // timeout from poll(), which would take it as waiting forever.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    // The writer closed its end. Content of no bytes is returned as an empty vector, which differs
    // from none.
    if (n == 0) return out;
    // Checked before appending, so `out` never exceeds the limit: with 262,000 bytes held and a
    // limit of 262,144, a read of 200 gives up, while one of 144 still fits.
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.insert(out.end(), buf, buf + n);
  }
}

// Three groups of state: the Wayland objects, used by the thread alone once it runs; the types and
// the callback, under `mu_`; and the job queue, under `jobs_mu_`.
class DataControlPasteboard final : public Pasteboard {
 public:
  DataControlPasteboard(std::shared_ptr<Pasteboard> inner, Post post)
      : inner_(std::move(inner)), post_(std::move(post)) {}
  ~DataControlPasteboard() override { stop(); }
  DataControlPasteboard(const DataControlPasteboard&) = delete;
  DataControlPasteboard& operator=(const DataControlPasteboard&) = delete;

  // Connects and looks for the protocol and a seat; false (nothing kept) when the compositor has either missing.
  bool start() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) return false;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // Both globals are announced during this roundtrip, through on_global. Any that is missing
    // sends the caller back to the wrapped board.
    if (wl_display_roundtrip(display_) < 0 || manager_ == nullptr || seat_ == nullptr) {
      log::info(kTarget, "clipboard: the compositor offers no data-control; watching through the toolkit");
      teardown();
      return false;
    }
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
    // Non-blocking at both ends: run() can read until the pipe is empty, and a caller posting a
    // job is never held up by a full one.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      teardown();
      return false;
    }
    // Started last, when the device and the pipe exist, since run() uses them without a lock.
    thread_ = std::thread([this] { run(); });
    log::info(kTarget, "clipboard: watching the compositor's selection through data-control");
    return true;
  }

  Result<std::optional<std::string>> read_text() override { return inner_->read_text(); }
  Status write_text(std::string_view text) override { return inner_->write_text(text); }
  Status write_png(const std::vector<std::uint8_t>& png) override { return inner_->write_png(png); }
  std::shared_ptr<Pasteboard> named(std::string_view name) override { return inner_->named(name); }

  // Counts selection events since start(), including one that empties the clipboard.
  std::int64_t change_count() override { return changes_.load(); }
  // The compositor sends every new selection: each one is told.
  bool notify_changes(std::function<void()> changed) override {
    std::lock_guard lock(mu_);
    changed_ = std::move(changed);
    return true;
  }

  void request_types(std::function<void(std::vector<std::string>)> done) override {
    std::vector<std::string> types;
    {
      std::lock_guard lock(mu_);
      // The types were already collected when the selection arrived, so this needs no trip to the
      // Wayland thread, only a copy under the lock.
      types = types_;
    }
    post_([done = std::move(done), types = std::move(types)] { done(types); });
  }

  void request_text(std::function<void(std::optional<std::string>)> done) override {
    on_wayland_thread([this, done = std::move(done)]() mutable {
      std::optional<std::string> text;
      // The types are read when the job runs, not when it was asked for, so they belong to the
      // same selection as `current_`; both change only on this thread.
      if (auto type = text_type(current_types()))
        if (auto bytes = receive(*type, kMaxTextBytes)) {
          std::string s(bytes->begin(), bytes->end());
          // Bytes that are not valid UTF-8, or that contain a NUL, give none rather than a damaged
          // string.
          if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) text = std::move(s);
        }
      post_([done = std::move(done), text = std::move(text)]() mutable { done(std::move(text)); });
    });
  }

  void request_image(std::function<void(std::optional<Image>)> done) override {
    on_wayland_thread([this, done = std::move(done)]() mutable {
      std::optional<Image> image;
      const auto types = current_types();
      if (std::find(types.begin(), types.end(), "image/png") != types.end())
        if (auto bytes = receive("image/png", kMaxImageBytes))
          if (auto size = png_size(*bytes)) image = Image{std::move(*bytes), size->first, size->second};
      post_([done = std::move(done), image = std::move(image)]() mutable { done(std::move(image)); });
    });
  }

 private:
  std::vector<std::string> current_types() {
    std::lock_guard lock(mu_);
    return types_;
  }

  // The selection's content in `type`, read from the program that offers it. Wayland thread.
  std::optional<std::vector<std::uint8_t>> receive(const std::string& type, std::size_t limit) {
    // No offer means an empty clipboard; after the connection has ended nobody would write into
    // the pipe.
    if (current_ == nullptr || dead_.load()) return std::nullopt;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(current_, type.c_str(), fds[1]);
    // The request must leave now, because this thread goes on to wait in read_all and would not
    // reach the flush in run().
    wl_display_flush(display_);
    ::close(fds[1]);
    // Our copy of the write end is closed by now; while it was open the pipe would never report
    // its end and each read would run into the deadline. No events are dispatched during the wait,
    // so `current_` stays the offer being read.
    auto bytes = read_all(fds[0], limit);
    ::close(fds[0]);
    return bytes;
  }

  // After the connection ended a job runs at once, and finds nothing to read.
  void on_wayland_thread(std::function<void()> job) {
    {
      std::lock_guard lock(jobs_mu_);
      // Tested under the lock that run() holds when it takes the last jobs and sets `dead_`. A job
      // is therefore either in that last batch or run by the caller below, and none is left
      // unanswered.
      if (!dead_.load()) {
        jobs_.push_back(std::move(job));
        // A moved-from std::function has no specified state, so it is cleared explicitly to show
        // below that the job was queued.
        job = nullptr;
      }
    }
    if (job) {
      job();
      return;
    }
    // The byte's value means nothing. Should the pipe be full, the failed write does no harm, as
    // the bytes in it already wake the thread.
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
  }

  void run() {
    const int fd = wl_display_get_fd(display_);
    for (;;) {
      while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
      // Sends requests made by handlers and jobs before sleeping.
      wl_display_flush(display_);
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int ready = ::poll(p, 2, -1);
      if (ready < 0) {
        wl_display_cancel_read(display_);
        if (errno == EINTR) continue;
        break;
      }
      if ((p[0].revents & POLLIN) != 0) {
        // A read that fails has already released the prepared read, so leaving the loop here needs
        // no cancel.
        if (wl_display_read_events(display_) < 0) break;
      } else {
        wl_display_cancel_read(display_);
      }
      if ((p[0].revents & (POLLERR | POLLHUP)) != 0) break;
      if (wl_display_dispatch_pending(display_) < 0) break;
      if ((p[1].revents & POLLIN) != 0) {
        char drain[64];
        // Emptied before the queue is taken: a job added after the swap writes its own byte and
        // wakes the next pass. The other order could swallow that byte and leave the job waiting.
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        if (stopping_.load()) break;
        std::deque<std::function<void()>> jobs;
        {
          std::lock_guard lock(jobs_mu_);
          // Swapped out so that the jobs run without the lock; one may wait two seconds for its
          // content, and other threads must be able to queue meanwhile.
          jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
      }
    }
    if (!stopping_.load()) log::warn(kTarget, "clipboard: the compositor's connection ended; no more copies are seen");
    // Whatever still waits is answered with nothing.
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(jobs_mu_);
      jobs.swap(jobs_);
      // Set together with the last swap, and before these jobs run, so receive() returns at once
      // and each callback still gets its answer.
      dead_.store(true);
    }
    for (auto& job : jobs) job();
  }

  void stop() {
    // Not joinable when start() failed; then only the teardown is left to do.
    if (thread_.joinable()) {
      stopping_ = true;
      const char byte = 1;
      (void)!::write(wake_[1], &byte, 1);
      // The teardown destroys objects that run() uses without a lock, so it has to wait for this
      // join.
      thread_.join();
    }
    teardown();
  }

  // Each pointer is cleared after its object goes, because this runs a second time from the
  // destructor after a failed start(). The connection is closed last: the destroy calls before it
  // still need it.
  void teardown() {
    for (auto& [offer, types] : pending_) zwlr_data_control_offer_v1_destroy(offer);
    pending_.clear();
    if (current_ != nullptr) zwlr_data_control_offer_v1_destroy(current_);
    current_ = nullptr;
    if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
    device_ = nullptr;
    if (manager_ != nullptr) zwlr_data_control_manager_v1_destroy(manager_);
    manager_ = nullptr;
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    seat_ = nullptr;
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    registry_ = nullptr;
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
    for (int& fd : wake_)
      if (fd >= 0) {
        ::close(fd);
        fd = -1;
      }
  }

  // ---- the protocol's events, on the Wayland thread (the first roundtrip's on the starting one) ----

  static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    // The first match is kept, so with several seats only the first one announced is followed. The
    // manager is bound at version 1 whatever the compositor offers.
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && self->manager_ == nullptr)
      self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr)
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

  static void on_offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    // Types arrive one event at a time, between the offer's announcement and its selection; for an
    // offer no longer in `pending_` they are ignored.
    if (auto it = self->pending_.find(offer); it != self->pending_.end()) it->second.emplace_back(type);
  }

  static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    self->pending_.emplace(offer, std::vector<std::string>{});
    // Attached within this event, since the offer's types follow directly and would be missed
    // without a listener.
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, self);
  }

  static void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    // The replaced offer is ours to destroy; the comparison spares it if the same one is announced
    // again.
    if (self->current_ != nullptr && self->current_ != offer) zwlr_data_control_offer_v1_destroy(self->current_);
    self->current_ = offer;
    std::vector<std::string> types;
    // A null offer is never in the map, so an emptied clipboard ends up with an empty type list.
    if (auto it = self->pending_.find(offer); it != self->pending_.end()) {
      types = std::move(it->second);
      self->pending_.erase(it);
    }
    std::function<void()> changed;
    {
      std::lock_guard lock(self->mu_);
      self->types_ = std::move(types);
      // Copied under the lock and called outside it, so the callback can use request_types() or
      // notify_changes() without deadlocking on `mu_`.
      changed = self->changed_;
    }
    // Raised before the callback, which then already sees the new count. The callback runs on the
    // Wayland thread, not through `post_`.
    self->changes_.fetch_add(1);
    if (changed) changed();
  }

  static void on_finished(void*, zwlr_data_control_device_v1*) {
    log::warn(kTarget, "clipboard: the compositor took the data-control device back");
  }

  static void on_primary_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
  }

  // libwayland keeps a pointer to the listener instead of copying it, so these tables have static
  // storage.
  static constexpr wl_registry_listener kRegistryListener{&on_global, &on_global_remove};
  static constexpr zwlr_data_control_offer_v1_listener kOfferListener{&on_offer_type};
  static constexpr zwlr_data_control_device_v1_listener kDeviceListener{&on_data_offer, &on_selection, &on_finished,
                                                                        &on_primary_selection};

  std::shared_ptr<Pasteboard> inner_;
  Post post_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  // Wayland thread only: offers announced and not yet the selection, with their types; the selection's offer.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> pending_;
  zwlr_data_control_offer_v1* current_ = nullptr;

  std::mutex mu_;
  std::vector<std::string> types_;  // the selection's types
  std::function<void()> changed_;   // told of each new selection
  std::atomic<std::int64_t> changes_{0};

  std::mutex jobs_mu_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<bool> dead_{false};
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes are the signature (8), the chunk's length (4), "IHDR" (4), the width (4) and the
  // height (4), which is as far as the reads below go.
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&png](std::size_t at) {
    // PNG stores numbers with the high byte first: 00 00 07 80 gives 0x780, a width of 1920. The
    // casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit an
    // int.
    return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
           std::uint32_t(png[at + 3]);
  };
  const std::uint32_t width = be32(16);
  const std::uint32_t height = be32(20);
  if (width == 0 || height == 0) return std::nullopt;
  return std::pair{width, height};
}

std::optional<std::string> text_type(const std::vector<std::string>& offered) {
  // The outer loop runs over our preferences, so the order of the offer does not matter:
  // {"text/plain", "UTF8_STRING"} gives UTF8_STRING.
  for (std::string_view wanted : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
    for (const std::string& t : offered)
      if (t == wanted) return t;
  return std::nullopt;
}

std::shared_ptr<Pasteboard> watch_through_data_control(std::shared_ptr<Pasteboard> inner, Post post) {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  // Without the variable the library would try "wayland-0", which may be another session's.
  if (display == nullptr || *display == '\0') return inner;
  // `inner` is copied rather than moved, as it is still the result when start() fails.
  auto watched = std::make_shared<DataControlPasteboard>(inner, std::move(post));
  if (!watched->start()) return inner;
  return watched;
}

}  // namespace vantu::platform::wayland
