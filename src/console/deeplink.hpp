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
// One link (console module; stand-in).
void handle_url(framework::App& app, const std::string& url);

}  // namespace vantu::deeplink
