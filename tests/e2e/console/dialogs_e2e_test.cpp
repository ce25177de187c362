// The console's calls that wait on the person, answered in the real GTK dialogs over and over: a folder connected
// through the folder chooser, a tool registered through the file chooser and its confirmation, and the diagnostics
// saved through the save dialog (the second time over the first file, whose question runs a dialog loop of its
// own). One folder chooser stays open longer than the web engine keeps the script context its request came in,
// while the page calls again. Nothing may fault (the sanitizer build runs this too) and every call is answered.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";
constexpr int kRounds = 3;
// Longer than the web engine keeps an unused script context for page messages.
constexpr auto kQuietSpell = 12s;

// The results of the calls the test started (window.__runs), in order.
std::string runs_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  const t = window.__testConsole;
  if (!api || !t) return;
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    ready: t.calls.filter((c) => c.cmd === 'host_console_ready' && c.ok).length,
    runs: window.__runs || [],
  });
})();)JS";
}

// Starts a call from the page; its result lands in window.__runs.
std::string start_call(std::string_view command, const Json& args) {
  return "(window.__runs = window.__runs || []);"
         "window.__VANTU__.core.invoke('" +
         std::string(command) + "', " + args.dump() +
         ").then((value) => window.__runs.push({ ok: true, value }),"
         " (error) => window.__runs.push({ ok: false, error: String(error) }));";
}

class DialogsE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console()); }

  template <class F>
  auto on_main(F fn) {
    decltype(fn()) out{};
    e2e.app->run_on_main_sync([&] { out = fn(); });
    return out;
  }

  void eval(const std::string& script) {
    on_main([&] { return e2e.app->get_window(kMain)->eval(script).ok(); });
  }

  // The visible dialog of this kind (a file chooser or a message), once one shows; null when none came.
  GtkWidget* await_dialog(bool chooser) {
    GtkWidget* found = nullptr;
    (void)eventually(
        [&] {
          found = on_main([chooser]() -> GtkWidget* {
            GList* all = gtk_window_list_toplevels();
            GtkWidget* hit = nullptr;
            for (GList* l = all; l != nullptr && hit == nullptr; l = l->next) {
              auto* w = GTK_WIDGET(l->data);
              if (!gtk_widget_get_visible(w)) continue;
              if (chooser ? GTK_IS_FILE_CHOOSER_DIALOG(w) : GTK_IS_MESSAGE_DIALOG(w)) hit = w;
            }
            g_list_free(all);
            return hit;
          });
          return found != nullptr;
        },
        30s);
    return found;
  }

  // Selects the path in the chooser, once it has read the path's folder, and accepts it.
  bool choose(GtkWidget* chooser, const fs::path& path) {
    on_main([&] { return gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str()) != FALSE; });
    const bool selected = eventually(
        [&] {
          return on_main([&] {
            gchar* picked = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool same = picked != nullptr && path == picked;
            g_free(picked);
            return same;
          });
        },
        20s);
    if (!selected) return false;
    on_main([&] {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      return true;
    });
    return true;
  }

  // Waits for the n-th result of the page's calls.
  std::optional<Json> await_run(std::size_t n, const std::string& what) {
    auto r = e2e.await(
        kMain, what, &runs_probe, [n](const Json& r) { return r["runs"].size() >= n; }, 60s);
    if (!r) return std::nullopt;
    return (*r)["runs"][n - 1];
  }

  AssembledGtkApp e2e;
};

TEST_F(DialogsE2E, ChoosersAndQuestionsAnsweredOverAndOverLeaveEveryCallAnswered) {
  const fs::path folder = e2e.tmp / "연결할 폴더";
  fs::create_directories(folder);
  const fs::path tool = folder / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
  fs::permissions(tool, fs::perms::owner_all);
  const fs::path saves = e2e.tmp / "saves";
  fs::create_directories(saves);

  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run(
      [&]() -> int {
        if (!e2e.await(kMain, "the console ready", &runs_probe, [](const Json& r) { return r.value("ready", 0) >= 1; }))
          return 1;
        std::size_t runs = 0;
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE("round " + std::to_string(round));
          // 폴더 연결…: the folder chooser.
          eval(start_call("host_local_folder_add", Json::object()));
          GtkWidget* chooser = await_dialog(true);
          if (chooser == nullptr) return 10;
          if (round == 1) {
            // Nothing from any page for longer than the engine keeps the request's context, then a call while
            // the chooser is still open.
            std::this_thread::sleep_for(kQuietSpell);
            eval(start_call("host_local_status", Json::object()));
            auto status = await_run(++runs, "the call made while the chooser is open");
            if (!status) return 11;
            EXPECT_EQ((*status)["ok"], true) << status->dump();
          }
          if (!choose(chooser, folder)) return 13;
          auto connected = await_run(++runs, "the folder connected");
          if (!connected) return 12;
          EXPECT_EQ((*connected)["ok"], true) << connected->dump();
          if (!(*connected)["value"].is_object()) return 14;
          const std::string folder_id = (*connected)["value"].value("id", "");
          EXPECT_EQ((*connected)["value"].value("name", ""), "연결할 폴더") << connected->dump();

          // 도구 등록…: the file chooser, then the confirmation.
          eval(start_call("host_local_tool_add",
                          {{"kind", "script"}, {"name", "도구 " + std::to_string(round)}, {"folderId", folder_id}}));
          chooser = await_dialog(true);
          if (chooser == nullptr) return 20;
          if (!choose(chooser, tool)) return 21;
          GtkWidget* question = await_dialog(false);
          if (question == nullptr) return 22;
          on_main([&] {
            gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_OK);
            return true;
          });
          auto registered = await_run(++runs, "the tool registered");
          if (!registered) return 23;
          EXPECT_EQ((*registered)["ok"], true) << registered->dump();
          if (!(*registered)["value"].is_object()) return 24;
          EXPECT_EQ((*registered)["value"].value("name", ""), "도구 " + std::to_string(round)) << registered->dump();

          // The save dialog, over the same file from the second round on: GTK asks whether to replace it.
          eval(start_call("host_diagnostics_export", Json::object()));
          chooser = await_dialog(true);
          if (chooser == nullptr) return 30;
          on_main([&] {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), saves.c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "진단.tar.gz");
            return true;
          });
          if (round > 0) {
            // The question runs inside the chooser's response: answer it from a later turn of that inner loop.
            std::thread replace([&] {
              GtkWidget* ask = await_dialog(false);
              if (ask != nullptr)
                on_main([&] {
                  gtk_dialog_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
                  return true;
                });
            });
            on_main([&] {
              gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
              return true;
            });
            replace.join();
          } else {
            on_main([&] {
              gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
              return true;
            });
          }
          auto saved = await_run(++runs, "the diagnostics saved");
          if (!saved) return 31;
          EXPECT_EQ((*saved)["ok"], true) << saved->dump();
          EXPECT_EQ((*saved)["value"], (saves / "진단.tar.gz").string()) << saved->dump();
        }
        return 0;
      },
      std::chrono::seconds(240));
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
