#pragma once
// Internal: the framework's own page commands ("plugin:<namespace>|<command>" with the namespaces event, app and
// window), which the dispatcher tries before the plugins.

#include <string_view>

#include "framework/invoke.hpp"

namespace vantu::framework::detail {

class Core;

// Runs the framework command of that namespace and name, which answers the call; false when there is none.
bool run_framework_command(Core& core, std::string_view ns, std::string_view name, Invocation& call);

}  // namespace vantu::framework::detail
