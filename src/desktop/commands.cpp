// The desktop area's commands. The bodies not built yet answer through stand_in until the gadget, tray and
// shortcut issues answer them.
#include <array>

#include "src/app/state.hpp"
#include "src/desktop/metrics.hpp"
#include "src/desktop/module.hpp"
#include "src/desktop/notify.hpp"
#include "src/palette/palette.hpp"

namespace vantu::commands {

template <>
struct ArgValue<gadget::SampleRequest> {
  static Result<gadget::SampleRequest> read(const Json& v) { return gadget::kSampleRequestJson(v); }
};

template <>
struct ArgValue<notify::HostNotification> {
  static Result<notify::HostNotification> read(const Json& v) { return notify::host_notification_from_json(v); }
};

}  // namespace vantu::commands

namespace vantu::desktop {
namespace {

using commands::answer;
using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;
using commands::stand_in;

// One reading of this computer on the gadget's record, for the request or else for the gadget settings.
Result<Json> sample(Call& call, const std::optional<gadget::SampleRequest>& request) {
  auto gadget = call.state<gadget::Gadget>("state");
  if (!gadget) return gadget.error();
  auto app_state = call.state<state::AppState>("state");
  if (!app_state) return app_state.error();
  auto system = call.state<platform::SystemMetrics>("state");
  if (!system) return system.error();
  const gadget::metrics::Sources sources{**system, call.app()->clock(), palette::apps::find_by_desktop_id};
  return gadget::to_json(
      gadget::metrics::collect_sample(**gadget, sources, state::settings_snapshot(**app_state).gadget, request));
}

// The gadget page: the modules its settings switch on.
Result<Json> gadget_sample(Call& call) { return sample(call, std::nullopt); }

// The console: the modules it asks for; without a request, as the gadget page.
Result<Json> host_gadget_sample(Call& call) {
  auto request = call.optional_arg<gadget::SampleRequest>("request");
  if (!request) return request.error();
  return sample(call, *request);
}

Result<Json> host_notify(Call& call) {
  if (auto notifier = call.state<notify::Notifier>("state"); !notifier) return notifier.error();
  auto notification = call.arg<notify::HostNotification>("notification");
  if (!notification) return notification.error();
  const notify::NotifyOutcome outcome = notify::send_notification(*call.app(), std::move(*notification));
  Json out = Json::object();
  out["shown"] = outcome.shown;
  out["actions"] = outcome.actions;
  return out;
}

Result<Json> host_notify_withdraw(Call& call) {
  if (auto notifier = call.state<notify::Notifier>("state"); !notifier) return notifier.error();
  auto ids = call.arg<std::vector<std::string>>("ids");
  if (!ids) return ids.error();
  notify::withdraw(*call.app(), *ids);
  return Json(nullptr);
}

constexpr std::array kCommands = {
    CommandEntry{"gadget_hide", Kind::Sync, &stand_in},
    CommandEntry{"gadget_layout", Kind::Sync, &stand_in},
    CommandEntry{"gadget_open", Kind::Sync, &stand_in},
    CommandEntry{"gadget_sample", Kind::Sync, &answer<&gadget_sample>},
    CommandEntry{"host_gadget_get", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_open_settings", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_sample", Kind::Sync, &answer<&host_gadget_sample>},
    CommandEntry{"host_gadget_set", Kind::Sync, &stand_in},
    CommandEntry{"host_notify", Kind::Sync, &answer<&host_notify>},
    CommandEntry{"host_notify_withdraw", Kind::Sync, &answer<&host_notify_withdraw>},
    CommandEntry{"host_shortcut_check", Kind::Sync, &stand_in},
    CommandEntry{"host_tray_update", Kind::Sync, &stand_in},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::desktop
