#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {

// Runs in the bridge world of the top frame only. The page API dispatches each request text as a DOM event on
// the top document; this relay hands the text to native code unchanged and dispatches the answer text back. Its
// own globals (JSON, Promise, CustomEvent) belong to this world, out of the page's reach.
const char* bridge_relay_script() {
  return R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.__vantu_ipc;
  if (!handler) return;
  const doc = document;
  const answer = (text) => doc.dispatchEvent(new CustomEvent('__vantu_ipc_res', { detail: text }));
  const fail = (id, message) => answer(JSON.stringify({ id, ok: false, error: String(message) }));
  doc.addEventListener('__vantu_ipc_req', (ev) => {
    const text = ev.detail;
    if (typeof text !== 'string') return;
    let id = 0;
    try { const r = JSON.parse(text); if (r && typeof r.id === 'number') id = r.id; } catch (_) {}
    handler.postMessage(text).then(
      (reply) => { if (typeof reply === 'string') answer(reply); else fail(id, 'the call was not answered'); },
      (e) => fail(id, e && typeof e.message === 'string' ? e.message : e));
  });
})();
)JS";
}

}  // namespace vantu::framework::gtk
