#pragma once
// The GTK backend end to end: one application over the real backend on a private X display, with pages served
// from memory, a few commands and a log of what native code saw.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/window.hpp"

namespace vantu::framework::e2e {

namespace fs = std::filesystem;

SchemeResponse html(std::string_view body);

// One application over the GTK backend, with pages served from memory, a few commands and a log of what native
// code saw. Nothing is written outside a temporary folder.
struct Harness {
  fs::path tmp;
  std::map<std::string, std::string> app_pages;    // app scheme: path -> html
  std::map<std::string, std::string> vantu_pages;  // "vantu" scheme: host + path -> html
  std::function<void(App&)> on_setup;
  std::function<void(Window&, WindowEvent&)> on_window_event;
  std::function<void(Window&)> on_web_content_terminated;
  std::optional<Menu> menu;
  std::vector<std::string> menu_clicks;
  bool ephemeral = true;  // else site data goes under tmp/data/vantu and tmp/cache/vantu

  std::mutex mu;
  Json report;                            // what the page reported
  std::map<std::string, int> calls;       // commands that reached the invoke handler
  std::vector<std::string> keys;          // keys the page saw
  std::vector<ResponderPtr> held;         // calls of "hold", left for the test to answer
  std::vector<SchemeRequest> scheme_log;  // requests on "vantu"
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<App> app;

  Harness();
  ~Harness();

  // Builds the application and runs it until a page reports, the test ends it, or 30 s pass.
  int run();

  bool requested(std::string_view url_end);
  int calls_of(const std::string& command);
};

// Settles a promise into { ok, value } or { ok: false, type, error } for a page's report.
inline constexpr const char* kSettle = R"JS(
const settle = async (p) => {
  try { return { ok: true, value: await p }; } catch (e) { return { ok: false, type: typeof e, error: e }; }
};
)JS";

}  // namespace vantu::framework::e2e
