// A small program using the single-instance and deep-link services the way the application does: the first
// launch stays and records what reaches it; a later launch hands over and ends with status 0.
//   VANTU_PROBE_DIR     the lock and socket folder
//   VANTU_PROBE_RECORD  the file the primary appends its lines to

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/single_instance.hpp"

using namespace vantu::framework::plugins;

namespace {
std::string record_path;
void record(const std::string& line) { std::ofstream(record_path, std::ios::app) << line << "\n"; }
}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("VANTU_PROBE_DIR");
  const char* rec = std::getenv("VANTU_PROBE_RECORD");
  if (!dir || !rec) return 2;
  record_path = rec;
  Launch launch{{argv + 1, argv + argc}, std::filesystem::current_path().string()};
  auto claimed = SingleInstance::claim(dir, launch);
  if (!claimed.ok()) {
    std::cerr << claimed.error().text() << "\n";
    return 1;
  }
  if (!*claimed) return 0;  // handed over

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto on_main = [](std::function<void()> fn) {
    g_main_context_invoke(
        nullptr,
        +[](gpointer p) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(p);
          (*f)();
          delete f;
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)));
  };
  DeepLinks links;
  links.on_open_urls([](const std::vector<std::string>& urls) {
    for (const auto& u : urls) record("link " + u);
  });
  links.set_launch_args(launch.args);
  for (const auto& u : links.current()) record("launch " + u);
  auto status = (*claimed)->listen(on_main, links.wrap([loop](const Launch& l) {
    std::string line = "second";
    for (const auto& a : l.args) line += " " + a;
    record(line + " cwd=" + l.cwd);
    g_main_loop_quit(loop);
  }));
  if (!status.ok()) return 1;
  record("ready");
  g_timeout_add_seconds(
      10,
      +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
