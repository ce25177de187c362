// Console downloads in a real web view: the test console in `main` follows a link to a file a loopback server
// sends as an attachment, twice, into an empty download folder. Each lands under a free name with where it came
// from, and the console hears "download-finished" for each. With downloadAsk on, the save dialog's answer is
// used, and the page goes on answering while the dialog is open. The download commands answer the page.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/xattr.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/app/state.hpp"
#include "src/capture/downloads.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/devservice/bundle.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";

// Folder pickers answer the folder given at once; save dialogs stay open until the test answers them.
class HeldDialogs final : public framework::plugins::DialogShower {
 public:
  explicit HeldDialogs(std::string folder) : folder_(std::move(folder)) {}
  void show_message(const framework::MessageDialog&, framework::MessageDialogCallback done) override { done(false); }
  void show_file(const framework::FileDialog& d, framework::FileDialogCallback done) override {
    if (d.mode == framework::FileDialog::Mode::OpenFolder) {
      done(std::vector<std::string>{folder_});
      return;
    }
    std::lock_guard lock(mu_);
    saves_.push_back(d);
    open_ = std::move(done);
  }
  std::vector<framework::FileDialog> saves() {
    std::lock_guard lock(mu_);
    return saves_;
  }
  // Answers the open save dialog (on the main thread, as the toolkit does).
  void answer(framework::App& app, std::string path) {
    std::lock_guard lock(mu_);
    app.run_on_main([done = std::move(open_), path] { done(std::vector<std::string>{path}); });
  }

 private:
  std::string folder_;
  std::mutex mu_;
  std::vector<framework::FileDialog> saves_;
  framework::FileDialogCallback open_;
};

std::optional<std::string> xattr(const fs::path& file, const char* name) {
  char buf[1024];
  const ssize_t n = ::lgetxattr(file.c_str(), name, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// What the test console has been told, and the answer of one command when the probe asks for it.
std::string probe(int seq, const std::string& command = {}, const std::string& args = "{}") {
  const std::string report = std::string(ReportPlugin::kCommand);
  std::string script = R"JS((() => {
  const api = window.__VANTU__;
  const t = window.__testConsole;
  if (!api || !t || !document.body) return;
  const report = (extra) => api.core.invoke(')JS" +
                       report + R"JS(', Object.assign({
    seq: )JS" + std::to_string(seq) +
                       R"JS(,
    ready: t.calls.filter((c) => c.cmd === 'host_console_ready' && c.ok).length,
    actions: t.actions,
  }, extra));
  const command = ')JS" +
                       command + R"JS(';
  if (!command) return report({});
  api.core.invoke(command, )JS" +
                       args + R"JS().then((v) => report({answer: v}), (e) => report({error: String(e)}));
})();)JS";
  return script;
}

class DownloadsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    fs::create_directories(e2e.config_dir());
    std::ofstream(e2e.config_dir() / "settings.json") << R"({"downloadDir": ")" << folder().string() << R"("})";
    const fs::path console = e2e.data_dir() / "console";
    ASSERT_TRUE(devservice::write_console(console / "versions" / "1.0.0", "1.0.0").ok());
    std::ofstream(console / "current.json")
        << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
    server.Get("/report.pdf", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "attachment; filename=\"report.pdf\"");
      res.set_content("%PDF-1.4 report", "application/pdf");
    });
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    listener = std::thread([this] { server.listen_after_bind(); });
    e2e.dialogs = dialogs;
    // A saved sign-in the restore cannot check (no service here): the windows stay as the test makes them.
    ASSERT_TRUE(e2e.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
  }
  void TearDown() override {
    server.stop();
    if (listener.joinable()) listener.join();
  }

  fs::path folder() const { return e2e.tmp / "dl"; }
  std::string file_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/report.pdf"; }
  void on_main(std::function<void(framework::App&)> fn) {
    e2e.app->run_on_main([a = e2e.app.get(), fn = std::move(fn)] { fn(*a); });
  }
  // The page follows a link to the file.
  void click_download() {
    const std::string script = "(() => { const a = document.createElement('a'); a.href = '" + file_url() +
                               "'; document.body.appendChild(a); a.click(); a.remove(); })();";
    on_main([script](framework::App& a) { (void)a.get_window(kMain)->eval(script); });
  }
  std::optional<Json> await(const std::string& what, const std::function<bool(const Json&)>& want) {
    return e2e.await(
        kMain, what, [](int seq) { return probe(seq); }, want);
  }
  std::optional<Json> ask(const std::string& command, const std::string& args) {
    return e2e.await(
        kMain, command, [&](int seq) { return probe(seq, command, args); },
        [](const Json& r) { return r.contains("answer") || r.contains("error"); });
  }

  AssembledGtkApp e2e;
  std::shared_ptr<HeldDialogs> dialogs = std::make_shared<HeldDialogs>((e2e.tmp / "picked").string());
  httplib::Server server;
  int port = 0;
  std::thread listener;
};

