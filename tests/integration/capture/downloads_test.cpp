// Downloads on the whole application over the headless backend in a temporary HOME: a window whose download
// callback is the console's download handler, the console in `main` told of each end, the download commands
// as the console calls them, and the watcher of the download folder on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/capture/downloads.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using framework::headless::StartedDownload;
using namespace std::chrono_literals;

class DownloadsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    write_file(s.home.config() / "settings.json", settings_text());
    s.home.install_console();
    ASSERT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
    ASSERT_TRUE(s.start().ok()) << s.log();
    ASSERT_TRUE(s.backend->has_window("main"));
    // The start-up restore holds the one blocking thread the pickers wait on.
    ASSERT_NO_FATAL_FAILURE(s.settle_restore());
    // The console in `main` listens for actions and has said it is ready.
    ASSERT_EQ(s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}}).state,
              CallResult::State::Resolved);
    s.state().console_ready.store(true);
    // A console window as the console's web-view policy makes it: its downloads go through the handler.
    auto w = framework::WindowBuilder(*s.app, "dl", framework::WebviewUrl::url("https://console.test/tasks/1?x=1"))
                 .on_download([app = s.app.get()](framework::Window& win, framework::DownloadEvent& e) {
                   auto url = win.url();
                   return downloads::handle_download(*app, e, url ? std::optional(*url) : std::nullopt);
                 })
                 .build();
    ASSERT_TRUE(w.ok());
    s.backend->pump();
  }

  virtual std::string settings_text() const {
    return R"({"onboardingCompleted": true, "downloadDir": ")" + folder().string() + R"("})";
  }
  fs::path folder() const { return outside.path() / "dl"; }
  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("main", command, std::move(args));
  }
  std::vector<Json> actions() {
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }
  // The page downloads `name`; the web view writes it and reports its end.
  StartedDownload download(const std::string& name, bool success = true) {
    StartedDownload d = s.backend->start_download("dl", "https://files.test/" + name + "?sig=1", name,
                                                  (s.home.path() / "Downloads" / name).string());
    if (d.destination && success) write_file(*d.destination, "bytes");
    s.backend->finish_download("dl", d, success);
    return d;
  }
  std::optional<std::string> settings_download_dir() {
    auto j = Json::parse(read_file(s.home.config() / "settings.json"));
    if (!j.contains("downloadDir") || j["downloadDir"].is_null()) return std::nullopt;
    return j["downloadDir"].get<std::string>();
  }

  StartupApp s;
  TempDir outside{"vantu-downloads"};
};

TEST_F(DownloadsIntegrationTest, DownloadsLandUnderFreeNamesAndTheConsoleHearsEachEnd) {
  const StartedDownload first = download("report.pdf");
  const StartedDownload second = download("report.pdf");
  const StartedDownload failed = download("broken.zip", false);
  EXPECT_EQ(first.destination, (folder() / "report.pdf").string());
  EXPECT_EQ(second.destination, (folder() / "report (1).pdf").string());

  const std::vector<Json> told = actions();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].dump(), R"({"action":"download-finished","name":"report.pdf","path":")" +
                                (folder() / "report.pdf").string() + R"(","success":true})");
  EXPECT_EQ(told[1]["name"], "report (1).pdf");
  EXPECT_EQ(told[2]["name"], "broken.zip");
  EXPECT_EQ(told[2]["success"], false);
  EXPECT_TRUE(s.logged("download started")) << s.log();

  // Only what was saved here may be revealed or previewed.
  EXPECT_EQ(call("host_reveal_download", {{"path", "/etc/passwd"}}).error, "받은 파일이 아니에요");
  EXPECT_EQ(call("host_quick_look_download", {{"path", *failed.destination}}).error, "받은 파일이 아니에요");
  EXPECT_EQ(call("host_reveal_download", {{"path", *second.destination + "/"}}).state, CallResult::State::Resolved);
  EXPECT_EQ(s.files->calls(), std::vector<std::string>{"reveal " + *second.destination + "/"});
  EXPECT_EQ(call("host_quick_look_download", {{"path", *first.destination}}).state, CallResult::State::Resolved);
  fs::remove(*first.destination);
  EXPECT_EQ(call("host_quick_look_download", {{"path", *first.destination}}).error, "파일이 없어요");
  s.files->fail_with("no file manager here");
  EXPECT_EQ(call("host_reveal_download", {{"path", *first.destination}}).error, "no file manager here");
}

// No download folder chosen and none in HOME: the download must not go to the shared temporary folder, where
// other users could read it or put a file of its name first.
class NoDownloadsFolderTest : public DownloadsIntegrationTest {
 protected:
  std::string settings_text() const override { return R"({"onboardingCompleted": true})"; }
};

