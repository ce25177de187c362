#pragma once
// Saved accounts and switching between them (stand-ins until the module lands).

namespace vantu::framework {
class App;
}

namespace vantu::accounts {

// After a switch: refreshes what belongs to the new account (its tray data, credits and palette index).
void refresh_after_switch_task(framework::App& app);

}  // namespace vantu::accounts
