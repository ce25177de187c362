/*
 * Builds the JavaScript that gives a page its API and converts the texts that travel between it
 * and native code. A call starts in the page's invoke, which stores a promise under a numeric id
 * and sends the request text; parse_request turns that into a Request, and a response function
 * writes the text that settles the promise with the same id. The bootstrap script has to run
 * before the global scripts, because the core script reads the window label once. Apart from the
 * cached script list, no native state is kept between calls.
 */
#include "framework/page_api.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/json.hpp"

namespace vantu::framework::page_api {
namespace {

std::string quote(std::string_view s) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw. The
  // result includes its double quotes and serves as a JSON string and as a JavaScript literal.
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The core object. It keeps no handle of its own on native code: requests leave as DOM events on the top document
// and come back the same way, so only whoever relays those events (the backend) reaches the host.
constexpr const char* kCoreScript = R"JS((() => {
  'use strict';
  const G = '__VANTU__';
  if (Object.prototype.hasOwnProperty.call(window, G)) return;
  const doc = document;
  const internals = window.__VANTU_INTERNALS__;
  const label = internals && typeof internals.label === 'string' ? internals.label : '';
  const REQ = '__vantu_ipc_req', RES = '__vantu_ipc_res', EVT = '__vantu_ipc_evt';

  const toBase64 = (u8) => {
    let s = '';
    for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const fromBase64 = (text) => {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  };

  const pending = new Map();
  let nextId = 1;
  doc.addEventListener(RES, (ev) => {
    if (typeof ev.detail !== 'string') return;
    let r;
    try { r = JSON.parse(ev.detail); } catch (_) { return; }
    const p = r && pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) p.resolve(typeof r.bytes === 'string' ? fromBase64(r.bytes) : r.value);
    else p.reject(String(r.error));
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      const req = { id, cmd: String(cmd) };
      if (args instanceof ArrayBuffer) req.bytes = toBase64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args)) req.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else req.args = args === undefined ? {} : args;
      let text;
      try { text = JSON.stringify(req); } catch (e) { reject(String((e && e.message) || e)); return; }
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(new CustomEvent(REQ, { detail: text }));
    });
  }

  const listeners = new Map();
  let nextHandler = 1;
  doc.addEventListener(EVT, (ev) => {
    if (typeof ev.detail !== 'string') return;
    let m;
    try { m = JSON.parse(ev.detail); } catch (_) { return; }
    if (!m || typeof m.event !== 'string') return;
    const handlers = listeners.get(m.event);
    if (!handlers) return;
    for (const [id, fn] of [...handlers]) {
      try { fn({ event: m.event, id, payload: m.payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  });

  function unlisten(event, id) {
    const name = String(event);
    const handlers = listeners.get(name);
    if (handlers) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(name);
    }
    return invoke('plugin:event|unlisten', { event: name, eventId: id });
  }
  async function listen(event, handler) {
    const name = String(event);
    const id = nextHandler++;
    await invoke('plugin:event|listen', { event: name, handler: id });
    let handlers = listeners.get(name);
    if (!handlers) { handlers = new Map(); listeners.set(name, handlers); }
    handlers.set(id, handler);
    return () => unlisten(name, id);
  }
  async function once(event, handler) {
    let off = null;
    off = await listen(event, (e) => { if (off) off(); handler(e); });
    return off;
  }

  const current = Object.freeze({
    label,
    startDragging: () => invoke('plugin:window|start_dragging', {}),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize', {}),
    setSize: (a, b) => {
      const size = a !== null && typeof a === 'object' ? a : { width: a, height: b };
      return invoke('plugin:window|set_size', { width: Number(size.width), height: Number(size.height) });
    },
    listen: (event, handler) => listen(event, handler),
    onDragDropEvent: (handler) => listen('vantu://drag-drop', (e) => handler({ payload: e.payload })),
  });

  const api = {};
  const put = (name, value) => Object.defineProperty(api, name, { value: Object.freeze(value), enumerable: true });
  put('app', {
    getVersion: () => invoke('plugin:app|version', {}),
    getName: () => invoke('plugin:app|name', {}),
    getIdentifier: () => invoke('plugin:app|identifier', {}),
  });
  put('core', { invoke });
  put('event', { listen, unlisten, once });
  put('window', { getCurrent: () => current });
  Object.defineProperty(window, G, { value: api, enumerable: false, configurable: false, writable: false });
})();
)JS";

// Each plugin namespace joins the global object only when it exists, as a read-only property.
std::string plugin_script(std::string_view ns, std::string_view body) {
  // ns is pasted into single-quoted literals and body in as source text, neither escaped, so ns
  // must hold no quote or backslash and body must be one JavaScript expression. A second run
  // changes nothing, as the script returns early once the namespace exists.
  std::string s = R"JS((() => {
  'use strict';
  const api = window.__VANTU__;
  if (!api || typeof api !== 'object' || Object.prototype.hasOwnProperty.call(api, ')JS";
  s += ns;
  s += R"JS(')) return;
  const invoke = api.core.invoke;
  const ns = )JS";
  s += body;
  s += R"JS(;
  Object.defineProperty(api, ')JS";
  s += ns;
  s += R"JS(', { value: Object.freeze(ns), enumerable: true });
})();
)JS";
  return s;
}

