// Media in web views: the engine's media settings per window, and its permission requests. Microphone, camera
// and screen requests go to the application's media callback, which may answer later; every other request keeps
// the engine's own denial.
#include <atomic>

#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

bool has_feature(const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i)
    found = g_strcmp0(webkit_feature_get_identifier(webkit_feature_list_get(features, i)), identifier) == 0;
  webkit_feature_list_unref(features);
  return found;
}

// Turns one engine feature on or off when this build has it.
void set_feature(WebKitSettings* settings, const char* identifier, bool on) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, on);
  }
  webkit_feature_list_unref(features);
}

// One permission request waiting for the application's answer. The answer may come from any thread; it reaches
// the engine on the main thread. A request nobody answered is denied when the last holder lets go.
class PendingMedia {
 public:
  explicit PendingMedia(WebKitPermissionRequest* request)
      : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}
  ~PendingMedia() {
    settle(false);
    unref_on_main(request_);
  }
  PendingMedia(const PendingMedia&) = delete;
  PendingMedia& operator=(const PendingMedia&) = delete;

  void settle(bool allow) {
    if (settled_.exchange(true)) return;
    struct Answer {
      WebKitPermissionRequest* request;
      bool allow;
    };
    auto* answer = new Answer{WEBKIT_PERMISSION_REQUEST(g_object_ref(request_)), allow};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* a = static_cast<Answer*>(data);
          if (a->allow) webkit_permission_request_allow(a->request);
          else webkit_permission_request_deny(a->request);
          g_object_unref(a->request);
          delete a;
          return G_SOURCE_REMOVE;
        },
        answer);
  }

 private:
  WebKitPermissionRequest* request_;
  std::atomic<bool> settled_{false};
};

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  if (!w->media || w->impl->host == nullptr) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  MediaRequest asked;
  asked.audio = webkit_user_media_permission_is_for_audio_device(media);
  asked.video = webkit_user_media_permission_is_for_video_device(media);
  asked.display = webkit_user_media_permission_is_for_display_device(media);
  const char* uri = webkit_web_view_get_uri(view);
  asked.url = uri != nullptr ? uri : "";
  auto pending = std::make_shared<PendingMedia>(request);
  w->impl->host->on_media_request(w->label, asked, [pending](bool allow) { pending->settle(allow); });
  return TRUE;
}

}  // namespace

MediaEngine detect_media_engine() {
  static const MediaEngine engine{has_feature("MediaDevices"), has_feature("PeerConnection")};
  return engine;
}

void apply_media(Win& w, bool media) {
  w.media = media;
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  const MediaEngine engine = detect_media_engine();
  webkit_settings_set_enable_media_stream(settings, media && engine.media_streams);
  webkit_settings_set_enable_webrtc(settings, media && engine.webrtc);
  // A call is placed from the palette while the console's window is in the background: the engine would hold the
  // request until that window takes the focus.
  if (media) set_feature(settings, "GetUserMediaRequiresFocus", false);
  g_signal_connect(w.view, "permission-request", G_CALLBACK(on_permission_request), &w);
}

MediaEngine GtkBackend::media_engine() const { return detect_media_engine(); }

}  // namespace vantu::framework::gtk
