// The native half of the page bridge: one user-content manager per window, a message handler with reply that
// exists only in the bridge world, and the scripts of the window's pages, which give the page API and the relay to
// top-level pages of our own origins only.
#include <jsc/jsc.h>

#include <algorithm>

#include "framework/gtk/impl.hpp"
#include "framework/page_api.hpp"

namespace vantu::framework::gtk {
namespace {

// One page request. WebKit makes the request's JavaScript value in a context of its own, which it lets go of when
// no message has come for a while, and it expects every reply value to be made in the context it holds at that
// moment. So a reply is made only while WebKit is still delivering the request: an answer that is ready by then
// goes back as the reply, made in the request's own context; for any other (a dialog, a network wait) the reply
// names a token, and the answer goes later to the bridge world as a script, which hands it to the page only if
// that very page waits for the token. No JavaScriptCore object is kept past the delivery.
class PendingReply {
 public:
  PendingReply(GtkBackend::Impl& impl, std::string label, JSCContext* context, WebKitScriptMessageReply* reply)
      : alive_(impl.alive), impl_(&impl), label_(std::move(label)), context_(context), reply_(reply) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread, once the request has been handed on: an answer not given by now comes later.
  void delivered() {
    if (reply_ != nullptr && !answered_) {
      token_ = ++impl_->later_token;
      reply(later_reply(token_));
    }
    reply_ = nullptr;
    context_ = nullptr;
  }

  // Main thread.
  void send(const std::string& response) {
    if (answered_) return;
    answered_ = true;
    if (reply_ != nullptr) return reply(response);
    if (token_ == 0 || alive_.expired()) return;
    Win* w = impl_->find(label_);
    if (w == nullptr || w->view == nullptr) return;
    const std::string script = later_answer_script(token_, response);
    webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }

 private:
  void reply(const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  std::weak_ptr<void> alive_;
  GtkBackend::Impl* impl_;
  std::string label_;
  JSCContext* context_;              // only while WebKit delivers the request
  WebKitScriptMessageReply* reply_;  // likewise
  bool answered_ = false;
  std::uint64_t token_ = 0;  // the answer comes later, under this token
};

// Only our relay runs in the bridge world, and only in the top frame, so every message here comes from the top
// frame of this window's web view. The page's URL is the one the web view reports, never one the page sends.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!jsc_value_is_string(message) || w->impl->host == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "malformed request");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(message);
  std::string request(text != nullptr ? text : "");
  g_free(text);
  const char* uri = webkit_web_view_get_uri(w->view);
  IpcSource source{w->label, uri != nullptr ? uri : "", true};
  auto pending = std::make_shared<PendingReply>(*w->impl, w->label, jsc_value_get_context(message), reply);
  w->impl->host->on_ipc_request(source, std::move(request),
                                [pending](const std::string& response) { pending->send(response); });
  pending->delivered();
  return TRUE;
}

// WebKit's patterns name a scheme and a host, never a port: "scheme://host[:port]" gives "scheme://host/*".
std::string origin_pattern(std::string_view origin) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view authority = origin.substr(sep + 3);
  const auto colon = authority.starts_with('[') ? authority.find(':', authority.find(']')) : authority.find(':');
  return std::string(origin.substr(0, sep + 3)) + std::string(authority.substr(0, colon)) + "/*";
}

}  // namespace

std::vector<std::string> origin_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> out;
  for (const auto& origin : origins) {
    std::string pattern = origin_pattern(origin);
    if (!pattern.empty() && std::find(out.begin(), out.end(), pattern) == out.end()) out.push_back(std::move(pattern));
  }
  return out;
}

namespace {

// The page's first contentful paint as the engine times it, posted once; where the engine keeps no paint timing,
// the end of the page's load stands for it.
constexpr const char* kFirstPaintScript = R"js((() => {
  const post = () => {
    try { window.webkit.messageHandlers.vantuFirstPaint.postMessage(''); } catch (e) {}
  };
  const P = window.PerformanceObserver;
  if (!P || !(P.supportedEntryTypes || []).includes('paint')) {
    window.addEventListener('load', post, { once: true });
    return;
  }
  const observer = new P((list) => {
    if (!list.getEntriesByName('first-contentful-paint').length) return;
    observer.disconnect();
    post();
  });
  observer.observe({ type: 'paint', buffered: true });
})();)js";