std::vector<std::string> make_scripts() {
  std::vector<std::string> out;
  // The core script comes first: each plugin script returns without effect unless window.__VANTU__
  // already exists.
  out.emplace_back(kCoreScript);
  out.push_back(plugin_script("autostart", R"JS({
    enable: () => invoke('plugin:autostart|enable', {}),
    disable: () => invoke('plugin:autostart|disable', {}),
    isEnabled: () => invoke('plugin:autostart|is_enabled', {}),
  })JS"));
  out.push_back(plugin_script("deepLink", R"JS({
    getCurrent: () => invoke('plugin:deep-link|get_current', {}),
    register: (protocol) => invoke('plugin:deep-link|register', { protocol }),
    unregister: (protocol) => invoke('plugin:deep-link|unregister', { protocol }),
    isRegistered: (protocol) => invoke('plugin:deep-link|is_registered', { protocol }),
    onOpenUrl: (handler) => api.event.listen('deep-link://new-url', (e) => handler(e.payload)),
  })JS"));
  // ask and confirm are the message command with a preset buttons value. The caller's options are
  // merged last and so win: ask('Go?', { buttons: 'OkCancel' }) sends OkCancel. open and save
  // instead nest their options under one argument.
  out.push_back(plugin_script("dialog", R"JS({
    message: (message, options) => invoke('plugin:dialog|message', Object.assign({ message: String(message) }, options || {})),
    ask: (message, options) => invoke('plugin:dialog|message', Object.assign({ message: String(message), buttons: 'YesNo' }, options || {})),
    confirm: (message, options) => invoke('plugin:dialog|message', Object.assign({ message: String(message), buttons: 'OkCancel' }, options || {})),
    open: (options) => invoke('plugin:dialog|open', { options: options || {} }),
    save: (options) => invoke('plugin:dialog|save', { options: options || {} }),
  })JS"));
  out.push_back(plugin_script("globalShortcut", R"JS({
    register: (shortcut) => invoke('plugin:global-shortcut|register', { shortcut }),
    unregister: (shortcut) => invoke('plugin:global-shortcut|unregister', { shortcut }),
    unregisterAll: () => invoke('plugin:global-shortcut|unregister_all', {}),
    isRegistered: (shortcut) => invoke('plugin:global-shortcut|is_registered', { shortcut }),
  })JS"));
  out.push_back(plugin_script("notification", R"JS({
    isPermissionGranted: () => invoke('plugin:notification|is_permission_granted', {}),
    requestPermission: () => invoke('plugin:notification|request_permission', {}),
    sendNotification: (options) => invoke('plugin:notification|notify',
      { options: typeof options === 'string' ? { title: options } : (options || {}) }),
  })JS"));
  out.push_back(plugin_script("updater", R"JS({
    check: (options) => invoke('plugin:updater|check', options || {}),
    download: (options) => invoke('plugin:updater|download', options || {}),
    install: () => invoke('plugin:updater|install', {}),
  })JS"));
  // JSON.stringify drops members that are undefined, so omitted flags are sent as null to keep the
  // key present in the request.
  out.push_back(plugin_script("windowState", R"JS({
    saveWindowState: (flags) => invoke('plugin:window-state|save_window_state', { flags: flags === undefined ? null : flags }),
    restoreStateCurrent: (flags) => invoke('plugin:window-state|restore_state',
      { label: api.window.getCurrent().label, flags: flags === undefined ? null : flags }),
    filename: () => invoke('plugin:window-state|filename', {}),
  })JS"));
  return out;
}

// A character's position is its six-bit value. The page's btoa and atob use the same alphabet, so
// the order must not change.
constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

const std::vector<std::string>& global_scripts() {
  // Built once, on the first call, and kept until the program exits, so the returned reference
  // stays valid.
  static const std::vector<std::string> scripts = make_scripts();
  return scripts;
}

std::string bootstrap_script(std::string_view label) {
  // The label goes through quote(), so quotes or line breaks in it stay inside the literal.
  return "Object.defineProperty(window, '__VANTU_INTERNALS__', { value: Object.freeze({ label: " + quote(label) +
         " }), enumerable: false, configurable: false, writable: false });\n";
}

namespace {

// The first key given twice anywhere inside a value, depth first in text order.
std::optional<std::string> first_repeat(const json::Document& doc, const Json& value) {
  if (value.is_object()) {
    // An object's own repeated keys are reported before its members are searched. The lookup goes
    // by the node's address, so value has to be a node inside doc, not a copy.
    if (const auto* keys = doc.repeated_keys(&value); keys && !keys->empty()) return keys->front();
    for (const auto& [key, member] : value.items())
      if (auto inner = first_repeat(doc, member)) return inner;
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (auto inner = first_repeat(doc, element)) return inner;
  }
  return std::nullopt;
}

// Each argument holding a key given twice, with that key.
std::map<std::string, std::string> repeated_args(const json::Document& doc) {
  std::map<std::string, std::string> out;
  const Json& root = doc.root();
  auto args = root.find("args");
  if (args == root.end() || !args->is_object()) return out;
  const auto* twice = doc.repeated_keys(&*args);
  for (const auto& [key, value] : args->items()) {
    // An argument named twice is reported under its own key; otherwise the first repeat nested in
    // its value is. For args {"a":1,"a":2,"b":{"x":1,"x":2}} the result maps a to a and b to x.
    if (twice && std::find(twice->begin(), twice->end(), key) != twice->end()) out.emplace(key, key);
    else if (auto inner = first_repeat(doc, value)) out.emplace(key, *inner);
  }
  return out;
}

}  // namespace

