// Scheme requests: the framework serves its own app scheme from the application's assets; every other scheme goes
// to the handler registered for it.
#include <exception>

#include "base/log.hpp"
#include "framework/core.hpp"

namespace vantu::framework::detail {

// The app scheme comes first, then the registered ones in their order. build() has ruled out
// duplicates, so each name appears once.
std::vector<std::string> Core::scheme_names() const {
  std::vector<std::string> out{std::string(kAppScheme)};
  for (const auto& [name, handler] : parts_.schemes_) out.push_back(name);
  return out;
}

void Core::on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) {
  if (scheme == kAppScheme) {
    std::optional<SchemeResponse> response;
    if (context_.app_assets) {
      try {
        // The three outcomes stay distinct: a page is sent as it is, no match becomes 404, and an
        // exception becomes 500. Without an asset source each request gets 404.
        response = context_.app_assets(request);
      } catch (const std::exception& e) {
        log::error(kCoreTarget, "app asset failed", {{"url", log::url(request.url)}, {"error", e.what()}});
        response = SchemeResponse::text(500, "text/plain", "internal error");
      }
    }
    responder.respond(response ? std::move(*response) : SchemeResponse::text(404, "text/plain", "not found"));
    return;
  }
  for (const auto& [name, handler] : parts_.schemes_) {
    // Names are unique, so the first match is the only one.
    if (name != scheme) continue;
    try {
      // The request is moved away here and must not be read afterwards. If the handler returns
      // without responding, nothing is sent on its behalf.
      handler(*app_, std::move(request), responder);
    } catch (const std::exception& e) {
      log::error(kCoreTarget, "scheme handler failed", {{"scheme", name}, {"error", e.what()}});
      responder.respond(SchemeResponse::text(500, "text/plain", "internal error"));
    }
    return;
  }
  responder.respond(SchemeResponse::text(404, "text/plain", "not found"));
}

}  // namespace vantu::framework::detail
