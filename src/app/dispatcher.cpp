#include "src/app/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "base/log.hpp"

namespace vantu::commands {
namespace {

constexpr std::string_view kLogTarget = "vantu_desktop::main";

// Every command body runs inside this: whatever escapes it still settles the page's call, exactly once.
void run_guarded(const CommandEntry& entry, Call& call) noexcept {
  std::string failure;
  try {
    entry.handler(call);
    return;
  } catch (const std::exception& e) {
    try {
      failure = e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  try {
    log::error(kLogTarget, "command failed", {{"command", entry.name}, {"error", failure}});
    call.reject(framework::command_failed_text(entry.name, failure));
  } catch (...) {
  }
}

// An asynchronous call on its way through the runtime. Should the task be dropped without running (the
// runtime shutting down), the page still gets an answer instead of a call that never settles.
struct PendingCall {
  PendingCall(Call c, const CommandEntry& e) : call(std::move(c)), entry(&e) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (call.answered()) return;
    try {
      call.reject("command " + std::string(entry->name) + " was cancelled");
    } catch (...) {
    }
  }
  Call call;
  const CommandEntry* entry;
};

}  // namespace

Result<CommandTable> CommandTable::merge(std::initializer_list<std::span<const CommandEntry>> lists) {
  CommandTable table;
  for (auto list : lists) table.entries_.insert(table.entries_.end(), list.begin(), list.end());
  std::sort(table.entries_.begin(), table.entries_.end(),
            [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
  auto twice = std::adjacent_find(table.entries_.begin(), table.entries_.end(),
                                  [](const CommandEntry& a, const CommandEntry& b) { return a.name == b.name; });
  if (twice != table.entries_.end()) return Error("host command listed twice: " + std::string(twice->name));
  return table;
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

bool dispatch(std::span<const CommandEntry> table, framework::Invocation& invocation) {
  const CommandEntry* entry = find_command(table, invocation.command);
  if (entry == nullptr) return false;
  framework::App* app = invocation.app;

  if (entry->kind == Kind::Sync) {
    Call call(std::move(invocation), entry->name);
    run_guarded(*entry, call);
    return true;
  }

  auto pending = std::make_shared<PendingCall>(Call(std::move(invocation), entry->name), *entry);
  if (app == nullptr) {
    pending->call.reject("command " + std::string(entry->name) + " has no runtime to run on");
    return true;
  }
  try {
    auto task = [pending]() { run_guarded(*pending->entry, pending->call); };
    if (entry->kind == Kind::Blocking) app->spawn_blocking(std::move(task));
    else if (entry->kind == Kind::Interactive) app->spawn_thread(std::move(task));
    else app->spawn(std::move(task));
  } catch (...) {
    // The task never started; dropping the last hold on the call answers it.
    log::error(kLogTarget, "command could not be started", {{"command", entry->name}});
  }
  return true;
}

}  // namespace vantu::commands
