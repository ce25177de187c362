// Downloads from console windows on a temporary download folder: the names they get, the save dialog's
// answers, what a finished download records and tells, where-from attributes, the recorded-path check and the
// download folder in effect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "src/capture/downloads.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using downloads::Downloads;
using downloads::Finished;
using framework::DownloadEvent;

// The attribute's value; none when the file has no such attribute.
std::optional<std::string> xattr(const fs::path& file, const char* name) {
  char buf[4096];
  // lgetxattr looks at the file itself and does not follow a link. The call also fails when the
  // value is longer than the 4096 bytes of the buffer, so such a value reads as none too.
  const ssize_t n = ::lgetxattr(file.c_str(), name, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  // The kernel writes no terminating zero, so the length has to come from n.
  return std::string(buf, static_cast<std::size_t>(n));
}

// The fixture plays the web view and the desktop around downloads::handle. The host callbacks read
// the fixture's fields at the moment they are called, so a test may change settings or chooser, or
// replace a callback, between two starts.
class DownloadsTest : public ::testing::Test {
 protected:
  DownloadsTest() {
    // The download folder and the user's Downloads are two different folders, so a destination
    // shows which of them decided it.
    fs::create_directories(folder());
    fs::create_directories(user_downloads());
    settings.download_dir = folder().string();
    host.settings = [this] { return settings; };
    host.user_downloads = [this] { return std::optional<fs::path>(user_downloads()); };
    // The dialog answers before ask returns. start() relies on that: it looks for the answer as
    // soon as handle is back.
    host.ask = [this](const fs::path& in, const std::string& name, std::function<void(std::optional<fs::path>)> done) {
      asked.emplace_back(in / name);
      done(chooser);
    };
    // There is no lock around told, so downloads may only be finished from one thread at a time.
    // The test with threads calls start() alone.
    host.tell = [this](Finished f) { told.push_back(f); };
  }

  fs::path folder() const { return dir.path() / "dl"; }
  fs::path user_downloads() const { return dir.path() / "Downloads"; }

  // A start as the web view reports it; answers the destination, none when cancelled. A later answer is taken
  // as the web view would.
  std::optional<std::string> start(std::uint64_t id, const std::string& url, const fs::path& proposed,
                                   const std::optional<std::string>& page = std::nullopt) {
    // handle gets the event by reference and writes the destination it decides on back into it,
    // over the web view's proposal.
    DownloadEvent e;
    e.id = id;
    e.url = url;
    e.suggested_name = proposed.filename().string();
    e.destination = proposed.string();
    // The outer optional says whether an answer came at all, the inner one holds the destination
    // or none for a cancelled download. With a single optional, a cancel would look like no
    // answer.
    std::optional<std::optional<std::string>> later;
    // The answer writes into a local variable of start(), so it has to be given before start()
    // returns.
    e.defer = [&later] {
      return framework::make_download_answer([&later](std::optional<std::string> d) { later = d; });
    };
    const bool go = downloads::handle(saved, host, e, page);
    // A deferred answer outranks the return value of handle, and e.destination is then not looked
    // at.
    if (later) return *later;
    return go ? std::optional(e.destination) : std::nullopt;
  }
  // The web view has written the file and reports its end.
  void finish(std::uint64_t id, const std::string& url, bool success = true,
              const std::optional<std::string>& written = std::nullopt) {
    // The file has to be there before the end is reported, because attributes are put on it while
    // the end is handled. Without a written path no file is made, which the tests use for failed
    // and vanished downloads.
    if (written) write_file(*written, "data");
    // The event carries no destination, so the download can only be found again by the id or URL
    // given at its start.
    DownloadEvent e;
    e.stage = DownloadEvent::Stage::Finished;
    e.id = id;
    e.url = url;
    e.success = success;
    downloads::handle(saved, host, e, std::nullopt);
  }
  // Start, write and finish; answers the destination.
  std::string download(std::uint64_t id, const std::string& name) {
    auto dest = start(id, "https://x.test/" + name, user_downloads() / name);
    // This is an EXPECT because ASSERT returns without a value and cannot stand in a function that
    // answers a string.
    EXPECT_TRUE(dest.has_value()) << name;
    finish(id, "https://x.test/" + name, true, dest);
    return dest.value_or("");
  }

  TempDir dir{"vantu-downloads"};
  state::Settings settings;
  downloads::Host host;
  Downloads saved;
  std::optional<fs::path> chooser;  // the save dialog's answer
  std::vector<fs::path> asked;      // what the save dialog offered
  std::vector<Finished> told;
};

// Each download() leaves its file in the folder, so the same proposal meets one more taken name
// every time: (1), then (2), then (3). The file that was there first keeps its content.
TEST_F(DownloadsTest, NamesAreTheFirstFreeOnesInTheDownloadFolder) {
  write_file(folder() / "report.pdf", "old");
  EXPECT_EQ(download(1, "report.pdf"), (folder() / "report (1).pdf").string());
  EXPECT_EQ(download(2, "report.pdf"), (folder() / "report (2).pdf").string());
  EXPECT_EQ(download(3, "report.pdf"), (folder() / "report (3).pdf").string());
  EXPECT_EQ(read_file(folder() / "report.pdf"), "old");

  struct Case {
    const char* taken;  // already in the download folder ("" for none)
    fs::path proposed;  // what the web view proposes
    const char* want;   // the name given
  };
  // The number goes before the last extension only, so archive.tar.gz becomes archive.tar (1).gz,
  // while .env counts as a name without extension and gets it at the end. Of the proposed path
  // only the last component is used: x/../../y.txt still lands in the download folder as y.txt,
  // and a proposal of just ".." falls back to "download".
  const Case cases[] = {
      {".env", user_downloads() / ".env", ".env (1)"},
      {"archive.tar.gz", user_downloads() / "archive.tar.gz", "archive.tar (1).gz"},
      {"", user_downloads() / "notes", "notes"},
      {"", user_downloads() / "x" / ".." / ".." / "y.txt", "y.txt"},
      {"", "../x", "x"},
      {"", "..", "download"},
      {"", user_downloads() / "a (b).txt", "a (b).txt"},
  };
  // Ids go on from 11, clear of the three used above.
  std::uint64_t id = 10;
  for (const Case& c : cases) {
    if (*c.taken) write_file(folder() / c.taken, "x");
    // These downloads never finish and go on holding their names, so every case needs a name of
    // its own.
    EXPECT_EQ(start(++id, "https://x.test/f", c.proposed), (folder() / c.want).string()) << c.proposed;
  }
}

// The web view numbers a name taken in the user's Downloads folder itself; that numbering is undone only there,
// and only when the plain name is what took it.
TEST_F(DownloadsTest, TheWebViewsOwnNumberingIsUndoneOnlyInTheUsersDownloads) {
  // Both names are taken in the download folder while the user's Downloads is still empty. There
  // "report (1).pdf" therefore counts as the file's real name and gets a number of its own.
  write_file(folder() / "report.pdf", "x");
  write_file(folder() / "report (1).pdf", "x");
  const fs::path elsewhere = dir.path() / "elsewhere";
  EXPECT_EQ(start(1, "https://x.test/r", user_downloads() / "report (1).pdf"),
            (folder() / "report (1) (1).pdf").string());
  // Now the plain name is taken in the user's Downloads, so the proposal is led back to
  // report.pdf. That and (1) are taken in the download folder, which leaves (2).
  write_file(user_downloads() / "report.pdf", "x");
  EXPECT_EQ(start(2, "https://x.test/r", user_downloads() / "report (1).pdf"), (folder() / "report (2).pdf").string());
  // From another folder the number stays part of the name. The first start still holds "report (1)
  // (1).pdf", so this one gets (2).
  EXPECT_EQ(start(3, "https://x.test/r", elsewhere / "report (1).pdf"), (folder() / "report (1) (2).pdf").string());
  // Only digits in the brackets count as numbering, and this name is free as it stands.
  EXPECT_EQ(start(4, "https://x.test/r", user_downloads() / "report (x).pdf"), (folder() / "report (x).pdf").string());
  // With no Downloads folder known there is nothing to compare with, so the proposal is taken as
  // it is and the next free number is 3.
  host.user_downloads = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(start(5, "https://x.test/r", user_downloads() / "report (1).pdf"),
            (folder() / "report (1) (3).pdf").string());
}

TEST_F(DownloadsTest, DownloadsStartedTogetherNeverShareAName) {
  // Nothing is on disk yet while they run: the names held by downloads in progress count as taken.
  constexpr int kStarts = 8;
  // The vector has its full size before the threads begin, and each thread writes only its own
  // element, so no lock is needed here.
  std::vector<std::optional<std::string>> got(kStarts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i)
    threads.emplace_back(
        [&, i] { got[i] = start(static_cast<std::uint64_t>(i) + 1, "https://x.test/r", "report.pdf"); });
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  // A start without a destination goes in as an empty string, which alone could still make eight
  // different entries. The checks for the plain name and for (7) rule that out, since seven
  // destinations would only reach (6).
  for (const auto& g : got) names.insert(g.value_or(""));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kStarts));
  EXPECT_TRUE(names.contains((folder() / "report.pdf").string()));
  EXPECT_TRUE(names.contains((folder() / "report (7).pdf").string()));
}

