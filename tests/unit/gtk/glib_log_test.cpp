// GLib, GTK and WebKit messages land in our log under their own targets, and the default filter keeps them out.
#include <glib.h>
#include <gtest/gtest.h>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "framework/gtk/gtk_backend.hpp"

namespace vantu::framework::gtk {
namespace {

// Runs `speak` with a temporary log pipeline in place and returns the lines that got through
// `filter`; a null filter stands for the default one. The sink is shared, so it can still be read
// after the inner scope has ended the pipeline.
std::vector<std::string> capture(const char* filter, const std::function<void()>& speak) {
  auto sink = std::make_shared<log::testing::CaptureSink>();
  {
    log::testing::ScopedPipeline scoped(std::make_unique<log::Pipeline>(
        std::vector<log::Output>{log::Output{log::Filter::from_variable(filter), false, sink}}));
    route_glib_logs();
    speak();
  }
  return sink->lines();
}

// GLib's domain and level are mapped to our target and level: Gdk shares the gtk target, GLib-GIO
// goes to glib, a critical becomes ERROR and a message INFO. The last two rows stay silent, one
// for its target and one for its level.
TEST(GlibLogRouting, DomainsGoToTheirTargets) {
  struct Case {
    const char* domain;
    GLogLevelFlags level;
    const char* filter;
    const char* expected;  // a part of the one line written; null when nothing may be written
  } cases[] = {
      {"Gtk", G_LOG_LEVEL_WARNING, "gtk=warn", " WARN gtk: said so domain=\"Gtk\""},
      {"Gdk", G_LOG_LEVEL_CRITICAL, "gtk=warn", " ERROR gtk: said so domain=\"Gdk\""},
      {"WebKit", G_LOG_LEVEL_MESSAGE, "webkit=info", " INFO webkit: said so domain=\"WebKit\""},
      {"GLib-GIO", G_LOG_LEVEL_DEBUG, "glib=debug", " DEBUG glib: said so domain=\"GLib-GIO\""},
      {"GLib-GObject", G_LOG_LEVEL_INFO, "gtk=debug,webkit=debug", nullptr},
      {"WebKit", G_LOG_LEVEL_DEBUG, "webkit=info", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + c.filter);
    auto lines = capture(c.filter, [&] { g_log_structured(c.domain, c.level, "MESSAGE", "%s", "said so"); });
    if (c.expected == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
  }
}

// Even a critical message is dropped when no filter is given, so the level alone does not let a
// toolkit message through.
TEST(GlibLogRouting, DefaultFilterKeepsThemSilent) {
  auto lines = capture(nullptr, [] {
    g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "%s", "noise");
    g_log_structured("WebKit", G_LOG_LEVEL_CRITICAL, "MESSAGE", "%s", "noise");
    g_log_structured("GLib", G_LOG_LEVEL_WARNING, "MESSAGE", "%s", "noise");
  });
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace vantu::framework::gtk