TEST_F(DownloadsE2E, TheConsoleDownloadsIntoFreeNamesAndHearsEachEnd) {
  fs::create_directories(e2e.tmp / "picked");
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    // The window is built once start-up has tried the saved session.
    if (!eventually(
            [&] {
              auto console = e2e.app->try_state<console::ConsoleState>();
              return console && !console->restoring.load();
            },
            30s))
      return 10;
    // The console window with the console's download handler.
    on_main([](framework::App& a) {
      auto built = windows::configure_console_webview(a, std::string(kMain), "vantu://localhost/home")
                       .size(1024, 720)
                       .on_page_load(&windows::on_main_page_load)
                       .on_download([](framework::Window& w, framework::DownloadEvent& e) {
                         auto page = w.url();
                         return downloads::handle_download(w.app(), e, page ? std::optional(*page) : std::nullopt);
                       })
                       .build();
      if (!built) ADD_FAILURE() << built.error().text();
    });
    if (!await("the console ready", [&](const Json& r) {
          return r.value("ready", 0) >= 1 && e2e.app->state<state::AppState>().console_ready.load();
        }))
      return 1;

    click_download();
    if (!await("the first download's end", [](const Json& r) { return r["actions"].size() == 1; })) return 2;
    click_download();
    auto both = await("the second download's end", [](const Json& r) { return r["actions"].size() == 2; });
    if (!both) return 3;
    const Json& actions = (*both)["actions"];
    const std::vector<std::pair<std::string, fs::path>> want = {{"report.pdf", folder() / "report.pdf"},
                                                                {"report (1).pdf", folder() / "report (1).pdf"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(actions[i], (Json{{"action", "download-finished"},
                                  {"name", want[i].first},
                                  {"path", want[i].second.string()},
                                  {"success", true}}));
      EXPECT_EQ(read_file(want[i].second), "%PDF-1.4 report");
      EXPECT_EQ(xattr(want[i].second, "user.xdg.origin.url"), file_url());
    }

    // Asked where to save: the page answers while the dialog is open, and the answer is where it goes.
    if (!state::update_settings(e2e.app->state<state::AppState>(), [](state::Settings& s) { s.download_ask = true; }))
      return 4;
    click_download();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (dialogs->saves().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    if (dialogs->saves().empty()) return 5;
    EXPECT_EQ(dialogs->saves()[0].directory, folder().string());
    EXPECT_EQ(dialogs->saves()[0].file_name, "report.pdf");
    if (!await("the page while the save dialog is open", [](const Json& r) { return r["actions"].size() == 2; }))
      return 6;
    const fs::path chosen = e2e.tmp / "chosen.pdf";
    dialogs->answer(*e2e.app, chosen.string());
    auto third = await("the chosen download's end", [](const Json& r) { return r["actions"].size() == 3; });
    if (!third) return 7;
    EXPECT_EQ((*third)["actions"][2]["path"], chosen.string());
    EXPECT_EQ(read_file(chosen), "%PDF-1.4 report");

    // The commands, as the console calls them.
    auto refused = ask("host_reveal_download", R"({"path": "/etc/passwd"})");
    if (!refused) return 8;
    EXPECT_EQ((*refused)["error"], "받은 파일이 아니에요");
    auto picked = ask("host_choose_download_dir", "{}");
    if (!picked) return 9;
    EXPECT_EQ((*picked)["answer"], (e2e.tmp / "picked").string());
    // Each download was taken once: none of the links went on to the browser as well.
    EXPECT_EQ(e2e.log().find("externally"), std::string::npos) << e2e.log();
    return 0;
  });
  EXPECT_EQ(code, 0);
  std::ifstream in(e2e.config_dir() / "settings.json");
  const Json settings = Json::parse(in);
  EXPECT_EQ(settings["downloadDir"], (e2e.tmp / "picked").string());
}

}  // namespace
}  // namespace vantu::testing
