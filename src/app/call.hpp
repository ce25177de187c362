#pragma once
// One host-command call as a command body sees it: its arguments, the managed state it needs, the calling
// window and the application, and the one answer it owes the page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "framework/app.hpp"
#include "framework/invoke.hpp"
#include "framework/state.hpp"
#include "src/app/arg_value.hpp"

namespace vantu::commands {

// "invalid args `key` for command `name`: " + message
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);

class Call {
 public:
  // `command` is the table's name for the call (static storage).
  Call(framework::Invocation invocation, std::string_view command)
      : invocation_(std::move(invocation)), command_(command) {}

  std::string_view command() const { return command_; }
  const std::string& window_label() const { return invocation_.window_label; }
  const std::string& page_url() const { return invocation_.page_url; }
  framework::App* app() const { return invocation_.app; }

  // A required page argument: an absent key is an error.
  template <class T>
  Result<T> arg(std::string_view key) const {
    auto found = lookup(key, true);
    if (!found) return found.error();
    auto value = ArgValue<T>::read(**found);
    if (!value) return Error(invalid_args_text(key, command_, value.error().text()));
    return std::move(*value);
  }

  // An optional page argument: an absent key or null gives none.
  template <class T>
  Result<std::optional<T>> optional_arg(std::string_view key) const {
    auto found = lookup(key, false);
    if (!found) return found.error();
    if (*found == nullptr) return std::optional<T>();
    auto value = ArgValue<std::optional<T>>::read(**found);
    if (!value) return Error(invalid_args_text(key, command_, value.error().text()));
    return std::move(*value);
  }

  // A managed state record; `key` only names the parameter in the error text.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view key) const {
    std::shared_ptr<T> record = invocation_.app != nullptr ? invocation_.app->try_state<T>() : nullptr;
    if (!record) return Error(state_missing_text(key));
    return record;
  }

  bool answered() const { return invocation_.responder == nullptr || invocation_.responder->answered(); }
  void resolve(Json value) const {
    if (invocation_.responder) invocation_.responder->resolve(std::move(value));
  }
  void resolve_bytes(Bytes bytes) const {
    if (invocation_.responder) invocation_.responder->resolve_bytes(std::move(bytes));
  }
  void reject(std::string message) const {
    if (invocation_.responder) invocation_.responder->reject(std::move(message));
  }

 private:
  // The JSON value under `key`; nullptr when it is absent and not required.
  Result<const Json*> lookup(std::string_view key, bool required) const;
  std::string state_missing_text(std::string_view key) const;

  framework::Invocation invocation_;
  std::string_view command_;
};

}  // namespace vantu::commands
