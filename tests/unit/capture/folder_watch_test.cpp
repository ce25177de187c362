// The download-folder watcher: which entries count as finished files, what each pass over a listing announces,
// and the notification that offers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/capture/downloads.hpp"
#include "src/capture/folder_watch.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using folder_watch::FolderEntry;

TEST(FolderWatchTest, OnlyFinishedRegularFilesAreListed) {
  TempDir dir;
  for (const char* name : {".hidden", "~$report.docx", "movie.PART", "a.crdownload", "b.Download", "c.partial", "d.tmp",
                           "e.opdownload", "f.!qb", "g.part.pdf", "report.pdf", "empty"})
    write_file(dir.path() / name, std::string(name).starts_with("empty") ? "" : "12345");
  fs::create_directory(dir.path() / "folder.pdf");
  fs::create_symlink(dir.path() / "report.pdf", dir.path() / "link.pdf");

  auto listed = folder_watch::list_folder(dir.path());
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::vector<std::string> names;
  for (const FolderEntry& e : *listed) names.push_back(e.path.filename().string() + ":" + std::to_string(e.size));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty:0", "g.part.pdf:5", "report.pdf:5"}));

  EXPECT_FALSE(folder_watch::list_folder(dir.path() / "missing").ok());
}

// Watching a folder of many files holds none of them by name: the newest change time stands for all that were
// there, later listings read only files changed since, and a file renamed into place counts as arrived.
TEST(FolderWatchTest, RemembersTheNewestChangeInsteadOfEveryFile) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) write_file(dir.path() / ("old-" + std::to_string(i) + ".pdf"), "12345");
  downloads::Downloads saved;
  std::optional<folder_watch::WatchState> state;
  auto look = [&] {
    std::vector<std::string> names;
    const auto listing = folder_watch::list_folder(dir.path(), folder_watch::listing_from(state, dir.path()));
    EXPECT_TRUE(listing.ok());
    for (const fs::path& p : folder_watch::pass(state, dir.path(), listing, saved))
      names.push_back(p.filename().string());
    return names;
  };
  const auto newest = folder_watch::list_folder(dir.path(), std::nullopt);
  ASSERT_TRUE(newest.ok());
  ASSERT_FALSE(newest->empty());
  for (const FolderEntry& e : *newest) EXPECT_EQ(e.changed, newest->front().changed);
  EXPECT_TRUE(look().empty());
  EXPECT_EQ(state->since, newest->front().changed);
  EXPECT_EQ(state->at_since.size(), newest->size());
  EXPECT_TRUE(state->known.empty());

  // Files written now may share the newest change time still: wait until one does not.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0;; ++i) {
    write_file(dir.path() / "probe.pdf", std::to_string(i));
    auto probe = folder_watch::list_folder(dir.path(), state->since + 1);
    ASSERT_TRUE(probe.ok());
    if (!probe->empty()) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  }
  fs::remove(dir.path() / "probe.pdf");
  write_file(dir.path() / "new.pdf", "x");
  fs::rename(dir.path() / "old-0.pdf", dir.path() / "renamed.pdf");
  auto since = folder_watch::list_folder(dir.path(), state->since);
  ASSERT_TRUE(since.ok());
  EXPECT_LE(since->size(), state->at_since.size() + 2) << "files changed before are not listed";
  EXPECT_TRUE(look().empty());
  EXPECT_EQ(look(), (std::vector<std::string>{"new.pdf", "renamed.pdf"}));
  EXPECT_TRUE(look().empty());
}

class WatchPassTest : public ::testing::Test {
 protected:
  // Sets what the folder holds for the next pass (name and size).
  void holds(std::vector<std::pair<std::string, std::uint64_t>> files) {
    std::vector<FolderEntry> entries;
    for (auto& [name, size] : files) entries.push_back({dir / name, size});
    listing = std::move(entries);
  }
  // One pass; the names announced.
  std::vector<std::string> look(const fs::path& in = "/home/u/Downloads") {
    std::vector<std::string> names;
    for (const fs::path& p : folder_watch::pass(state, in, listing, saved)) names.push_back(p.filename().string());
    return names;
  }

  const fs::path dir = "/home/u/Downloads";
  Result<std::vector<FolderEntry>> listing = std::vector<FolderEntry>{};
  std::optional<folder_watch::WatchState> state;
  downloads::Downloads saved;
  using Names = std::vector<std::string>;
};

