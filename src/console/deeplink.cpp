// Holds stand-ins: the console area's deep links will answer here.
#include "src/console/deeplink.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/config/url.hpp"

namespace vantu::deeplink {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::deeplink";
}

void on_open_urls(framework::App& app, const json::Value& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& e : payload) {
    if (!e.is_string() || !config::is_absolute_url(e.get_ref<const std::string&>())) return;
    urls.push_back(e.get<std::string>());
  }
  open_urls(app, urls);
}

void open_urls(framework::App& app, const std::vector<std::string>& urls) {
  for (const auto& url : urls)
    if (!config::is_absolute_url(url)) return;
  for (const auto& url : urls) handle_url(app, url);
}

void handle_url(framework::App&, const std::string& url) {
  // Only the scheme goes to the log: an auth callback's query must never be written down.
  log::debug(kTarget, "deep link stand-in", {{"scheme", url.substr(0, url.find(':'))}});
}

}  // namespace vantu::deeplink
