#pragma once
// One method call on the desktop's session bus, or, when `bus_address` is set (tests), on that bus over a
// connection of its own.

#include <gio/gio.h>

#include <string>

#include "base/error.hpp"

namespace vantu::platform {

// `args` is consumed; any answer counts as done.
Status call_session_bus(const std::string& bus_address, const char* name, const char* path, const char* interface,
                        const char* method, GVariant* args, int timeout_ms);

}  // namespace vantu::platform
