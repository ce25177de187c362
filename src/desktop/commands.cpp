// The desktop area's commands. The bodies not built yet answer through stand_in until the gadget, tray and
// shortcut issues answer them.
#include <array>

#include "src/desktop/module.hpp"
#include "src/desktop/notify.hpp"

namespace vantu::commands {

template <>
struct ArgValue<notify::HostNotification> {
  static Result<notify::HostNotification> read(const Json& v) { return notify::host_notification_from_json(v); }
};

}  // namespace vantu::commands

namespace vantu::desktop {
namespace {

using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;
using commands::stand_in;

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
    CommandEntry{"gadget_sample", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_get", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_open_settings", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_sample", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_set", Kind::Sync, &stand_in},
    CommandEntry{"host_notify", Kind::Sync, &commands::answer<&host_notify>},
    CommandEntry{"host_notify_withdraw", Kind::Sync, &commands::answer<&host_notify_withdraw>},
    CommandEntry{"host_shortcut_check", Kind::Sync, &stand_in},
    CommandEntry{"host_tray_update", Kind::Sync, &stand_in},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::desktop
