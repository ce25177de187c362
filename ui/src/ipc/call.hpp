#pragma once
// The one way the shell calls a host command: the page API's invoke with the command name and an empty
// object. The answer arrives later, on the page's single thread, as the decoded record or an error text.

#include "base/error.hpp"
#include "ui/src/ipc/json.hpp"
#include "ui/src/ipc/records.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vantu::shell::ipc {

// How the page's promise settled, as the page binding hands it over.
struct Outcome {
  enum class Kind {
    Resolved,        // text: the value as JSON; empty when the value was undefined
    RejectedString,  // text: the rejection string itself
    RejectedOther,   // text: the page's rendering of a rejection value that is not a string
  };
  Kind kind = Kind::Resolved;
  std::string text;
};

// Implemented by the page binding in the WebAssembly build and by fakes in tests.
class Invoker {
 public:
  virtual ~Invoker() = default;
  // Invokes `command` with an empty arguments object; `done` runs once, when the promise settles.
  virtual void invoke(std::string_view command, std::function<void(Outcome)> done) = 0;
};

// The error text of a settled call, or its value as JSON.
Result<Json> settle(const Outcome& outcome);

// Calls `command` and hands `done` the decoded record, or the error text. Never retries, never shows anything.
template <class T>
void call(Invoker& invoker, std::string_view command, std::function<void(Result<T>)> done) {
  invoker.invoke(command, [done = std::move(done)](Outcome outcome) {
    auto value = settle(outcome);
    if (!value) {
      done(value.error());
      return;
    }
    done(decode<T>(*value));
  });
}

}  // namespace vantu::shell::ipc
