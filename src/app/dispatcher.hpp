#pragma once
// The host-command machinery: each area lists its commands as entries (name, kind, body); the application
// merges the lists once when it is built and the dispatcher runs a call through the merged table. Who may call
// what was decided by the capability check before this.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "framework/invoke.hpp"
#include "src/app/call.hpp"

namespace vantu::commands {

enum class Kind : std::uint8_t {
  Sync,         // answered on the calling thread before the dispatcher returns
  Async,        // spawned on the application's runtime, answered when it ends
  Blocking,     // waits on I/O (keychain, HTTP, child processes): runs on the blocking pool, so the runtime that
                // also answers scheme requests never waits on it
  Interactive,  // waits on the person (a dialog, a picker, a confirmation, the owner check, the browser sign-in),
                // for as long as they take: runs on a thread of its own, so that however many wait, the blocking
                // pool (token refreshes, the keychain, HTTP) stays free
};

using Handler = void (*)(Call&);

struct CommandEntry {
  std::string_view name;
  Kind kind;
  Handler handler;
};

// Adapts a command body to the table: runs it and answers the page with its reply or its error-chain text.
template <auto Fn>
void answer(Call& call) {
  auto result = Fn(call);
  if (!result) {
    call.reject(result.error().text());
  } else if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, Bytes>) {
    call.resolve_bytes(std::move(*result));
  } else {
    call.resolve(std::move(*result));
  }
}

// The areas' lists merged into one, sorted by name, each name once.
class CommandTable {
 public:
  // A name listed twice is an error that names it.
  static Result<CommandTable> merge(std::initializer_list<std::span<const CommandEntry>> lists);

  std::span<const CommandEntry> entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;
};

// Exact, case-sensitive lookup in a table sorted by name; allocates nothing.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Runs the call through `table`, taking the call record over when the name is known. False when it is not:
// the record is left as it was, unanswered, and the framework answers "Command <name> not found".
bool dispatch(std::span<const CommandEntry> table, framework::Invocation& invocation);

}  // namespace vantu::commands
