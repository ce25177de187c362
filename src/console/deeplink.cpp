#include "src/console/deeplink.hpp"

#include <cctype>

#include "base/log.hpp"
#include "framework/app.hpp"

namespace vantu::deeplink {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::deeplink";
}

bool is_absolute_url(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

void on_open_urls(framework::App& app, const json::Value& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& e : payload) {
    if (!e.is_string() || !is_absolute_url(e.get_ref<const std::string&>())) return;
    urls.push_back(e.get<std::string>());
  }
  open_urls(app, urls);
}

void open_urls(framework::App& app, const std::vector<std::string>& urls) {
  for (const auto& url : urls)
    if (!is_absolute_url(url)) return;
  for (const auto& url : urls) handle_url(app, url);
}

void handle_url(framework::App&, const std::string& url) {
  // Only the scheme goes to the log: an auth callback's query must never be written down.
  log::debug(kTarget, "deep link stand-in", {{"scheme", url.substr(0, url.find(':'))}});
}

}  // namespace vantu::deeplink