TEST_F(WatchPassTest, AFileIsAnnouncedOnceItsSizeHoldsOnTwoPasses) {
  holds({{"old.pdf", 10}});
  EXPECT_EQ(look(), Names{});  // the first pass only records what is there
  holds({{"old.pdf", 10}, {"new.pdf", 5}, {"growing.iso", 1}, {"empty.txt", 0}, {"brief.txt", 3}});
  EXPECT_EQ(look(), Names{});
  holds({{"old.pdf", 10}, {"new.pdf", 5}, {"growing.iso", 2}, {"empty.txt", 0}});
  EXPECT_EQ(look(), Names{"new.pdf"});
  holds({{"old.pdf", 10}, {"new.pdf", 5}, {"growing.iso", 3}, {"empty.txt", 0}, {"brief.txt", 3}});
  EXPECT_EQ(look(), Names{});  // brief.txt went away before its second sighting: seen anew
  holds({{"old.pdf", 10}, {"new.pdf", 5}, {"growing.iso", 3}, {"empty.txt", 0}, {"brief.txt", 3}});
  EXPECT_EQ(look(), (Names{"brief.txt", "growing.iso"}));
  EXPECT_EQ(look(), Names{});

  // Deleted after its announcement and made again: announced again.
  holds({{"old.pdf", 10}});
  EXPECT_EQ(look(), Names{});
  holds({{"old.pdf", 10}, {"new.pdf", 7}});
  EXPECT_EQ(look(), Names{});
  EXPECT_EQ(look(), Names{"new.pdf"});
  EXPECT_EQ(state->pending.count(dir / "empty.txt"), 0u);
}

TEST_F(WatchPassTest, TheApplicationsOwnDownloadsAreNotOffered) {
  holds({});
  look();
  saved.finished.push_back(dir / "mine.pdf");
  saved.in_progress[downloads::Key{7, {}}] = downloads::InProgress{dir / "writing.zip", {}};
  holds({{"mine.pdf", 1}, {"writing.zip", 9}, {"theirs.pdf", 1}});
  look();
  EXPECT_EQ(look(), Names{"theirs.pdf"});
}

TEST_F(WatchPassTest, AnotherFolderStartsOverAndAFailedListingChangesNothing) {
  holds({{"a.pdf", 1}});
  look();
  holds({{"a.pdf", 1}, {"b.pdf", 1}});
  look();
  listing = Error("Permission denied");
  EXPECT_EQ(look(), Names{});
  holds({{"a.pdf", 1}, {"b.pdf", 1}});
  EXPECT_EQ(look(), Names{"b.pdf"});  // a.pdf was there all along and stays unannounced

  holds({{"c.pdf", 1}});
  EXPECT_EQ(look("/home/u/Downloads/"), Names{});  // the same folder written differently
  EXPECT_EQ(look("/home/u/Downloads/"), Names{"c.pdf"});
  EXPECT_EQ(look("/tmp"), Names{});  // another folder: only recorded
  EXPECT_EQ(look("/tmp"), Names{});
}

// A look at an unchanged folder skips its listing, unless a file waits for its second look.
TEST_F(WatchPassTest, AnUnchangedFolderIsNotListedAgain) {
  const fs::file_time_type t0{}, t1 = t0 + std::chrono::seconds(1);
  EXPECT_TRUE(folder_watch::needs_listing(state, dir, t0));  // never listed
  holds({{"a.pdf", 1}});
  look();
  state->modified = t0;
  EXPECT_FALSE(folder_watch::needs_listing(state, dir, t0));
  EXPECT_FALSE(folder_watch::needs_listing(state, "/home/u//Downloads/", t0));
  EXPECT_TRUE(folder_watch::needs_listing(state, dir, t1));            // an entry came, went or was renamed
  EXPECT_TRUE(folder_watch::needs_listing(state, dir, std::nullopt));  // the folder cannot be read
  EXPECT_TRUE(folder_watch::needs_listing(state, "/tmp", t0));         // the setting names another folder

  holds({{"a.pdf", 1}, {"b.pdf", 1}});
  look();
  state->modified = t1;
  EXPECT_TRUE(folder_watch::needs_listing(state, dir, t1));  // b.pdf waits to be seen at the same size again
  EXPECT_EQ(look(), Names{"b.pdf"});
  EXPECT_FALSE(folder_watch::needs_listing(state, dir, t1));
}

TEST(FolderWatchAnnouncementTest, TitlesCountTheFilesAndAtMostTenAreAttached) {
  struct Case {
    int files;
    std::string title;
    std::size_t attached;
  };
  const Case cases[] = {
      {1, "다운로드에 새 파일 — f00.pdf", 1}, {3, "다운로드에 새 파일 3개", 3}, {12, "다운로드에 새 파일 12개", 10}};
  for (const Case& c : cases) {
    std::vector<fs::path> files;
    for (int i = 0; i < c.files; ++i)
      files.push_back(fs::path("/d") / ("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".pdf"));
    const auto a = folder_watch::announcement(files);
    EXPECT_EQ(a.notification.title, c.title);
    EXPECT_EQ(a.notification.body, "누르면 빠른 실행 창에 첨부해 둘게요 — 정리 · 요약을 맡겨 보세요");
    EXPECT_EQ(a.notification.thread, "vantu-downloads");
    EXPECT_EQ(a.notification.level, notify::Level::Passive);
    const auto* route = std::get_if<notify::route::LauncherFiles>(&a.route);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->paths.size(), c.attached);
    EXPECT_EQ(route->paths.front(), "/d/f00.pdf");
    EXPECT_EQ(route->paths.back(), files[c.attached - 1].string());
  }
}

}  // namespace
}  // namespace vantu::testing