// A see-through page marks what it draws with the attribute "data-window-shape". While the backdrop is opaque
// (nothing can show through) the outlines of the marked elements that show are posted whenever they may have
// changed, and become the window's shape: the window then ends where the page's panel ends. Elements faded out
// count as not shown. Runs in the bridge's world, which sees the page's document but not its scripts.
constexpr const char* kOutlineScript = R"js((() => {
  let queued = false, last = '';
  const send = (text) => {
    if (text === last) return;
    last = text;
    try { window.webkit.messageHandlers.vantuShape.postMessage(text); } catch (e) {}
  };
  const measure = () => {
    queued = false;
    const root = document.documentElement;
    if (!root || root.getAttribute('data-backdrop') !== 'opaque') return;
    const marked = document.querySelectorAll('[data-window-shape]');
    if (!marked.length) return;
    const rects = [];
    for (const el of marked) {
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) continue;
      const r = el.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      const radius = parseFloat(style.borderTopLeftRadius) || 0;
      rects.push([r.x, r.y, r.width, r.height, Math.min(radius, r.width / 2, r.height / 2)]);
    }
    send(JSON.stringify(rects));
  };
  const queue = () => {
    if (queued || document.documentElement?.getAttribute('data-backdrop') !== 'opaque') return;
    queued = true;
    // Not an animation frame: a window shaped to nothing gets none.
    setTimeout(measure, 16);
  };
  const watch = () => {
    new MutationObserver(queue).observe(document, { subtree: true, childList: true, characterData: true,
      attributes: true, attributeFilter: ['class', 'hidden', 'data-phase', 'data-backdrop'] });
    for (const type of ['transitionend', 'animationend', 'resize', 'load']) window.addEventListener(type, queue, true);
    queue();
  };
  if (document.documentElement) watch();
  else new MutationObserver((_, o) => { if (document.documentElement) { o.disconnect(); watch(); } })
    .observe(document, { childList: true });
})();)js";

}  // namespace

void connect_bridge(Win& w) {
  // One content manager per window: a message names its window by arriving here.
  w.ucm = webkit_user_content_manager_new();
  g_signal_connect(w.ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_script_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.ucm, kBridgeHandler, kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(w.ucm, kPaintHandler, kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(w.ucm, kShapeHandler, kBridgeWorld);
  w.impl->install_scripts(w);
}

void disconnect_bridge(Win& w) {
  if (w.ucm == nullptr) return;
  g_signal_handlers_disconnect_by_data(w.ucm, &w);
  webkit_user_content_manager_unregister_script_message_handler_in_world(w.ucm, kBridgeHandler, kBridgeWorld);
  webkit_user_content_manager_unregister_script_message_handler_in_world(w.ucm, kPaintHandler, kBridgeWorld);
  webkit_user_content_manager_unregister_script_message_handler_in_world(w.ucm, kShapeHandler, kBridgeWorld);
}

// The relay and the page API go only to top-level pages of our own origins: WebKit matches scheme and host, the
// relay then checks the exact origin. Without any origin of ours no page gets either, since WebKit reads an empty
// list as every page. A window's own initialisation scripts run on every page, as before; its all-frames scripts
// run first, in every frame.
void GtkBackend::Impl::install_scripts(Win& w) {
  webkit_user_content_manager_remove_all_scripts(w.ucm);
  const std::vector<std::string> patterns = origin_patterns(page_origins);
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  const bool ours = !patterns.empty();
  for (const auto& text : w.frame_scripts) {
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, script);
    webkit_user_script_unref(script);
  }
  if (ours) {
    const std::string relay_text = bridge_relay_script(page_origins);
    WebKitUserScript* relay = webkit_user_script_new_for_world(relay_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               kBridgeWorld, allow.data(), nullptr);
    webkit_user_content_manager_add_script(w.ucm, relay);
    webkit_user_script_unref(relay);
  }
  for (std::size_t i = 0; i < w.scripts.size(); ++i) {
    const bool page_api = i < w.page_api_scripts;
    if (page_api && !ours) continue;
    WebKitUserScript* script =
        webkit_user_script_new(w.scripts[i].c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_api ? allow.data() : nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, script);
    webkit_user_script_unref(script);
  }
  {
    // Every top-level page, ours or not, reports its first contentful paint (WindowFirstFrame).
    WebKitUserScript* paint =
        webkit_user_script_new_for_world(kFirstPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, paint);
    webkit_user_script_unref(paint);
  }
  if (w.backdrop) {
    const std::string text = backdrop_script(*w.backdrop);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, script);
    webkit_user_script_unref(script);
    WebKitUserScript* outline =
        webkit_user_script_new_for_world(kOutlineScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, outline);
    webkit_user_script_unref(outline);
  }
}

void GtkBackend::set_page_origins(const std::vector<std::string>& origins) {
  if (impl_->page_origins == origins) return;
  impl_->page_origins = origins;
  for (auto& [label, w] : impl_->windows) impl_->install_scripts(*w);
}

Status GtkBackend::deliver_ipc_event(std::string_view label, const std::string& message) {
  Win* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  // Dispatched from the bridge world, where the page cannot have replaced CustomEvent or dispatchEvent.
  const std::string script = page_api::dispatch_script(page_api::kEventEvent, message);
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

}  // namespace vantu::framework::gtk
