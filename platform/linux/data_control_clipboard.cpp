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

namespace vantu::platform::wayland {
namespace {

// The protocol's four interfaces as its XML declares them (version 2 of the manager and the device).
extern const wl_interface kManager, kDevice, kSource, kOffer;

const wl_interface* source_types[] = {&kSource};
const wl_interface* device_types[] = {&kDevice, &wl_seat_interface};
const wl_interface* offer_types[] = {&kOffer};
const wl_interface* no_types[] = {nullptr, nullptr};

const wl_message manager_requests[] = {
    {"create_data_source", "n", source_types}, {"get_data_device", "no", device_types}, {"destroy", "", no_types}};
const wl_message device_requests[] = {
    {"set_selection", "?o", source_types}, {"destroy", "", no_types}, {"set_primary_selection", "2?o", source_types}};
const wl_message device_events[] = {{"data_offer", "n", offer_types},
                                    {"selection", "?o", offer_types},
                                    {"finished", "", no_types},
                                    {"primary_selection", "2?o", offer_types}};
const wl_message source_requests[] = {{"offer", "s", no_types}, {"destroy", "", no_types}};
const wl_message source_events[] = {{"send", "sh", no_types}, {"cancelled", "", no_types}};
const wl_message offer_requests[] = {{"receive", "sh", no_types}, {"destroy", "", no_types}};
const wl_message offer_events[] = {{"offer", "s", no_types}};

const wl_interface kManager = {"zwlr_data_control_manager_v1", 2, 3, manager_requests, 0, nullptr};
const wl_interface kDevice = {"zwlr_data_control_device_v1", 2, 3, device_requests, 4, device_events};
const wl_interface kSource = {"zwlr_data_control_source_v1", 1, 2, source_requests, 2, source_events};
const wl_interface kOffer = {"zwlr_data_control_offer_v1", 1, 2, offer_requests, 1, offer_events};

enum : std::uint32_t { kCreateSource = 0, kGetDevice = 1 };
enum : std::uint32_t { kSetSelection = 0 };
enum : std::uint32_t { kOfferType = 0, kSourceDestroy = 1 };
enum : std::uint32_t { kOfferDestroy = 1 };

constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

}  // namespace

struct DataControlClipboard::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* seat = nullptr;
  wl_proxy* device = nullptr;
  std::vector<wl_proxy*> offers;  // offers of other programs' copies; we read none of them
  int wake = -1;
  std::thread thread;

  std::mutex mu;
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
    if (std::strcmp(interface, kManager.name) == 0 && self->manager == nullptr)
      self->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, std::min(version, 2u)));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr)
      self->seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}

  static void send(void* data, wl_proxy*, const char*, std::int32_t fd) {
    const std::string& text = static_cast<Offered*>(data)->text;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  static void cancelled(void* data, wl_proxy* source) {
    delete static_cast<Offered*>(data);
    wl_proxy_marshal(source, kSourceDestroy);
    wl_proxy_destroy(source);
  }

  static void data_offer(void* data, wl_proxy*, wl_proxy* offer) { static_cast<Impl*>(data)->offers.push_back(offer); }
  static void selection(void* data, wl_proxy*, wl_proxy* current) {
    auto* self = static_cast<Impl*>(data);
    std::erase_if(self->offers, [current](wl_proxy* offer) {
      if (offer == current) return false;
      wl_proxy_marshal(offer, kOfferDestroy);
      wl_proxy_destroy(offer);
      return true;
    });
  }
  static void finished(void*, wl_proxy*) {}
  static void primary_selection(void*, wl_proxy*, wl_proxy*) {}

  void offer(std::string text) {
    auto* source = wl_proxy_marshal_constructor(manager, kCreateSource, &kSource, nullptr);
    if (source == nullptr) return;
    static const void* source_listener[] = {reinterpret_cast<const void*>(&send),
                                            reinterpret_cast<const void*>(&cancelled)};
    wl_proxy_add_listener(source, reinterpret_cast<void (**)()>(const_cast<void**>(source_listener)),
                          new Offered{this, std::move(text)});
    for (const char* type : kTextTypes) wl_proxy_marshal(source, kOfferType, type);
    wl_proxy_marshal(device, kSetSelection, source);
  }

  void run() {
    const int fd = wl_display_get_fd(display);
    for (;;) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      wl_display_flush(display);
      pollfd fds[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        wl_display_cancel_read(display);
        return;
      }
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
  wl_display_roundtrip(impl->display);
  if (impl->manager == nullptr || impl->seat == nullptr) {
    if (impl->manager != nullptr) wl_proxy_destroy(impl->manager);
    if (impl->seat != nullptr) wl_proxy_destroy(impl->seat);
    wl_registry_destroy(impl->registry);
    wl_display_disconnect(impl->display);
    return nullptr;
  }
  impl->device = wl_proxy_marshal_constructor(impl->manager, kGetDevice, &kDevice, nullptr, impl->seat);
  static const void* device_listener[] = {
      reinterpret_cast<const void*>(&Impl::data_offer), reinterpret_cast<const void*>(&Impl::selection),
      reinterpret_cast<const void*>(&Impl::finished), reinterpret_cast<const void*>(&Impl::primary_selection)};
  wl_proxy_add_listener(impl->device, reinterpret_cast<void (**)()>(const_cast<void**>(device_listener)), impl.get());
  wl_display_roundtrip(impl->display);
  impl->wake = ::eventfd(0, EFD_CLOEXEC);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::shared_ptr<DataControlClipboard>(new DataControlClipboard(std::move(impl)));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DataControlClipboard::~DataControlClipboard() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  const std::uint64_t one = 1;
  (void)::write(impl_->wake, &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->wake);
  // The connection goes with every object on it; the compositor cancels what we offered.
  wl_display_disconnect(impl_->display);
}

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
