// Page calls: a request from a page's top frame is checked, routed and answered exactly once; events go back to
// the pages of a window that listen to them.
#include <exception>

#include "base/log.hpp"
#include "framework/core.hpp"
#include "framework/framework_commands.hpp"
#include "framework/page_api.hpp"
#include "framework/plugin.hpp"

namespace vantu::framework::detail {
namespace {

// Answers one page request. The page hears exactly one response: the first answer wins (Responder), and a
// responder dropped without an answer rejects, so a lost call never leaves the page waiting.
class BridgeResponder final : public Responder {
 public:
  // The core is held weakly, so a handler that keeps the responder for a late answer does not keep
  // the core alive. The id goes back in the response, which ties it to the page's request.
  BridgeResponder(std::weak_ptr<Core> core, std::uint64_t id, std::string command,
                  std::function<void(std::string)> reply)
      : core_(std::move(core)), id_(id), command_(std::move(command)), reply_(std::move(reply)) {}
  ~BridgeResponder() override {
    // Done in this destructor and not left to the base class: once the base destructor runs, the
    // deliver overrides and reply_ no longer exist.
    if (!answered()) reject("Command " + command_ + " was dropped without an answer");
  }

 protected:
  void deliver_json(Json value) override { send(page_api::response_value(id_, value)); }
  void deliver_bytes(Bytes bytes) override { send(page_api::response_bytes(id_, bytes)); }
  void deliver_error(std::string message) override { send(page_api::response_error(id_, message)); }

 private:
  void send(std::string text) {
    auto core = core_.lock();
    if (!core) return;
    // An answer may come from any thread, but reply is called on the main thread. Moving reply_
    // out is fine because only the first answer gets this far.
    core->run_on_main([reply = std::move(reply_), text = std::move(text)] { reply(text); });
  }

  std::weak_ptr<Core> core_;
  std::uint64_t id_;
  std::string command_;
  std::function<void(std::string)> reply_;
};

}  // namespace

void Core::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  // The message is built on the caller's thread, and the task owns copies of the label and event
  // name, since the views and the payload reference may not outlive this call.
  std::string message = page_api::event_message(event, payload);
  run_on_main(
      [self = weak_from_this(), label = std::string(label), event = std::string(event), message = std::move(message)] {
        auto core = self.lock();
        if (!core) return;
        {
          // Listeners are looked up when the task runs, so one added after the emit but before
          // that moment still counts. The lock ends before delivery, and the window gets one
          // message however many ids listen.
          std::lock_guard lock(core->mu_);
          auto w = core->listeners_.find(label);
          if (w == core->listeners_.end()) return;
          auto e = w->second.find(event);
          if (e == w->second.end() || e->second.empty()) return;
        }
        if (auto st = core->backend_->deliver_ipc_event(label, message); !st)
          log::debug(kCoreTarget, "event not delivered",
                     {{"label", label}, {"event", event}, {"error", st.error().text()}});
      });
}

void Core::add_listener(const std::string& label, const std::string& event, std::uint64_t id) {
  {
    std::lock_guard lock(mu_);
    // A page without a window of ours has nobody to hear it.
    if (!windows_.contains(label)) return;
    // The ids form a set, so registering the same id twice has no further effect.
    listeners_[label][event].insert(id);
  }
  std::vector<std::function<void(App&)>> watching;
  {
    // Matching watches are copied and then called with neither lock held, so they may call back
    // into the core. The id is already stored, so an event that a watch emits finds this listener.
    std::lock_guard lock(watch_mu_);
    for (const auto& w : listen_watches_)
      if (w.label == label && w.event == event) watching.push_back(w.listener);
  }
  for (const auto& listener : watching) guarded("listen watch", [&] { listener(*app_); });
}

void Core::remove_listener(const std::string& label, const std::string& event, std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto w = listeners_.find(label);
  if (w == listeners_.end()) return;
  if (auto e = w->second.find(event); e != w->second.end()) {
    // Removing an unknown id changes nothing. An event name is dropped with its last id, while the
    // window's own entry stays.
    e->second.erase(id);
    if (e->second.empty()) w->second.erase(e);
  }
}

void Core::on_ipc_request(const IpcSource& source, std::string request, std::function<void(std::string)> reply) {
  auto parsed = page_api::parse_request(request);
  if (!parsed) {
    log::warn(kCoreTarget, "malformed page request", {{"label", source.label}, {"error", parsed.error().text()}});
    // Parsing failed, so there is no request id to answer with, and 0 takes its place.
    reply(page_api::response_error(0, parsed.error().text()));
    return;
  }
  Invocation call;
  call.command = std::move(parsed->command);
  call.payload = std::move(parsed->payload);
  call.window_label = source.label;
  call.page_url = source.url;
  call.top_frame = source.top_frame;
  // From here on the responder guarantees the answer, so reply must not be called directly any
  // more.
  call.responder = std::make_shared<BridgeResponder>(weak_from_this(), parsed->id, call.command, std::move(reply));
  call.app = app_;
  call.window = window(source.label);
  call.repeated_args = std::move(parsed->repeated_args);
  dispatch(call);
}

// Refuses first and routes second: sub-frames, then the capability check, then the framework's
// commands, the plugins or the invoke handler. The local responder also keeps the drop rejection
// from firing before this method returns.
void Core::dispatch(Invocation& call) {
  // Kept apart from the call, which a handler may move from.
  const ResponderPtr responder = call.responder;
  const std::string name = call.command;
  try {
    if (!call.top_frame) {
      log::debug(kCoreTarget, "call from a sub-frame refused", {{"command", name}, {"label", call.window_label}});
      responder->reject("Command " + name + " not allowed from a sub-frame");
      return;
    }
    // Without a check the left side is false and the empty function is never called; calling it
    // would throw.
    const bool allowed = context_.capability_check && context_.capability_check(call.window_label, call.page_url, name);
    if (!allowed) {
      log::debug(kCoreTarget, "call refused", {{"command", name}, {"label", call.window_label}});
      responder->reject("Command " + name + " not allowed by ACL");
      return;
    }
    bool handled = false;
    if (name.starts_with("plugin:")) {
      std::string_view rest = std::string_view(name).substr(7);
      auto bar = rest.find('|');
      // "plugin:fs|read" leaves "fs|read" after the seven-character prefix, with the bar at 2,
      // giving "fs" and "read". "plugin:|read" and "plugin:fs|" fail this test and end as not
      // found; they do not fall through to the invoke handler.
      if (bar != std::string_view::npos && bar > 0 && bar + 1 < rest.size()) {
        std::string_view ns = rest.substr(0, bar);
        std::string_view command = rest.substr(bar + 1);
        // The framework goes first, so a plugin with the same namespace gets only the commands the
        // framework leaves unhandled.
        handled = run_framework_command(*this, ns, command, call);
        if (!handled) {
          for (const auto& p : parts_.plugins_) {
            if (p->name() == ns) {
              handled = p->on_command(*app_, command, call);
              break;
            }
          }
        }
      }
    } else if (parts_.invoke_handler_) {
      handled = parts_.invoke_handler_(call);
    }
    if (!handled) responder->reject("Command " + name + " not found");
  } catch (const std::exception& e) {
    log::error(kCoreTarget, "command failed", {{"command", name}, {"error", e.what()}});
    // If the handler had already answered before it threw, that first answer stands and this one
    // is ignored.
    responder->reject(command_failed_text(name, e.what()));
  } catch (...) {
    log::error(kCoreTarget, "command failed", {{"command", name}, {"error", "unknown exception"}});
    responder->reject(command_failed_text(name, {}));
  }
}

}  // namespace vantu::framework::detail
