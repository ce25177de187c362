#pragma once
// Links of the scheme "vantu" handed to the running application.

#include <string>
#include <vector>

#include "base/json.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::deeplink {

// The listener of newly opened links: a payload that is not an array of absolute URLs is dropped whole.
void on_open_urls(framework::App& app, const json::Value& payload);
// The same for links already taken apart: one that is not an absolute URL drops them all.
void open_urls(framework::App& app, const std::vector<std::string>& urls);
// One link, the first that matches: the sign-in callback (vantu://auth/callback, handed to the waiting sign-in),
// the palette (vantu://palette?q=…), a console path (vantu://agents/42 opens /agents/42), else a warning.
void handle_url(framework::App& app, const std::string& url);
// Shows a console path ("/…", with its query) in `main`; without `main` it waits as the pending route.
void open_in_console(framework::App& app, const std::string& path);

}  // namespace vantu::deeplink
