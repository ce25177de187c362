// The framework's own page commands, one table from name to handler: event listeners, the application's
// identity and the calling window.
#include "framework/framework_commands.hpp"

#include "framework/backend.hpp"
#include "framework/core.hpp"

namespace vantu::framework::detail {
namespace {

// Reads a framework command's JSON object; an error text in the dispatcher's style otherwise.
Result<const Json*> object_args(const Invocation& call) {
  // The result points into the call's payload instead of copying it, so it is valid only as long
  // as the invocation.
  const auto* json = std::get_if<Json>(&call.payload);
  if (json == nullptr)
    return Error("invalid args for command " + call.command +
                 ": expected a JSON object but the IPC call used a bytes payload");
  if (!json->is_object()) return Error("invalid args for command " + call.command + ": expected a JSON object");
  return json;
}

Result<std::string> string_arg(const Invocation& call, const Json& args, const char* key) {
  auto it = args.find(key);
  // The order matters: the type is checked before get_ref, which throws when the value is not a
  // string.
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return Error("invalid args `" + std::string(key) + "` for command `" + call.command +
                 "`: expected a non-empty string");
  return it->get<std::string>();
}

Result<std::uint64_t> id_arg(const Invocation& call, const Json& args, const char* key) {
  auto it = args.find(key);
  // For arguments parsed from JSON text, 3 passes while -3, 3.0 and "3" are refused.
  if (it == args.end() || !it->is_number_unsigned())
    return Error("invalid args `" + std::string(key) + "` for command `" + call.command +
                 "`: expected an unsigned integer");
  return it->get<std::uint64_t>();
}

Result<double> size_arg(const Invocation& call, const Json& args, const char* key) {
  auto it = args.find(key);
  // Written as "not greater than 0" so that NaN is refused along with zero and negatives. The
  // upper bound is inclusive: 1e6 passes, anything above it does not.
  if (it == args.end() || !it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 1e6)
    return Error("invalid args `" + std::string(key) + "` for command `" + call.command +
                 "`: expected a positive number");
  return it->get<double>();
}

// Turns the outcome of a window call into the page's answer: null on success, the error text
// otherwise.
void answer(Invocation& call, const Status& status) {
  if (status) call.responder->resolve(nullptr);
  else call.responder->reject(status.error().text());
}

// Every framework command answers its call; a refusal is still an answer.
void refuse(Invocation& call, const Error& e) { call.responder->reject(e.text()); }

// event|listen and event|unlisten: the page's handler id for an event name of its window.
void change_listener(Core& core, Invocation& call, bool listen) {
  // Each argument is checked before the listener table is touched, so a refused call changes
  // nothing.
  auto args = object_args(call);
  if (!args) return refuse(call, args.error());
  auto event = string_arg(call, **args, "event");
  if (!event) return refuse(call, event.error());
  // The same number goes by two names: the page sends it as "handler" to listen, gets it back as
  // the result, and passes it as "eventId" to unlisten.
  auto id = id_arg(call, **args, listen ? "handler" : "eventId");
  if (!id) return refuse(call, id.error());
  if (listen) {
    core.add_listener(call.window_label, *event, *id);
    call.responder->resolve(*id);
  } else {
    core.remove_listener(call.window_label, *event, *id);
    call.responder->resolve(nullptr);
  }
}

void start_dragging(Core& core, Invocation& call) {
  // The label comes from the invocation, not from the page's arguments, so this command acts on
  // the calling window.
  const std::string& label = call.window_label;
  answer(call, core.window_call(label, [&](Backend& b) { return b.start_dragging(label); }));
}

void toggle_maximize(Core& core, Invocation& call) {
  const std::string& label = call.window_label;
  // Reading the state and setting its opposite happen in one window call, hence in one main-thread
  // task. A maximised window gets false and is restored; if the state cannot be read, nothing is
  // set and the error is the answer.
  answer(call, core.window_call(label, [&](Backend& b) -> Status {
    auto state = b.window_state(label);
    if (!state) return state.error();
    return b.set_maximized(label, !state->maximized);
  }));
}

void set_size(Core& core, Invocation& call) {
  const std::string& label = call.window_label;
  auto args = object_args(call);
  if (!args) return refuse(call, args.error());
  // Both sizes are checked before the window is touched: width 800 with height 0 is refused and
  // the width is not applied either.
  auto w = size_arg(call, **args, "width");
  if (!w) return refuse(call, w.error());
  auto h = size_arg(call, **args, "height");
  if (!h) return refuse(call, h.error());
  answer(call, core.window_call(label, [&](Backend& b) { return b.set_size(label, LogicalSize{*w, *h}); }));
}

struct FrameworkCommand {
  std::string_view ns;
  std::string_view name;
  // A plain function pointer, so the lambdas in the table must capture nothing; what they need
  // comes through the two parameters.
  void (*run)(Core& core, Invocation& call);
};

// Names must be unique within a namespace, as the search stops at the first match. Two of the
// window names share one handler.
const FrameworkCommand kCommands[] = {
    {"event", "listen", [](Core& core, Invocation& call) { change_listener(core, call, true); }},
    {"event", "unlisten", [](Core& core, Invocation& call) { change_listener(core, call, false); }},
    {"app", "version", [](Core& core, Invocation& call) { call.responder->resolve(core.context().version); }},
    {"app", "name", [](Core& core, Invocation& call) { call.responder->resolve(core.context().product_name); }},
    {"app", "identifier", [](Core& core, Invocation& call) { call.responder->resolve(core.context().identifier); }},
    {"window", "start_dragging", start_dragging},
    {"window", "toggle_maximize", toggle_maximize},
    {"window", "internal_toggle_maximize", toggle_maximize},
    {"window", "set_size", set_size},
};

}  // namespace

// True means the command was found and run, even if it refused the call. On false the call has not
// been answered, so the caller can still offer it to the plugins.
bool run_framework_command(Core& core, std::string_view ns, std::string_view name, Invocation& call) {
  for (const auto& command : kCommands) {
    if (command.ns == ns && command.name == name) {
      command.run(core, call);
      return true;
    }
  }
  return false;
}

}  // namespace vantu::framework::detail