// The second start finds r.pdf held by the first, though nothing is written yet. The two then end
// in reverse order, so a match by URL alone could give one the other's destination.
TEST_F(DownloadsTest, TwoDownloadsOfOneUrlEachEndWithTheirOwnDestination) {
  const std::string url = "https://x.test/r.pdf";
  const auto first = start(1, url, "r.pdf");
  const auto second = start(2, url, "r.pdf");
  ASSERT_TRUE(first && second);
  finish(2, url, true, second);
  finish(1, url, true, first);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].path, *second);
  EXPECT_EQ(told[0].name, "r (1).pdf");
  EXPECT_EQ(told[1].path, *first);
  // The record follows the order in which downloads end, not the order in which they start.
  EXPECT_EQ(saved.finished, (std::vector<fs::path>{*second, *first}));

  // A web view without ids: the URL is the key.
  const auto keyed = start(0, "https://x.test/k", "k");
  finish(0, "https://x.test/k", true, keyed);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2].path, *keyed);
}

TEST_F(DownloadsTest, TheSaveDialogDecidesWhenTheUserIsAsked) {
  settings.download_ask = true;
  // The test keeps its own pointer to the sink, so the text can be read while the pipeline writes
  // to it.
  auto sink = std::make_shared<log::testing::CaptureSink>();
  std::vector<log::Output> outputs;
  outputs.push_back(log::Output{*log::Filter::parse_strict("vantu_desktop=info"), false, sink});
  log::testing::ScopedPipeline pipeline(std::make_unique<log::Pipeline>(std::move(outputs)));

  // Cancelled: no download.
  chooser.reset();
  EXPECT_EQ(start(1, "https://x.test/a.txt", user_downloads() / "a.txt"), std::nullopt);
  ASSERT_EQ(asked.size(), 1u);
  // The dialog opens in the download folder from the settings, although the web view proposed the
  // user's Downloads.
  EXPECT_EQ(asked[0], folder() / "a.txt");

  // An existing file is taken away for the download.
  write_file(dir.path() / "chosen.txt", "old");
  chooser = dir.path() / "chosen.txt";
  EXPECT_EQ(start(2, "https://x.test/a.txt", user_downloads() / "a.txt"), chooser->string());
  // The old file is gone as soon as the start is answered, before finish() writes the new one.
  EXPECT_FALSE(fs::exists(*chooser));
  finish(2, "https://x.test/a.txt", true, chooser->string());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].path, chooser->string());

  // A folder of that name is never removed: the download does not take place.
  fs::create_directories(dir.path() / "folder" / "inside");
  chooser = dir.path() / "folder";
  EXPECT_EQ(start(3, "https://x.test/a.txt", user_downloads() / "a.txt"), std::nullopt);
  EXPECT_TRUE(fs::exists(dir.path() / "folder" / "inside"));
  EXPECT_NE(sink->text().find("download: could not replace existing file: a folder has that name"), std::string::npos)
      << sink->text();
  // The cancelled and the refused start must leave no entry behind, since a name held in progress
  // counts as taken for later downloads.
  EXPECT_TRUE(saved.in_progress.empty());
}

