#pragma once
// Fills the application builder in the order the program needs: the web-content-termination handler, the
// eight plugins, the own scheme, the menu, the menu-event and window-event handlers, the set-up hook and the
// invoke handler. The program and the integration tests differ only in Options.

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "framework/builder.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/config/context.hpp"
#include "src/startup/setup.hpp"

namespace vantu::main {

struct Options {
  Services services;
  framework::plugins::SingleInstancePlugin::Options single_instance;
  std::shared_ptr<framework::plugins::DialogShower> dialogs;            // null: the backend's
  framework::plugins::AutostartOptions autostart;
  framework::plugins::NotificationPlugin::Factory notifications;        // empty: the session bus
  framework::plugins::GlobalShortcutPlugin::Factory global_shortcuts;   // empty: X11
};

void assemble(framework::Builder& builder, Options options);

// Where the application will be once built: the capability check asks it for the console address override on
// every call, and there is none before the application exists.
using AppSlot = std::shared_ptr<std::atomic<framework::App*>>;

// What the framework needs of the context record: identity, the capability check, the page scripts, the
// plugins' settings and the embedded shell.
framework::Context framework_context(const config::AppContext& context, AppSlot app);

}  // namespace vantu::main
