/*
 * Runs a function on a new named thread with a chosen stack size and blocks until it ends.
 * Failures to set up or start the thread come back as an error stating the requested size.
 */
#include "src/config/context_thread.hpp"

#include <pthread.h>

#include <cstring>

namespace vantu::config::detail {
namespace {

std::string describe_size(std::size_t bytes) {
  constexpr std::size_t mib = 1024 * 1024;
  // 8388608 becomes "8MiB"; a size that is not a whole number of MiB is given in bytes.
  if (bytes % mib == 0) return std::to_string(bytes / mib) + "MiB";
  return std::to_string(bytes) + " bytes";
}

struct Start {
  std::string name;
  void (*fn)(void*);
  void* arg;
};

void* thread_main(void* p) {
  auto* start = static_cast<Start*>(p);
  // Thread names are limited to 15 bytes on this system; a longer one is cut rather than refused.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->fn(start->arg);
  return nullptr;
}

}  // namespace

Status run_thread(std::string_view name, std::size_t stack_bytes, void (*fn)(void*), void* arg) {
  auto failed = [&](int code) {
    return Error("unable to create thread with " + describe_size(stack_bytes) + " stack", Error(std::strerror(code)));
  };
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return failed(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  // This lives on the caller's stack and the new thread reads it, so the join below must stay.
  Start start{std::string(name), fn, arg};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return failed(rc);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace vantu::config::detail
