// The Screenshot portal over GIO's D-Bus: one request per picture or colour. The call answers with a request
// object; the desktop's answer comes later as that object's Response signal (0 done, 1 cancelled by the user,
// 2 ended otherwise). The waiting thread runs a main context of its own, so that nothing here touches the GTK
// main loop.
#include "platform/linux/portal_screenshot.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/linux/display_backend.hpp"

namespace vantu::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Asking the portal may start it (bus activation): allow for a slow start.
constexpr int kCallTimeoutMs = 25000;
// The user picks as long as they like; a request still open after this is closed.
constexpr auto kAnswerLimit = std::chrono::minutes(10);

Error take(GError* error, const char* fallback) {
  Error e(error != nullptr ? error->message : fallback);
  if (error != nullptr) g_error_free(error);
  return e;
}

struct Bus {
  GDBusConnection* c = nullptr;
  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus() {
    if (c != nullptr) g_object_unref(c);
  }
};

Status connect(const std::string& address, Bus& bus) {
  GError* error = nullptr;
  if (address.empty()) {
    bus.c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  } else {
    bus.c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (bus.c == nullptr) return take(error, "no session bus");
  return {};
}

// The Screenshot interface's version; none when the desktop offers no such portal.
std::optional<unsigned> portal_version(const std::string& address) {
  Bus bus;
  if (!connect(address, bus)) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus.c, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", kScreenshot, "version"), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::optional<unsigned> version;
  if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(boxed);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return version;
}

// The desktop's answer to one request: none when the user cancelled, else the results (owned).
struct Answer {
  guint32 response = 2;
  GVariant* results = nullptr;
  ~Answer() {
    if (results != nullptr) g_variant_unref(results);
  }
};

struct Waiting {
  std::string path;  // the request object to listen to
  bool answered = false;
  bool timed_out = false;
  bool portal_gone = false;
  Answer answer;
};

void on_response(GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant* parameters,
                 gpointer data) {
  auto* w = static_cast<Waiting*>(data);
  if (w->answered || w->path != path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  g_variant_get(parameters, "(u@a{sv})", &w->answer.response, &w->answer.results);
  w->answered = true;
}

std::string request_token() {
  static std::atomic<unsigned> next{0};
  return "vantu_" + std::to_string(::getpid()) + "_" + std::to_string(next.fetch_add(1));
}

// Runs `method` with `options` (a floating a{sv} builder's value, consumed) and waits for the desktop's answer.
Result<std::unique_ptr<Answer>> ask(const std::string& address, const char* method, GVariantBuilder* options) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  struct Pop {
    GMainContext* c;
    ~Pop() {
      g_main_context_pop_thread_default(c);
      g_main_context_unref(c);
    }
  } pop{context};

  Bus bus;
  const std::string token = request_token();
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  GVariant* args = g_variant_new("(sa{sv})", "", options);
  g_variant_ref_sink(args);
  if (auto connected = connect(address, bus); !connected) {
    g_variant_unref(args);
    return connected.error();
  }
  // The request object is known before the call (sender and token), so the answer cannot slip past us.
  std::string sender =
      g_dbus_connection_get_unique_name(bus.c) != nullptr ? g_dbus_connection_get_unique_name(bus.c) : "";
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& ch : sender)
    if (ch == '.') ch = '_';
  Waiting waiting;
  waiting.path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus.c, kPortal, kRequest, "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiting, nullptr);
  struct Unsubscribe {
    GDBusConnection* c;
    guint s, w = 0;
    ~Unsubscribe() {
      if (w != 0) g_bus_unwatch_name(w);
      g_dbus_connection_signal_unsubscribe(c, s);
    }
  } unsubscribe{bus.c, subscription};

  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus.c, kPortal, kPortalPath, kScreenshot, method, args, G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_variant_unref(args);
  if (reply == nullptr) return take(error, "the screenshot portal did not answer");
  const char* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Older portals answer with a request path of their own choosing.
  waiting.path = handle;
  g_variant_unref(reply);
  // Watched only now: the call has started the portal if it was not running, so its leaving means it is gone.
  unsubscribe.w = g_bus_watch_name_on_connection(
      bus.c, kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const char*, gpointer data) { static_cast<Waiting*>(data)->portal_gone = true; }, &waiting,
      nullptr);

  GSource* limit = g_timeout_source_new_seconds(
      static_cast<guint>(std::chrono::duration_cast<std::chrono::seconds>(kAnswerLimit).count()));
  g_source_set_callback(
      limit,
      [](gpointer data) -> gboolean {
        static_cast<Waiting*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &waiting, nullptr);
  g_source_attach(limit, context);
  while (!waiting.answered && !waiting.timed_out && !waiting.portal_gone) g_main_context_iteration(context, TRUE);
  g_source_destroy(limit);
  g_source_unref(limit);

  if (!waiting.answered) {
    if (waiting.timed_out)
      (void)g_dbus_connection_call_sync(bus.c, kPortal, waiting.path.c_str(), kRequest, "Close", nullptr, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    return Error(waiting.timed_out ? "the screenshot portal's request went unanswered"
                                   : "the screenshot portal left the session bus");
  }
  auto answer = std::make_unique<Answer>();
  answer->response = waiting.answer.response;
  std::swap(answer->results, waiting.answer.results);
  return answer;
}

// Moves the portal's picture to `to`; the portal made it for this request only.
Status take_file(const char* uri, const fs::path& to) {
  GFile* file = g_file_new_for_uri(uri);
  char* local = g_file_get_path(file);
  g_object_unref(file);
  if (local == nullptr) return Error("the screenshot portal gave no local file");
  const fs::path from(local);
  g_free(local);
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return {};
  ec.clear();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error("the screenshot could not be kept", Error(ec.message()));
  fs::remove(from, ec);
  return {};
}

class PortalCapture final : public ScreenCapture {
 public:
  explicit PortalCapture(std::string address) : address_(std::move(address)) {}

  bool preflight() override { return portal_version(address_).has_value(); }

  // The desktop asks the user itself, per picture.
  void request() override {}

  Result<bool> capture(const fs::path& path, bool whole_screen) override {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(!whole_screen));
    auto answer = ask(address_, "Screenshot", &options);
    if (!answer) return Error("screencapture 실패", answer.error());
    if ((*answer)->response == 1) return false;
    if ((*answer)->response != 0)
      return Error("screencapture 실패 (portal response: " + std::to_string((*answer)->response) + ")");
    const char* uri = nullptr;
    if ((*answer)->results == nullptr || !g_variant_lookup((*answer)->results, "uri", "&s", &uri))
      return Error("screencapture 실패 (no picture in the portal's answer)");
    if (auto kept = take_file(uri, path); !kept) return Error("screencapture 실패", kept.error());
    return true;
  }

  std::optional<std::string> needs() override {
    return std::string(
        "데스크톱의 화면 찍기 포털: 영역은 데스크톱 화면에서 고르고, 화면 전체는 데스크톱이 처음에 허락을 물어요");
  }

 private:
  std::string address_;
};

