#pragma once
// Fills the application builder in the order the program needs: the web-content-termination handler, the
// eight plugins, the own scheme, the menu, the menu-event and window-event handlers, the set-up hook and the
// invoke handler. The program and the integration tests differ only in Options.

#include <filesystem>
#include <memory>
#include <vector>

#include "framework/builder.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/app/dispatcher.hpp"
#include "src/config/context.hpp"
#include "src/startup/setup.hpp"

namespace vantu::main {

struct Options {
  Services services;
  framework::plugins::SingleInstancePlugin::Options single_instance;
  std::shared_ptr<framework::plugins::DialogShower> dialogs;  // null: the backend's
  framework::plugins::AutostartOptions autostart;
  framework::plugins::NotificationPlugin::Factory notifications;       // empty: the session bus
  framework::plugins::GlobalShortcutPlugin::Factory global_shortcuts;  // empty: X11
  framework::plugins::UpdaterPlugin::Factory updater;                  // empty: the signed updater
};

// What assembling hands on to the framework's context: the development address that the capability check
// compares pages against, which the set-up step keeps current as the settings change.
struct Assembled {
  std::shared_ptr<config::DevOrigin> dev_origin;
};

Assembled assemble(framework::Builder& builder, Options options);

// The areas' command lists merged into the one table the invoke handler dispatches through. A name listed by
// two areas is an error.
Result<commands::CommandTable> merged_commands();

// What the framework needs of the context record: identity, the capability check, the page scripts, the
// plugins' settings and the embedded shell.
framework::Context framework_context(const config::AppContext& context, const Assembled& assembled);

}  // namespace vantu::main
