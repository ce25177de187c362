// The desktop area's commands. Every body here is a stand-in until the gadget, tray, notification and shortcut
// issues answer them.
#include <array>

#include "src/desktop/module.hpp"

namespace vantu::desktop {
namespace {

using commands::CommandEntry;
using commands::Kind;
using commands::stand_in;

constexpr std::array kCommands = {
    CommandEntry{"gadget_hide", Kind::Sync, &stand_in},
    CommandEntry{"gadget_layout", Kind::Sync, &stand_in},
    CommandEntry{"gadget_open", Kind::Sync, &stand_in},
    CommandEntry{"gadget_sample", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_get", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_open_settings", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_sample", Kind::Sync, &stand_in},
    CommandEntry{"host_gadget_set", Kind::Sync, &stand_in},
    CommandEntry{"host_notify", Kind::Sync, &stand_in},
    CommandEntry{"host_notify_withdraw", Kind::Sync, &stand_in},
    CommandEntry{"host_shortcut_check", Kind::Sync, &stand_in},
    CommandEntry{"host_tray_update", Kind::Sync, &stand_in},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::desktop
