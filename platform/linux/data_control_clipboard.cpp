/*
 * Connects to the session's Wayland display and offers text as the clipboard selection from a
 * thread of its own. open() binds the manager and the seat and runs both roundtrips on the calling
 * thread; from then on run() alone drives the connection until the destructor has joined it.
 * write_text() only leaves the text in a one-place slot under the mutex and bumps an eventfd,
 * which wakes run() to take the text and offer it. Programs that paste are served by send() on
 * that same thread, until cancelled() ends the offer.
 */
#include "platform/linux/data_control_clipboard.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace vantu::platform::wayland {
namespace {

constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

}  // namespace

// The Wayland pointers are set before the thread starts and then belong to it, so they need no
// lock; `pending` and `stopping` cross threads and are touched only under `mu`.
struct DataControlClipboard::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  std::vector<zwlr_data_control_offer_v1*> offers;  // offers of other programs' copies; we read none of them
  int wake = -1;
  std::thread thread;

  std::mutex mu;
  // A single slot, not a queue: when "a" and then "b" are written before the thread wakes, only
  // "b" is offered.
  std::optional<std::string> pending;  // the next text to offer
  bool stopping = false;

  // One offered text: what the source sends until the compositor cancels it.
  struct Offered {
    Impl* impl;
    std::string text;
  };

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<Impl*>(data);
    // Binding above the announced version is a protocol error, hence the minimum: a compositor
    // announcing 1 gets 1, one announcing 5 gets 2.
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && self->manager == nullptr)
      self->manager = static_cast<zwlr_data_control_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr)
      self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}

  static void send(void* data, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
    // The requested type is ignored because each name in kTextTypes stands for the same bytes.
    const std::string& text = static_cast<Offered*>(data)->text;
    std::size_t done = 0;
    // write() may take only a part: with 4 of 10 bytes taken, the next call starts at byte 4 with
    // 6 left.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  static void cancelled(void* data, zwlr_data_control_source_v1* source) {
    // Frees what offer() allocated. It cannot go sooner, since send() may be called many times and
    // reads the text each time.
    delete static_cast<Offered*>(data);
    zwlr_data_control_source_v1_destroy(source);
  }

  static void data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<Impl*>(data)->offers.push_back(offer);
  }
  static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* current) {
    auto* self = static_cast<Impl*>(data);
    // Offers belong to the client, so the outdated ones are destroyed here. With A and B held and
    // B current, A goes; a null `current` (empty clipboard) clears them all.
    std::erase_if(self->offers, [current](zwlr_data_control_offer_v1* offer) {
      if (offer == current) return false;
      zwlr_data_control_offer_v1_destroy(offer);
      return true;
    });
  }
  static void finished(void*, zwlr_data_control_device_v1*) {}
  static void primary_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

  void offer(std::string text) {
    auto* source = zwlr_data_control_manager_v1_create_data_source(manager);
    if (source == nullptr) return;
    static const zwlr_data_control_source_v1_listener source_listener = {&send, &cancelled};
    zwlr_data_control_source_v1_add_listener(source, &source_listener, new Offered{this, std::move(text)});
    // The protocol wants every type announced before the source becomes the selection.
    for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(source, type);
    zwlr_data_control_device_v1_set_selection(device, source);
  }

  void run() {
    const int fd = wl_display_get_fd(display);
    for (;;) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      // Sends what offer() queued in the last pass; without it the requests would sit in the
      // buffer while poll() sleeps.
      wl_display_flush(display);
      pollfd fds[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        wl_display_cancel_read(display);
        return;
      }
      // A successful prepare_read must be matched by either read_events or cancel_read, so one of
      // the two runs on each pass, also after EINTR, when no event bit is set.
      if ((fds[0].revents & POLLIN) != 0) {
        if (wl_display_read_events(display) != 0) return;  // the compositor went away
      } else {
        wl_display_cancel_read(display);
      }
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
      wl_display_dispatch_pending(display);
      if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)::read(wake, &count, sizeof count);
        std::optional<std::string> text;
        {
          std::lock_guard lock(mu);
          if (stopping) return;
          // The exchange empties the slot; a plain move would leave the optional engaged and offer
          // a moved-from string at the next wake-up.
          text = std::exchange(pending, std::nullopt);
        }
        if (text) offer(std::move(*text));
      }
    }
  }
};

std::shared_ptr<DataControlClipboard> DataControlClipboard::open() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->display = wl_display_connect(nullptr);
  if (impl->display == nullptr) return nullptr;
  static const wl_registry_listener registry_listener = {&Impl::global, &Impl::global_remove};
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &registry_listener, impl.get());
  // The globals are announced during this roundtrip, so a manager or seat still null afterwards
  // does not exist.
  wl_display_roundtrip(impl->display);
  if (impl->manager == nullptr || impl->seat == nullptr) {
    if (impl->manager != nullptr) zwlr_data_control_manager_v1_destroy(impl->manager);
    if (impl->seat != nullptr) wl_seat_destroy(impl->seat);
    wl_registry_destroy(impl->registry);
    wl_display_disconnect(impl->display);
    return nullptr;
  }
  impl->device = zwlr_data_control_manager_v1_get_data_device(impl->manager, impl->seat);
  static const zwlr_data_control_device_v1_listener device_listener = {&Impl::data_offer, &Impl::selection,
                                                                       &Impl::finished, &Impl::primary_selection};
  zwlr_data_control_device_v1_add_listener(impl->device, &device_listener, impl.get());
  wl_display_roundtrip(impl->display);
  impl->wake = ::eventfd(0, EFD_CLOEXEC);
  // The Impl stays at the same heap address when its unique_ptr moves into the object, so the
  // thread's pointer holds until the destructor, which joins first.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::shared_ptr<DataControlClipboard>(new DataControlClipboard(std::move(impl)));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DataControlClipboard::~DataControlClipboard() {
  {
    std::lock_guard lock(impl_->mu);
    // Set before the wake-up, so the thread finds it when it reads the eventfd; a text still
    // pending is then dropped.
    impl_->stopping = true;
  }
  const std::uint64_t one = 1;
  (void)::write(impl_->wake, &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->wake);
  // The connection goes with every object on it; the compositor cancels what we offered.
  wl_display_disconnect(impl_->display);
}

// Success means the text was handed to the thread, not that the compositor has taken it.
Status DataControlClipboard::write_text(std::string text) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->pending = std::move(text);
  }
  const std::uint64_t one = 1;
  if (::write(impl_->wake, &one, sizeof one) != sizeof one) return Error("the Wayland clipboard did not answer");
  return {};
}

}  // namespace vantu::platform::wayland
