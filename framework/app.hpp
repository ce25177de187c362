#pragma once
// The application handle. This header is the contract other layers code against; the framework core fills
// in the rest (builder, windows, plugins, backends) and may add to it, but keeps these signatures.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/invoke.hpp"
#include "framework/state.hpp"

namespace vantu::framework {

class App {
 public:
  virtual ~App() = default;

  // Managed state by type (first registration wins; a missing type is fatal).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return states().manage(std::move(value));
  }
  template <class T>
  T& state() const {
    return states().get<T>();
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return states().try_get<T>();
  }

  // Runtime: a task on the asynchronous pool, work that may block for long on the blocking pool, and work
  // for the main thread (inline when already on it; the sync form waits for the result).
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> task) = 0;
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual void run_on_main_sync(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;

  // Sends a named event with a JSON payload to the pages of one window label.
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

 protected:
  virtual StateRegistry& states() const = 0;
};

}  // namespace vantu::framework
