#pragma once
// The outbox of tasks waiting for the console (palette module; a stand-in until it lands).

#include <atomic>
#include <mutex>

namespace vantu::framework {
class App;
}

namespace vantu::outbox {

// Serialises the outbox file's read-modify-writes; its scheduler starts once per process.
struct Outbox {
  std::mutex mu;
  std::atomic<bool> scheduler_started{false};
};

// Starts the outbox task once per process.
void start_scheduler(framework::App& app);

}  // namespace vantu::outbox
