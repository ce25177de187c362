// What pages keep and fetch: site data in the one folder all web views share, and downloads where the callback says.
#include "tests/e2e/gtk/harness.hpp"

#include <fstream>
#include <iterator>

namespace vantu::framework::e2e {
namespace {

using namespace std::chrono_literals;

// Persistent web views keep their site data in one folder under the data folder, and nothing lands in HOME.
TEST(GtkBackend, SiteDataStaysInTheWebViewsFolder) {
  Harness h;
  h.ephemeral = false;
  h.vantu_pages["localhost/store.html"] = R"(<!doctype html><script>
localStorage.setItem('k', '값');
window.__VANTU__.core.invoke('report', { stored: localStorage.getItem('k') });
</script>)";
  h.on_setup = [](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "mini-2", WebviewUrl::url("vantu://localhost/store.html")).build());
  };
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(h.report["stored"], "값");
  EXPECT_TRUE(fs::is_directory(h.tmp / "data" / "vantu" / "webview"));
  EXPECT_FALSE(fs::exists(h.tmp / "data" / "vantu" / "webview" / "mini-2")) << "one store for every window";
  // The session bus that D-Bus starts on its own for the display may leave its address there; nothing else may.
  for (const auto& entry : fs::directory_iterator(h.tmp / "home"))
    EXPECT_EQ(entry.path().filename(), ".dbus") << entry.path();
}

// A download asked for by the page goes where the window's download callback says, and the callback hears how
// it ended.
TEST(GtkBackend, DownloadGoesWhereTheCallbackSays) {
  Harness h;
  // WebKitGTK cannot download from custom schemes ("The URL can't be shown"); a data URL stands in for a site.
  h.vantu_pages["localhost/dl.html"] = R"(<!doctype html>
<a id="a" href="data:text/plain;charset=utf-8,%EB%82%B4%EB%A0%A4%EB%B0%9B%EC%9D%80" download="file.txt">x</a>
<script>document.getElementById('a').click();</script>)";
  const fs::path target = h.tmp / "downloads" / "받은.txt";
  fs::create_directories(target.parent_path());
  std::vector<DownloadEvent> seen;
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/dl.html"))
                     .on_download([&](Window& w, DownloadEvent& e) {
                       seen.push_back(e);
                       if (e.stage == DownloadEvent::Stage::Requested) {
                         e.destination = target.string();
                         return true;
                       }
                       w.app().exit(0);
                       return true;
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].url.starts_with("data:text/plain")) << seen[0].url;
  EXPECT_EQ(fs::path(seen[0].destination).filename(), "file.txt");  // proposed: the page's name for it
  EXPECT_EQ(seen[1].stage, DownloadEvent::Stage::Finished);
  EXPECT_TRUE(seen[1].success);
  EXPECT_EQ(seen[1].destination, target.string());
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "내려받은");
}

}  // namespace
}  // namespace vantu::framework::e2e
