/*
 * Finds a page argument in the call's payload and words the failures. The argument templates of
 * Call go through lookup first and then hand the value it points at to ArgValue.
 */
#include "src/app/call.hpp"

#include "base/json.hpp"

namespace vantu::commands {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(message);
  return text;
}

Result<const Json*> Call::lookup(std::string_view key, bool required) const {
  // Bytes have no keys, so even an optional argument fails. The test must precede std::get<Json>,
  // which throws on the other alternative.
  if (std::holds_alternative<Bytes>(invocation_.payload)) {
    std::string message = "command ";
    message.append(command_).append(" expected a value for key ").append(key);
    message.append(" but the IPC call used a bytes payload");
    return Error(invalid_args_text(key, command_, message));
  }
  const Json& args = std::get<Json>(invocation_.payload);
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) {
      // A key given twice fails just the argument that asks for it.
      if (auto twice = invocation_.repeated_args.find(std::string(key)); twice != invocation_.repeated_args.end())
        return Error(invalid_args_text(key, command_, json::duplicate_field(twice->second).text()));
      // Points into invocation_, so it is valid only while this Call lives.
      return &*it;
    }
  }
  // Arguments that are not an object count as having no keys.
  if (!required) return static_cast<const Json*>(nullptr);
  std::string message = "command ";
  message.append(command_).append(" missing required key ").append(key);
  return Error(invalid_args_text(key, command_, message));
}

std::string Call::state_missing_text(std::string_view key) const {
  std::string text = "state not managed for key `";
  text.append(key).append("` on command `").append(command_).append("`");
  return text;
}

}  // namespace vantu::commands
