#pragma once
// The set-up step: turns the empty application into the running one, once, on the main thread, before the
// first window shows. Its failure ends start-up ("Failed to setup app: " and the error).

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "framework/app.hpp"
#include "framework/plugins/tray.hpp"
#include "platform/credential_store.hpp"
#include "platform/system_metrics.hpp"
#include "src/console/app_update.hpp"

namespace vantu::main {

// What the program and the tests choose differently: the keychain, the tray support and the copy that rolls
// a failed update back.
struct Services {
  std::shared_ptr<platform::CredentialStore> credentials;
  // Made on the main thread when the set-up step starts (the platform's tray needs its toolkit running).
  std::function<std::shared_ptr<framework::plugins::Trays>(framework::App&)> trays;
  app_update::CopyFn copy;  // empty: the system copy
  std::shared_ptr<platform::SystemMetrics> metrics;  // null: this computer's
};

// Makes the services reachable from the application (managed records); missing ones get their stand-ins.
void install_services(framework::App& app, const Services& services);

Status setup(framework::App& app);

// Starts loading the hidden panels' pages (a panel shown earlier has started already). Start-up builds them
// without loading; this runs once the first window has painted. Main thread.
void load_panels(framework::App& app);

}  // namespace vantu::main
