#pragma once
// A one-shot channel: a sender that delivers at most one value and a receiver told once, either of the value or of
// the sender having gone without sending. Unlike a promise, a send tells whether the receiver still listens.
//
//   auto [tx, rx] = one_shot::channel<std::string>();
//   rx.on_ready([](std::optional<std::string> v) { ... });  // v is none when tx went away unsent
//   bool delivered = tx.send("x");                           // false once rx is gone

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantu::one_shot {

namespace detail {

template <class T>
struct State {
  std::mutex mu;
  std::optional<T> value;
  bool done = false;  // sent, or the sender went away unsent
  bool receiver_gone = false;
  std::function<void(std::optional<T>)> handler;

  // Hands the outcome to the handler when there is one, else keeps it for on_ready. Called with `lock` held.
  void finish(std::unique_lock<std::mutex>& lock, std::optional<T> v) {
    done = true;
    if (!handler) {
      value = std::move(v);
      return;
    }
    auto h = std::move(handler);
    handler = nullptr;
    lock.unlock();
    h(std::move(v));
  }
};

}  // namespace detail

template <class T>
class Receiver;
template <class T>
class Sender;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

template <class T>
class Sender {
 public:
  Sender(Sender&& o) noexcept = default;
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Delivers the value; true when the receiver still listened. A sender sends once; later sends answer false.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    std::unique_lock lock(state->mu);
    if (state->receiver_gone || state->done) return false;
    state->finish(lock, std::move(value));
    return true;
  }

  // Whether both ends belong to one channel: a slot holding a sender can tell its own from a newer one.
  template <class R>
  bool pairs_with(const R& receiver) const {
    return state_ && state_ == receiver.state_;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  // Going away unsent tells the receiver so.
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::unique_lock lock(state->mu);
    if (!state->done) state->finish(lock, std::nullopt);
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
    state_->handler = nullptr;
  }

  // Calls `handler` once: with the value when it is sent, with none when the sender goes away unsent. It runs on
  // the sending thread, or here at once when the outcome is already known.
  void on_ready(std::function<void(std::optional<T>)> handler) {
    std::unique_lock lock(state_->mu);
    if (!state_->done) {
      state_->handler = std::move(handler);
      return;
    }
    auto v = std::move(state_->value);
    state_->value.reset();
    lock.unlock();
    handler(std::move(v));
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  template <class U>
  friend class Sender;
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vantu::one_shot