TEST_F(DownloadsTest, AFinishedDownloadKeepsWhereItCameFromAndItsTag) {
  struct Case {
    const char* url;
    std::optional<std::string> page;
    std::optional<std::string> origin, referrer;
  };
  // Query and fragment are cut from both addresses: r.pdf?token=1#p is stored as r.pdf and
  // tasks/1?q=2 as tasks/1. blob: and data: addresses give no origin, and a vantu: page gives no
  // referrer. A page that equals the origin once cut, as same?again does, is left out as well. The
  // scheme is matched in any case but stored as written.
  const Case cases[] = {
      {"https://x.test/r.pdf?token=1#p", std::string("https://console.test/tasks/1?q=2"), "https://x.test/r.pdf",
       "https://console.test/tasks/1"},
      {"blob:vantu://localhost/1f2e", std::string("vantu://localhost/tasks/1"), std::nullopt, std::nullopt},
      {"data:text/plain,hi", std::string("https://console.test/a"), std::nullopt, "https://console.test/a"},
      {"https://x.test/same", std::string("https://x.test/same?again"), "https://x.test/same", std::nullopt},
      {"HTTP://x.test/up", std::nullopt, "HTTP://x.test/up", std::nullopt},
  };
  settings.download_tag = "vantu";
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    // Every case proposes "f", so the files on disk are f, f (1), f (2) and so on, each with its
    // own attributes.
    const auto dest = start(++id, c.url, "f", c.page);
    ASSERT_TRUE(dest);
    finish(id, c.url, true, dest);
    EXPECT_EQ(xattr(*dest, "user.xdg.origin.url"), c.origin) << c.url;
    EXPECT_EQ(xattr(*dest, "user.xdg.referrer.url"), c.referrer) << c.url;
    EXPECT_EQ(xattr(*dest, "user.xdg.tags"), "vantu") << c.url;
  }
  EXPECT_EQ(saved.finished.size(), std::size(cases));
}