TEST_F(NoDownloadsFolderTest, ADownloadLandsOnceInAFolderOfTheUsersOwnReadableByThemAlone) {
  const fs::path own = s.home.path() / "Downloads";
  ASSERT_FALSE(fs::exists(own));
  const StartedDownload d = download("report.pdf");
  EXPECT_EQ(d.destination, (own / "report.pdf").string());
  EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(own / "report.pdf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<Json> told = actions();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["path"], (own / "report.pdf").string());
}

TEST_F(DownloadsIntegrationTest, WithDownloadAskTheSaveDialogChoosesAndThePageWaitsForNothing) {
  ASSERT_TRUE(state::update_settings(s.state(), [](state::Settings& st) { st.download_ask = true; }).ok());
  const fs::path chosen = outside.path() / "mine.pdf";
  s.backend->answer_file_dialogs([&](const framework::FileDialog&) -> std::optional<std::vector<std::string>> {
    return std::vector<std::string>{chosen.string()};
  });
  const StartedDownload d = download("report.pdf");
  EXPECT_EQ(d.destination, chosen.string());
  const auto dialogs = s.backend->file_dialogs();
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back().mode, framework::FileDialog::Mode::Save);
  EXPECT_EQ(dialogs.back().directory, folder().string());
  EXPECT_EQ(dialogs.back().file_name, "report.pdf");
  ASSERT_EQ(actions().size(), 1u);
  EXPECT_EQ(actions()[0]["path"], chosen.string());

  s.backend->answer_file_dialogs([](const framework::FileDialog&) { return std::nullopt; });
  EXPECT_EQ(download("other.pdf").destination, std::nullopt);
  EXPECT_EQ(actions().size(), 1u);
}

TEST_F(DownloadsIntegrationTest, TheDownloadFolderOpensAndIsChosenInThePicker) {
  EXPECT_EQ(call("host_open_download_dir").state, CallResult::State::Resolved);
  EXPECT_EQ(s.files->calls(), std::vector<std::string>{"open " + folder().string()});
  s.files->fail_with("xdg-open exited with status 4");
  EXPECT_EQ(call("host_open_download_dir").error, "xdg-open exited with status 4");

  // Cancelled: nothing changes.
  CallResult cancelled = call("host_choose_download_dir");
  EXPECT_EQ(cancelled.state, CallResult::State::Resolved);
  EXPECT_EQ(cancelled.value, nullptr);
  EXPECT_EQ(s.backend->file_dialogs().back().mode, framework::FileDialog::Mode::OpenFolder);
  EXPECT_EQ(s.backend->file_dialogs().back().directory, folder().string());
  EXPECT_EQ(settings_download_dir(), folder().string());

  const fs::path other = outside.path() / "other";
  fs::create_directories(other);
  s.backend->answer_file_dialogs([&](const framework::FileDialog&) -> std::optional<std::vector<std::string>> {
    return std::vector<std::string>{other.string()};
  });
  CallResult chosen = call("host_choose_download_dir");
  EXPECT_EQ(chosen.value, other.string()) << chosen.error;
  EXPECT_EQ(settings_download_dir(), other.string());
  EXPECT_EQ(state::settings_snapshot(s.state()).download_dir, other.string());
}

// The watcher looks 10 s after start and every 10 s after; what was there at its first look is never offered,
// and a file is offered once its size holds over two looks.
TEST_F(DownloadsIntegrationTest, TheWatcherOffersFilesThatArriveByOtherMeans) {
  ASSERT_TRUE(state::update_settings(s.state(), [](state::Settings& st) { st.watch_downloads = true; }).ok());
  write_file(folder() / "before.pdf", "x");
  s.advance(9s);
  write_file(folder() / "early.pdf", "x");
  s.advance(1s);  // the first look: it only records
  write_file(folder() / "late.pdf", "x");
  const StartedDownload own = download("own.pdf");
  s.advance(10s);
  EXPECT_FALSE(s.logged("new files in downloads")) << s.log();
  s.advance(10s);
  EXPECT_TRUE(s.logged("new files in downloads count=1")) << s.log();

  // Off: nothing is looked at, and switching it on again starts over.
  ASSERT_TRUE(state::update_settings(s.state(), [](state::Settings& st) { st.watch_downloads = false; }).ok());
  write_file(folder() / "while-off.pdf", "x");
  for (int i = 0; i < 3; ++i) s.advance(10s);
  ASSERT_TRUE(state::update_settings(s.state(), [](state::Settings& st) { st.watch_downloads = true; }).ok());
  for (int i = 0; i < 3; ++i) s.advance(10s);
  EXPECT_EQ(s.log().find("new files in downloads count=1"), s.log().rfind("new files in downloads count=1"));
  EXPECT_TRUE(own.destination.has_value());
}

}  // namespace
}  // namespace vantu::testing
