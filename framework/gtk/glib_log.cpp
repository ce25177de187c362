// GLib, GTK and WebKit report through GLib's structured log; their records join ours under their own targets,
// which the default filter keeps silent.
#include <glib.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "base/log.hpp"
#include "framework/gtk/gtk_backend.hpp"

namespace vantu::framework::gtk {
namespace {

// Matches by prefix, so "GdkPixbuf" counts as gtk. Other domains, "GLib-GObject" and an empty one
// among them, fall through to glib.
std::string_view target_for(std::string_view domain) {
  if (domain.starts_with("Gtk") || domain.starts_with("Gdk") || domain.starts_with("Atk") || domain == "Pango")
    return "gtk";
  if (domain.starts_with("WebKit") || domain.starts_with("JavaScriptCore") || domain.starts_with("libsoup"))
    return "webkit";
  return "glib";
}

log::Level level_for(GLogLevelFlags flags) {
  // flags is a bit mask that can carry extra bits, such as the fatal one, so bits are tested from
  // the most severe down instead of comparing values.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::Info;
  return log::Level::Debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize n, gpointer) {
  std::string_view domain, message;
  for (gsize i = 0; i < n; ++i) {
    if (fields[i].value == nullptr) continue;
    const char* key = fields[i].key;
    // A negative length means a null-terminated string; otherwise the value is exactly that many
    // bytes and may have no terminator. The views point into GLib's fields and are good only
    // during this call.
    auto value = [&] {
      const char* v = static_cast<const char*>(fields[i].value);
      return fields[i].length < 0 ? std::string_view(v)
                                  : std::string_view(v, static_cast<std::size_t>(fields[i].length));
    };
    if (std::strcmp(key, "GLIB_DOMAIN") == 0) domain = value();
    else if (std::strcmp(key, "MESSAGE") == 0) message = value();
  }
  const std::string_view target = target_for(domain);
  const log::Level level = level_for(flags);
  if (log::enabled(level, target)) {
    const log::Field extra[] = {{"domain", domain.empty() ? std::string_view("default") : domain}};
    log::emit(level, target, message, extra);
  }
  // Returned for records the filter drops as well: they count as dealt with.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_logs() {
  static std::once_flag once;
  // GLib accepts one writer function per process, so a second backend must not set it again.
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace vantu::framework::gtk
