// Listing saved versions and restoring one into its connected folder: the order and filters, the path checks that
// keep a restore inside its folder, the backup with its limits, and what a failure leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/capture/local.hpp"
#include "src/capture/versions.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using versions::Version;

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work());
    fs::create_directories(outside());
    auto f = local::connect_folder(local::Place{access, data(), clock}, work());
    ASSERT_TRUE(f.ok()) << f.error().text();
    folder = *f;
  }

  fs::path data() const { return dir.path() / "data"; }
  fs::path work() const { return dir.path() / "w"; }
  fs::path outside() const { return dir.path() / "out"; }
  fs::path vdir() const { return versions::versions_dir(data()); }

  // Lists a version of `path` whose copy holds `bytes` (no copy when `bytes` is none).
  Version seed(std::string path, std::optional<std::string> bytes, std::uint64_t saved_at = 1'600'000'000,
               std::string id = {}) {
    Version v{id.empty() ? "r" + std::to_string(++seeded) : std::move(id),
              folder.id,
              folder.name,
              std::move(path),
              saved_at,
              bytes ? bytes->size() : 0,
              "agent"};
    if (bytes) write_file(vdir() / v.id, *bytes);
    auto index = versions::load_index(data());
    index.push_back(v);
    EXPECT_TRUE(versions::save_index(data(), index).ok());
    return v;
  }

  Result<Version> restore(const Version& v) { return versions::restore(data(), clock, v.id); }
  std::vector<Version> backups() {
    std::vector<Version> out;
    for (const auto& v : versions::load_index(data()))
      if (v.requester == "되돌리기") out.push_back(v);
    return out;
  }

  TempDir dir;
  local::LocalAccess access;
  ManualClock clock;
  local::Folder folder;
  int seeded = 0;
};

TEST_F(RestoreTest, KeepsEveryWriteInsideTheFolder) {
  write_file(outside() / "existing.txt", "outside");
  fs::create_directory_symlink(outside(), work() / "up");
  fs::create_symlink(outside() / "new.txt", work() / "dangling");
  fs::create_symlink(outside() / "existing.txt", work() / "existing");
  fs::create_directories(dir.path() / "wx");
  fs::create_symlink("../wx/f.txt", work() / "sibling");
  fs::create_directories(work() / "sub");

  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"../x", "폴더 밖 경로는 쓸 수 없어요: ../x"},
      {"a/../../x", "폴더 밖 경로는 쓸 수 없어요: a/../../x"},
      {"up/a.txt", "폴더 밖을 가리켜요: up/a.txt"},
      {"dangling", "폴더 밖을 가리켜요: dangling"},
      {"existing", "폴더 밖을 가리켜요: existing"},
      {"sibling", "폴더 밖을 가리켜요: sibling"},
      {"missing/a.txt", "상위 폴더가 없어요: No such file or directory (os error 2)"},
      {"sub", "그 자리에 폴더가 있어요"},
      {"", "그 자리에 폴더가 있어요"},
  };
  for (const auto& c : cases) {
    // The content exists only for the checks that come after the path's: a path refused first reads nothing.
    auto r = restore(seed(c.path, "new"));
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().text(), c.error) << c.path;
  }
  EXPECT_EQ(read_file(outside() / "existing.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside() / "new.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "wx" / "f.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  EXPECT_TRUE(fs::is_symlink(work() / "dangling"));
  EXPECT_TRUE(backups().empty());
}

TEST_F(RestoreTest, WritesTheContentWithTheAuditLineAndNoBackupForAMissingFile) {
  fs::create_directories(work() / "d");
  const Version v = seed("//d/a.txt", "saved");
  clock.advance(std::chrono::seconds(5));
  auto r = restore(v);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, v);
  EXPECT_EQ(read_file(work() / "d" / "a.txt"), "saved");
  EXPECT_TRUE(backups().empty()) << "nothing to keep";
  const auto recent = local::recent_audit(data());
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent[0].dump(),
            R"({"at":1700000005,"event":"version-restored","requester":"사용자","path":"w///d/a.txt","outcome":"ok"})");
}

