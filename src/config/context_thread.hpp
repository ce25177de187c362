#pragma once
// Runs one job on a thread of its own with an exact stack size and a name, waits for it and takes its result.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace vantu::config {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

namespace detail {
// Starts the thread, runs fn(arg) on it and joins it. Fails only when the thread cannot be started.
Status run_thread(std::string_view name, std::size_t stack_bytes, void (*fn)(void*), void* arg);
}  // namespace detail

// An exception that escapes `body` is caught on the thread and comes back as an error.
template <class T, class F>
Result<T> run_on_thread(std::string_view name, std::size_t stack_bytes, F&& body) {
  struct Job {
    std::remove_reference_t<F>* body;
    std::optional<T> value;
    std::string failure;
  } job{&body, std::nullopt, {}};
  auto trampoline = [](void* p) {
    auto* j = static_cast<Job*>(p);
    try {
      j->value.emplace((*j->body)());
    } catch (const std::exception& e) {
      j->failure = e.what();
    } catch (...) {
      j->failure = "unknown exception";
    }
  };
  if (auto started = detail::run_thread(name, stack_bytes, trampoline, &job); !started) return started.error();
  if (!job.value) return Error("thread " + std::string(name) + " failed", Error(job.failure));
  return std::move(*job.value);
}

}  // namespace vantu::config
