// Media in console windows: a call runs in the console's page and needs the microphone. Only the console's own
// origins may have it, only the microphone, and only while the system has an input.
#include "base/json.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "platform/audio_input.hpp"
#include "src/app/state.hpp"
#include "src/console/console.hpp"
#include "src/console/windows.hpp"

namespace vantu::windows {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::windows";

// "scheme://host[:port]" as a page's origin reads.
std::optional<std::string> origin_of(std::string_view text) {
  auto url = weburl::parse(text);
  if (!url || !url->has_host || url->host.empty()) return std::nullopt;
  std::string out = url->scheme + "://" + url->host;
  if (url->port) out += ":" + std::to_string(*url->port);
  return out;
}

std::optional<std::string> dev_console_in_force(framework::App& app) {
  return console::dev_console_url(app.state<state::AppState>());
}

void log_decision(std::string_view origin, MediaKind kind, bool allowed) {
  log::debug(kTarget, allowed ? "media request allowed" : "media request denied",
             {{"origin", std::string(origin)}, {"kind", std::string(media_kind_name(kind))}});
}

}  // namespace

MediaKind media_kind(const framework::MediaRequest& request) {
  if (request.display) return MediaKind::Display;
  if (request.video) return request.audio ? MediaKind::AudioVideo : MediaKind::Video;
  return MediaKind::Audio;
}

std::string_view media_kind_name(MediaKind kind) {
  switch (kind) {
    case MediaKind::Audio: return "audio";
    case MediaKind::Video: return "video";
    case MediaKind::AudioVideo: return "audio+video";
    case MediaKind::Display: return "display";
  }
  return "audio";
}

std::vector<std::string> console_media_origins(const std::optional<std::string>& dev_console) {
  std::vector<std::string> out{std::string(console::kBase)};
  if (dev_console)
    if (auto origin = origin_of(*dev_console)) out.push_back(std::move(*origin));
  return out;
}

bool decide_media(MediaKind kind, std::string_view page_url, const std::optional<std::string>& dev_console,
                  bool input_ready) {
  if (kind != MediaKind::Audio || !input_ready) return false;
  for (const auto& origin : console_media_origins(dev_console))
    if (same_origin(origin, page_url)) return true;
  return false;
}

void on_console_media_request(framework::Window& window, const framework::MediaRequest& request,
                              framework::MediaDecision decide) {
  framework::App& app = window.app();
  const MediaKind kind = media_kind(request);
  const std::string origin = origin_of(request.url).value_or("null");
  // What no microphone could change is refused here, without asking the audio server.
  if (!decide_media(kind, request.url, dev_console_in_force(app), true)) {
    log_decision(origin, kind, false);
    decide(false);
    return;
  }
  // The audio server may be slow to answer: never on the main thread.
  app.spawn_blocking([&app, kind, url = request.url, origin, decide = std::move(decide)] {
    auto input = app.try_state<platform::AudioInput>();
    const bool ready = input && platform::microphone_access(*input) == platform::MicAccess::Granted;
    const bool allowed = decide_media(kind, url, dev_console_in_force(app), ready);
    log_decision(origin, kind, allowed);
    decide(allowed);
  });
}

std::string media_frame_guard_script(const std::vector<std::string>& origins) {
  json::Value list = json::Value::array();
  for (const auto& o : origins) list.push_back(o);
  // The getter lives on the prototype; once removed, a frame cannot reach it again from its own realm.
  return "(function(){var own=" + json::dump_compact(list) +
         ";if(own.indexOf(self.origin)>=0)return;"
         "try{delete Navigator.prototype.mediaDevices;}catch(e){}})();";
}

void log_media_engine(framework::App& app) {
  const framework::MediaEngine engine = app.backend().media_engine();
  log::info(kTarget, engine.webrtc ? "web engine media" : "web engine media (no WebRTC: calls that need it fail)",
            {{"mediaStreams", engine.media_streams}, {"webrtc", engine.webrtc}});
}

}  // namespace vantu::windows
