#pragma once
// The host-command dispatcher: finds a command by its exact name and runs it, on the calling thread or as a
// task of the asynchronous runtime. Who may call what was decided by the capability check before this.

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/invoke.hpp"
#include "src/commands/call.hpp"

namespace vantu::commands {

enum class Kind : std::uint8_t {
  Sync,   // answered on the calling thread before the dispatcher returns
  Async,  // spawned on the application's runtime, answered when it ends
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

// The 102 host commands, sorted by name.
std::span<const CommandEntry> command_table();

// Exact, case-sensitive lookup in a table sorted by name; allocates nothing.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Runs the call through `table`, taking the call record over when the name is known. False when it is not:
// the record is left as it was, unanswered, and the framework answers "Command <name> not found".
bool dispatch(std::span<const CommandEntry> table, framework::Invocation& invocation);

}  // namespace vantu::commands

namespace vantu::main {

// The application's invoke handler.
bool invoke_handler(framework::Invocation& invocation);

}  // namespace vantu::main
