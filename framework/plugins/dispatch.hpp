#pragma once
// How a plugin service hands work to the main thread. The application passes its own (App::run_on_main);
// tests pass a queue they drain themselves, so nothing depends on a running main loop.

#include <functional>

namespace vantu::framework::plugins {

using MainDispatcher = std::function<void(std::function<void()>)>;

}  // namespace vantu::framework::plugins