TEST_F(RestoreTest, KeepsTheCurrentContentAndModeOfAFileUpToTenMebibytes) {
  struct Case {
    std::size_t size;
    bool kept;
  };
  for (const Case c : {Case{10'485'760, true}, Case{10'485'761, false}}) {
    const fs::path target = work() / ("f" + std::to_string(c.size));
    write_file(target, std::string(c.size, 'c'));
    ::chmod(target.c_str(), 0640);
    const Version v = seed(target.filename().string(), "old");
    const auto before = backups().size();
    auto r = restore(v);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640)) << c.size;
    ASSERT_EQ(backups().size(), before + (c.kept ? 1 : 0)) << c.size;
    if (!c.kept) continue;
    const Version b = backups().front();
    EXPECT_TRUE(b.id.starts_with("v") && b.id.size() == 33) << b.id;
    EXPECT_EQ(b.folder, folder.id);
    EXPECT_EQ(b.folder_name, "w");
    EXPECT_EQ(b.path, target.filename().string());
    EXPECT_EQ(b.saved_at, 1'700'000'000u);
    EXPECT_EQ(b.size, c.size);
    EXPECT_EQ(fs::file_size(vdir() / b.id), c.size);
  }
}

TEST_F(RestoreTest, RefusesWhatItCannotFindAndLeavesTheTargetAlone) {
  write_file(work() / "a.txt", "current");
  const Version no_copy = seed("a.txt", std::nullopt);
  EXPECT_EQ(restore(no_copy).error().text(), "보관한 내용이 없어요");
  const Version bad_id = seed("a.txt", std::nullopt, 1, "../x");
  write_file(vdir().parent_path() / "x", "not a copy");
  EXPECT_EQ(restore(bad_id).error().text(), "보관한 내용이 없어요");
  EXPECT_EQ(versions::restore(data(), clock, "nope").error().text(), "없는 버전이에요");

  Version elsewhere = seed("a.txt", "x");
  auto index = versions::load_index(data());
  index.back().folder = "0000000000000000";
  index.back().folder_name = "w2";
  ASSERT_TRUE(versions::save_index(data(), index).ok());
  EXPECT_EQ(restore(elsewhere).error().text(), "w2 폴더 연결이 끊겨 되돌릴 수 없어요");

  fs::remove_all(work());
  EXPECT_TRUE(restore(seed("a.txt", "x")).error().text().starts_with("연결한 폴더를 찾을 수 없어요: "));
  EXPECT_TRUE(backups().empty());
}

TEST_F(RestoreTest, ADamagedIndexIsRefusedAndLeftAsItIs) {
  write_file(work() / "a.txt", "current");
  const Version v = seed("a.txt", "saved");
  std::string damaged = read_file(versions::index_path(data()));
  damaged.insert(damaged.find("\"size\""), "\"size\": 1, ");
  write_file(versions::index_path(data()), damaged);

  auto r = restore(v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "보관한 버전 목록을 읽을 수 없어요: duplicate field `size`");
  EXPECT_EQ(read_file(versions::index_path(data())), damaged);
  EXPECT_EQ(read_file(work() / "a.txt"), "current");
  EXPECT_TRUE(versions::list_versions(data(), std::nullopt, std::nullopt).empty()) << "listing stays lenient";
}

TEST_F(RestoreTest, AnEleventhVersionDropsTheOldestCopyAndTheRestoredOneIsStillAnswered) {
  write_file(work() / "a.txt", "current");
  std::vector<Version> seeded_versions;
  for (int i = 0; i < 10; ++i) seeded_versions.push_back(seed("a.txt", "v" + std::to_string(i), 1000 + i));
  const Version oldest = seeded_versions.front();

  auto r = restore(oldest);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, oldest) << "answered although pruned";
  EXPECT_EQ(read_file(work() / "a.txt"), "v0");
  const auto index = versions::load_index(data());
  ASSERT_EQ(index.size(), 10u);
  EXPECT_EQ(index.front().requester, "되돌리기");
  EXPECT_TRUE(std::none_of(index.begin(), index.end(), [&](const Version& v) { return v.id == oldest.id; }));
  EXPECT_FALSE(fs::exists(vdir() / oldest.id));
  EXPECT_TRUE(fs::exists(vdir() / seeded_versions[1].id));
}

TEST_F(RestoreTest, APrunedIndexOfTwoHundredAndOneLosesTheOldestWithItsCopy) {
  std::vector<Version> index;
  for (int i = 0; i < 200; ++i) {
    Version v{"s" + std::to_string(1000 + i), folder.id, "w", "f" + std::to_string(i), 2000u + i, 1, "agent"};
    write_file(vdir() / v.id, "x");
    index.push_back(v);
  }
  ASSERT_TRUE(versions::save_index(data(), index).ok());
  write_file(work() / "f199", "current");
  auto r = versions::restore(data(), clock, "s1199");
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto after = versions::load_index(data());
  ASSERT_EQ(after.size(), 200u);
  EXPECT_EQ(after.front().requester, "되돌리기");
  EXPECT_EQ(after.back().id, "s1001");
  EXPECT_FALSE(fs::exists(vdir() / "s1000"));
  EXPECT_TRUE(fs::exists(vdir() / "s1001"));
}