class PortalColor final : public ColorSampler {
 public:
  explicit PortalColor(std::string address) : address_(std::move(address)) {}

  std::optional<SampledColor> sample() override {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    auto answer = ask(address_, "PickColor", &options);
    if (!answer || (*answer)->response != 0 || (*answer)->results == nullptr) return std::nullopt;
    double r = 0, g = 0, b = 0;
    // The portal's colour is sRGB, each component 0 to 1.
    if (!g_variant_lookup((*answer)->results, "color", "(ddd)", &r, &g, &b)) return std::nullopt;
    return SampledColor{r, g, b, true};
  }

  // PickColor came with the interface's second version.
  bool available() override { return portal_version(address_).value_or(0) >= 2; }

 private:
  std::string address_;
};

class SessionCapture final : public ScreenCapture {
 public:
  bool preflight() override { return pick() != nullptr; }
  void request() override {}
  Result<bool> capture(const fs::path& path, bool whole_screen) override {
    ScreenCapture* way = pick();
    if (way == nullptr) return Error("no screen capture here");
    return way->capture(path, whole_screen);
  }
  std::optional<std::string> needs() override {
    ScreenCapture* way = pick();
    return way != nullptr ? way->needs() : std::nullopt;
  }

 private:
  ScreenCapture* pick() {
    if (!wayland_session(session_displays()) && maim_->preflight()) return maim_.get();
    if (portal_->preflight()) return portal_.get();
    return nullptr;
  }
  std::shared_ptr<ScreenCapture> maim_ = maim_screen_capture();
  std::shared_ptr<ScreenCapture> portal_ = portal_screen_capture();
};

class SessionColor final : public ColorSampler {
 public:
  std::optional<SampledColor> sample() override {
    if (grab_here()) return grab_->sample();
    return portal_->sample();
  }
  bool available() override { return grab_here() || portal_->available(); }

 private:
  static bool grab_here() {
    const SessionDisplays env = session_displays();
    return !wayland_session(env) && env.x_display;
  }
  std::shared_ptr<ColorSampler> grab_ = x11_color_sampler();
  std::shared_ptr<PortalColor> portal_ = std::make_shared<PortalColor>(std::string());
};

}  // namespace

std::shared_ptr<ScreenCapture> portal_screen_capture(std::string bus_address) {
  return std::make_shared<PortalCapture>(std::move(bus_address));
}

std::shared_ptr<ColorSampler> portal_color_sampler(std::string bus_address) {
  return std::make_shared<PortalColor>(std::move(bus_address));
}

std::shared_ptr<ScreenCapture> desktop_screen_capture() { return std::make_shared<SessionCapture>(); }
std::shared_ptr<ColorSampler> desktop_color_sampler() { return std::make_shared<SessionColor>(); }

}  // namespace vantu::platform
