// Custom URI schemes on the shared web context: requests go to the core, and answers, which may come later from
// any thread, are finished on the main thread.
#include <libsoup/soup.h>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

struct SchemeRegistration {
  GtkBackend::Impl* impl;
  std::string scheme;
};

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(out, response.status, nullptr);
  // With HTTP headers set, WebKit takes the content type from them only: it must be among them.
  if (std::string type = response.header("Content-Type"); !type.empty())
    webkit_uri_scheme_response_set_content_type(out, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* reg = static_cast<SchemeRegistration*>(data);
  GtkBackend::Impl* impl = reg->impl;
  if (impl->host == nullptr) {
    finish_scheme_request(request, SchemeResponse::text(503, "text/plain", "unavailable"));
    return;
  }
  SchemeRequest r;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) r.method = method;
  r.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<Header>*>(out)->emplace_back(name, value);
        },
        &r.headers);
  }
  r.body = read_body(request);
  // The window whose web view asked; none when the view is already gone.
  if (Win* w = impl->find_view(webkit_uri_scheme_request_get_web_view(request))) r.window_label = w->label;

  // The answer may come from any thread, even after the web view is gone; the request is finished on the main
  // thread and released there.
  g_object_ref(request);
  std::shared_ptr<WebKitURISchemeRequest> held(request, [](WebKitURISchemeRequest* p) { unref_on_main(p); });
  SchemeResponder responder([queue = impl->queue, held](SchemeResponse response) {
    queue->post([held, response = std::move(response)] { finish_scheme_request(held.get(), response); });
  });
  impl->host->on_scheme_request(reg->scheme, std::move(r), std::move(responder));
}

}  // namespace

void register_schemes(GtkBackend::Impl& impl) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
  impl.schemes = impl.host->scheme_names();
  for (const auto& scheme : impl.schemes) {
    auto* reg = new SchemeRegistration{&impl, scheme};
    webkit_web_context_register_uri_scheme(impl.context, scheme.c_str(), on_scheme_request, reg,
                                           [](gpointer p) { delete static_cast<SchemeRegistration*>(p); });
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace vantu::framework::gtk