TEST_F(RestoreTest, AnIndexThatCannotBeSavedLeavesTargetIndexAndFolderAsTheyWere) {
  write_file(work() / "a.txt", "current");
  const Version v = seed("a.txt", "saved");
  const std::string index = read_file(versions::index_path(data()));
  fs::create_directories(vdir() / "versions.json.tmp");
  const auto entries = std::distance(fs::directory_iterator(vdir()), fs::directory_iterator());

  auto r = restore(v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(read_file(work() / "a.txt"), "current");
  EXPECT_EQ(read_file(versions::index_path(data())), index);
  EXPECT_EQ(std::distance(fs::directory_iterator(vdir()), fs::directory_iterator()), entries) << "no new copy";
}

TEST_F(RestoreTest, AReplacementThatCannotBeWrittenLeavesTheTargetIntact) {
  // Over the backup size, so the first write is the replacement; the file-size limit stops it.
  const std::string current(10'485'761, 'c');
  write_file(work() / "big.bin", current);
  const Version v = seed("big.bin", std::string(4096, 'n'));
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto r = restore(v);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "File too large (os error 27)");
  EXPECT_EQ(fs::file_size(work() / "big.bin"), current.size());
  EXPECT_EQ(read_file(work() / "big.bin"), current);
  for (const auto& e : fs::directory_iterator(work()))
    EXPECT_EQ(e.path().filename(), "big.bin") << "no temporary file left";
}

// ---------------------------------------------------------------------------------------------------------------
// Listing and pruning

TEST_F(RestoreTest, ListsNewestFirstWithItsFilters) {
  seed("a.txt", "1", 5, "b");
  seed("a.txt", "2", 5, "c");
  seed("a.txt", "3", 6, "a");
  seed("/a.txt", "4", 7, "z");
  seed("a", "5", 1, "y");
  const auto ids = [](const std::vector<Version>& vs) {
    std::vector<std::string> out;
    for (const auto& v : vs) out.push_back(v.id);
    return out;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(ids(versions::list_versions(data(), std::nullopt, std::nullopt)), (L{"z", "a", "c", "b", "y"}));
  EXPECT_EQ(ids(versions::list_versions(data(), std::nullopt, "a.txt")), (L{"a", "c", "b"}));
  EXPECT_EQ(ids(versions::list_versions(data(), std::nullopt, "//a.txt")), (L{"a", "c", "b"}));
  EXPECT_EQ(ids(versions::list_versions(data(), std::nullopt, "a/")), L{});
  EXPECT_EQ(ids(versions::list_versions(data(), folder.id, "a")), L{"y"});
  EXPECT_EQ(ids(versions::list_versions(data(), "other", std::nullopt)), L{});
}

TEST(PruneTest, KeepsTenPerFileTwoHundredInAllAndAHundredMebibytes) {
  const auto ids = [](const std::vector<Version>& vs) {
    std::string out;
    for (const auto& v : vs) out += v.id + " ";
    return out;
  };
  // Newest first: a 60 MiB and a 50 MiB version, then a small older one that still fits.
  std::vector<Version> sized{{"big1", "f", "w", "a", 3, 60u << 20, ""},
                             {"big2", "f", "w", "b", 2, 50u << 20, ""},
                             {"small", "f", "w", "c", 1, 1u << 20, ""}};
  auto dropped = versions::prune(sized);
  EXPECT_EQ(ids(sized), "big1 small ");
  EXPECT_EQ(ids(dropped), "big2 ");

  std::vector<Version> one_file;
  for (int i = 0; i < 12; ++i) one_file.push_back({"v" + std::to_string(i), "f", "w", "a", 100u - i, 1, ""});
  one_file.push_back({"other", "f", "w", "b", 1, 1, ""});
  dropped = versions::prune(one_file);
  EXPECT_EQ(one_file.size(), 11u);
  EXPECT_EQ(ids(dropped), "v10 v11 ");
}

}  // namespace
}  // namespace vantu::testing
