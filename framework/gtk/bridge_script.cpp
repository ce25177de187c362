#include "framework/gtk/impl.hpp"
#include "framework/invoke.hpp"

namespace vantu::framework::gtk {

// Runs in the bridge world of the top frame only, and only on our own origins: WebKit's allow-list matches scheme
// and host, and the relay itself compares the page's exact origin (port included) with ours. The page API
// dispatches each request text as a DOM event on the top document; this relay hands the text to native code
// unchanged and dispatches the answer text back. Its own globals (JSON, Promise, CustomEvent, location) belong to
// this world, out of the page's reach.
std::string bridge_relay_script(const std::vector<std::string>& origins) {
  std::string script = R"JS((() => {
  'use strict';
  const ours = )JS";
  script += Json(origins).dump(-1, ' ', true, Json::error_handler_t::replace);
  script += R"JS(;
  if (!ours.includes((location.protocol + '//' + location.host).toLowerCase())) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.__vantu_ipc;
  if (!handler) return;
  const doc = document;
  const answer = (text) => doc.dispatchEvent(new CustomEvent('__vantu_ipc_res', { detail: text }));
  const fail = (id, message) => answer(JSON.stringify({ id, ok: false, error: String(message) }));
  // Requests of this page whose reply said that the answer comes later, by their token. The answer may come
  // before the reply does; it waits here for it (tokens are never used twice, so none is another page's).
  const later = new Set();
  const early = new Map();
  window.__vantu_ipc_later = (token, text) => {
    if (typeof text !== 'string') return;
    if (later.delete(token)) answer(text);
    else early.set(token, text);
  };
  doc.addEventListener('__vantu_ipc_req', (ev) => {
    const text = ev.detail;
    if (typeof text !== 'string') return;
    let id = 0;
    try { const r = JSON.parse(text); if (r && typeof r.id === 'number') id = r.id; } catch (_) {}
    handler.postMessage(text).then(
      (reply) => {
        if (typeof reply === 'string' && reply.startsWith('later:')) {
          const token = reply.slice(6);
          if (early.has(token)) {
            answer(early.get(token));
            early.delete(token);
          } else {
            later.add(token);
          }
        }
        else if (typeof reply === 'string') answer(reply);
        else fail(id, 'the call was not answered');
      },
      (e) => fail(id, e && typeof e.message === 'string' ? e.message : e));
  });
})();
)JS";
  return script;
}

std::string later_reply(std::uint64_t token) { return "later:" + std::to_string(token); }

// Hands an answer that comes after the request's delivery to the relay, which passes it on only for a token its
// own page was given: a page loaded since never was, whatever ids its own requests have.
std::string later_answer_script(std::uint64_t token, std::string_view response) {
  return "window.__vantu_ipc_later && window.__vantu_ipc_later('" + std::to_string(token) + "', " +
         Json(std::string(response)).dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

}  // namespace vantu::framework::gtk