TEST_F(DownloadsTest, AFailedOrUnknownDownloadIsNotRecorded) {
  auto sink = std::make_shared<log::testing::CaptureSink>();
  std::vector<log::Output> outputs;
  // The filter lets debug lines through, because the failed attribute is reported at that level
  // only.
  outputs.push_back(log::Output{*log::Filter::parse_strict("vantu_desktop=debug"), false, sink});
  log::testing::ScopedPipeline pipeline(std::make_unique<log::Pipeline>(std::move(outputs)));

  const auto failed = start(1, "https://x.test/f.pdf", "f.pdf");
  // A failure is still told, with the path and name the download was given, but it does not enter
  // the finished list.
  finish(1, "https://x.test/f.pdf", false);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].path, *failed);
  EXPECT_EQ(told[0].name, "f.pdf");
  EXPECT_FALSE(told[0].success);
  EXPECT_TRUE(saved.finished.empty());

  // An end that matches no start is dropped: nothing is told, so the count stays at one.
  finish(99, "https://x.test/f.pdf", true);  // never started here
  EXPECT_EQ(told.size(), 1u);

  // The file is gone by the time it is tagged: only a debug line, and the download still counts.
  const auto gone = start(2, "https://x.test/g.pdf", "g.pdf");
  // No written path is passed, so the destination does not exist when the attributes are set.
  finish(2, "https://x.test/g.pdf", true);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].success);
  EXPECT_EQ(saved.finished, (std::vector<fs::path>{*gone}));
  EXPECT_NE(
      sink->text().find("download metadata: setxattr user.xdg.origin.url: No such file or directory (os error 2)"),
      std::string::npos)
      << sink->text();
  EXPECT_NE(sink->text().find("download started"), std::string::npos);
  EXPECT_NE(sink->text().find("url=\"https://x.test/g.pdf\""), std::string::npos) << sink->text();
}

