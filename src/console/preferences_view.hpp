#pragma once
// What the commands share beyond their own module: the console's view of the preferences.

#include "src/app/preferences.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::bridge {

// The Preferences record of a reply: every key filled from a settings snapshot (unset shortcuts, download tag
// and done sound as "", an unset credit alert as 0), the effective download folder, and whether launch at login
// is on, asked at the moment of the call. When that cannot be read it is logged as a warning and left absent.
state::Preferences preferences_view(framework::App& app);

}  // namespace vantu::bridge