Result<Request> parse_request(std::string_view text) {
  // The document keeps which keys were given twice, so that a command can refuse such an argument.
  auto doc = json::parse_document(text);
  if (!doc || !doc->root().is_object()) return Error("malformed request: not a JSON object");
  Request r;
  // This has to happen before take_root() below, since the repeats are looked up by the address of
  // nodes still inside the document. The walk is skipped when the document has no repeated key.
  if (doc->first_repeated()) r.repeated_args = repeated_args(*doc);
  Json j = std::move(*doc).take_root();
  auto id = j.find("id");
  // A number not stored as unsigned is refused, so -7, 7.5 and "7" all fail. Without a usable id
  // no response could be matched to the page's pending call.
  if (id == j.end() || !id->is_number_unsigned()) return Error("malformed request: no numeric id");
  r.id = id->get<std::uint64_t>();
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return Error("malformed request: no command name");
  r.command = cmd->get<std::string>();
  // A bytes member wins over args when both are given.
  if (auto b = j.find("bytes"); b != j.end()) {
    if (!b->is_string()) return Error("malformed request: bytes must be base64 text");
    auto bytes = base64_decode(b->get_ref<const std::string&>());
    if (!bytes) return Error("malformed request", bytes.error());
    r.payload = std::move(*bytes);
  } else if (auto a = j.find("args"); a != j.end() && !a->is_null()) {
    r.payload = std::move(*a);
  } else {
    // Missing and null args both become an empty object, so a command called without arguments
    // still sees an object.
    r.payload = Json::object();
  }
  return r;
}

std::string format_request(const Request& request) {
  Json j = Json::object();
  j["id"] = request.id;
  j["cmd"] = request.command;
  // repeated_args is not written, and a null JSON payload comes back from parse_request as an
  // empty object.
  if (const auto* bytes = std::get_if<Bytes>(&request.payload)) j["bytes"] = base64_encode(*bytes);
  else j["args"] = std::get<Json>(request.payload);
  return dump(j);
}

std::string response_value(std::uint64_t id, const Json& value) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + dump(value) + "}";
}

std::string response_bytes(std::uint64_t id, const Bytes& bytes) {
  // Base64 characters need no JSON escaping, so the text is placed between the quotes directly.
  // The page decodes it to an ArrayBuffer before resolving.
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"bytes\":\"" + base64_encode(bytes) + "\"}";
}

std::string response_error(std::uint64_t id, std::string_view message) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":" + quote(message) + "}";
}

std::string event_message(std::string_view event, const Json& payload) {
  return "{\"event\":" + quote(event) + ",\"payload\":" + dump(payload) + "}";
}

std::string dispatch_script(std::string_view dom_event, std::string_view text) {
  // text is JSON already and is quoted once more to become a string literal, because the page's
  // listeners ignore a detail that is not a string. {"id":1} is thus written as "{\"id\":1}" in
  // the script.
  return "document.dispatchEvent(new CustomEvent(" + quote(dom_event) + ", { detail: " + quote(text) + " }));";
}

std::string base64_encode(const Bytes& bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four six-bit indices from the top: 77, 97, 110 give 19,
    // 22, 5, 46, which is TWFu.
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One byte left over fills two characters, the second completed with zero bits: 77 gives TQ==.
  // Two bytes fill three: 77, 97 gives TWE=.
  if (i + 1 == bytes.size()) {
    std::uint32_t v = bytes[i] << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<Bytes> base64_decode(std::string_view text) {
  // Text whose padding was left off, such as TQ, is refused here. Empty text passes and decodes to
  // no bytes.
  if (text.size() % 4 != 0) return Error("invalid base64 length");
  std::array<int, 256> map{};
  map.fill(-1);
  // Entries left at -1 mark characters outside the alphabet. The cast keeps the index non-negative
  // where char is signed.
  for (std::size_t k = 0; k < kB64.size(); ++k) map[static_cast<unsigned char>(kB64[k])] = static_cast<int>(k);
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only in the last two places of the last group. An = elsewhere falls through
      // to the map, where it is -1, and is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad > 0) return Error("invalid base64 padding");
        v[k] = map[static_cast<unsigned char>(c)];
        if (v[k] < 0) return Error("invalid base64 character");
      }
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Each = removes one output byte: TWE= has pad 1 and gives 77, 97, while TQ== has pad 2 and
    // gives just 77.
    if (pad < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n & 0xff));
  }
  return out;
}

}  // namespace vantu::framework::page_api