TEST_F(DownloadsTest, ARecordedPathMatchesComponentByComponentOnly) {
  const fs::path file = folder() / "report.pdf";
  write_file(file, "x");
  saved.finished.push_back(file);
  fs::create_symlink(file, dir.path() / "link.pdf");
  const std::string f = file.string(), d = folder().string();
  struct Case {
    std::string path;
    bool recorded;
  };
  // The path is compared as text, component by component, without asking the file system. Doubled
  // slashes, "." and a slash at the end make no difference, but ".." is not resolved and a link to
  // the recorded file does not count as that file. relative_path() drops the leading slash, and a
  // relative path never matches an absolute record.
  const Case cases[] = {
      {f, true},
      {f + "/", true},
      {d + "/./report.pdf", true},
      {d + "//report.pdf", true},
      {d + "/x/../report.pdf", false},
      {(dir.path() / "link.pdf").string(), false},
      {file.relative_path().string(), false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(downloads::is_recorded(saved, c.path), c.recorded) << c.path;
}

// The steps build on each other: every folder or file made changes which source wins, so their
// order matters.
TEST(DownloadDirTest, TheSettingThenTheUsersDownloadsThenWhereTheyBelongNeverTheTemporaryFolder) {
  TempDir home{"vantu-home"};
  TempDir tmp{"vantu-tmp"};
  ScopedEnv env{"HOME", "XDG_CONFIG_HOME", "TMPDIR"};
  ScopedEnv::set("HOME", home.path().c_str());
  ScopedEnv::set("XDG_CONFIG_HOME", nullptr);
  // The temporary folder is a place of its own, so falling back to it would show up in every
  // comparison below.
  ScopedEnv::set("TMPDIR", tmp.path().c_str());
  state::Settings s;
  const fs::path chosen = home.path() / "chosen";

  EXPECT_EQ(downloads::download_dir(s), home.path() / "Downloads");  // no Downloads folder at all: made on use
  // Asking for the folder must not create it.
  EXPECT_FALSE(fs::exists(home.path() / "Downloads"));
  fs::create_directories(home.path() / "Downloads");
  EXPECT_EQ(downloads::download_dir(s), home.path() / "Downloads");
  // With XDG_CONFIG_HOME unset the file is looked for under .config in the home folder, and $HOME
  // in its value stands for that folder.
  write_file(home.path() / ".config/user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/받은 파일\"\n");
  EXPECT_EQ(downloads::download_dir(s), home.path() / "Downloads");  // named, but not there
  fs::create_directories(home.path() / "받은 파일");
  EXPECT_EQ(downloads::download_dir(s), home.path() / "받은 파일");

  s.download_dir = chosen.string();
  // A setting whose folder does not exist is passed over, and the next source in line answers.
  EXPECT_EQ(downloads::download_dir(s), home.path() / "받은 파일");  // deleted or never made
  fs::create_directories(chosen);
  EXPECT_EQ(downloads::download_dir(s), chosen);
  // A setting that names a regular file is passed over in the same way.
  write_file(home.path() / "file", "x");
  s.download_dir = (home.path() / "file").string();
  EXPECT_EQ(downloads::download_dir(s), home.path() / "받은 파일");
}

TEST(DownloadDirTest, AUserDirsFileThatIsNoFileNeitherBlocksNorGrows) {
  // Looked up on the main thread for every download: a named pipe must not park it, a device not fill memory.
  struct Kind {
    const char* name;
    // This is a plain function pointer, so the lambdas below cannot capture anything and get the
    // path as their argument.
    void (*make)(const fs::path&);
  };
  // Opening a pipe for reading waits for a writer that never comes, and /dev/zero never reaches an
  // end. The last kind is a regular file of 1048576 bytes.
  const Kind kinds[] = {
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"over the limit", [](const fs::path& p) { write_file(p, std::string(1 << 20, '#')); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempDir home{"vantu-home"};
    ScopedEnv env{"HOME", "XDG_CONFIG_HOME"};
    ScopedEnv::set("HOME", home.path().c_str());
    ScopedEnv::set("XDG_CONFIG_HOME", nullptr);
    // mkfifo and the symlink do not make missing parent folders, so .config has to be there first.
    fs::create_directories(home.path() / ".config");
    fs::create_directories(home.path() / "Downloads");
    kind.make(home.path() / ".config/user-dirs.dirs");
    // Whatever stands in the place of the file, the answer is the plain Downloads folder.
    EXPECT_EQ(downloads::user_downloads_dir(), home.path() / "Downloads");
  }
}

}  // namespace
}  // namespace vantu::testing
