#include "base/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vantu::atomic_file {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  static std::string slurp(const fs::path& p) {
    auto r = read(p);
    return r ? *r : "<unreadable>";
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  vantu::testing::TempDir tmp_{"vantu-atomic"};
  fs::path dir_ = tmp_.path();
};

TEST_F(AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporary) {
  const fs::path target = dir_ / "a.json";
  ASSERT_TRUE(write(target, "first"));
  ASSERT_TRUE(write(target, "second, longer"));
  ASSERT_TRUE(write(target, "3"));
  EXPECT_EQ(slurp(target), "3");
  EXPECT_EQ(entries(), std::vector<std::string>{"a.json"});

  ASSERT_TRUE(write(target, "named", {.temp_name = "a.json.tmp"}));
  EXPECT_EQ(slurp(target), "named");
  EXPECT_EQ(entries(), std::vector<std::string>{"a.json"});
}

TEST_F(AtomicFileTest, OwnerOnlyMode) {
  const fs::path target = dir_ / "secret.json";
  ASSERT_TRUE(write(target, "x", {.mode = fs::perms::owner_read | fs::perms::owner_write}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each failure leaves the old content in place and names the system's reason.
TEST_F(AtomicFileTest, FailuresKeepOldFile) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(write(target, "old"));

  // The temporary name is taken by a folder: the write fails before the target is touched.
  fs::create_directory(dir_ / "settings.json.tmp");
  Status s = write(target, "new", {.temp_name = "settings.json.tmp"});
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("settings.json.tmp"), std::string::npos) << s.error().text();
  EXPECT_NE(s.error().text().find("os error 21"), std::string::npos) << s.error().text();
  EXPECT_EQ(slurp(target), "old");
  EXPECT_TRUE(fs::is_directory(dir_ / "settings.json.tmp"));
  fs::remove(dir_ / "settings.json.tmp");

  // The target is a non-empty folder: the rename fails after the bytes were written; the temporary is gone.
  const fs::path folder = dir_ / "folder";
  fs::create_directories(folder / "inside");
  s = write(folder, "new");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("failed to rename"), std::string::npos) << s.error().text();
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "settings.json"}));

  // A missing parent folder.
  s = write(dir_ / "missing" / "x.json", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("No such file or directory"), std::string::npos) << s.error().text();
}

TEST_F(AtomicFileTest, ConcurrentWritersOfOneNameNeverMix) {
  const fs::path target = dir_ / "shared.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string body(4096, static_cast<char>('a' + t));
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(write(target, body, {.temp_name = "shared.json.tmp"}));
    });
  }
  for (auto& th : threads) th.join();
  const std::string got = slurp(target);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got, std::string(4096, got[0]));
  EXPECT_EQ(entries(), std::vector<std::string>{"shared.json"});
}

TEST_F(AtomicFileTest, ReadReportsReason) {
  auto r = read(dir_ / "absent");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("os error 2)"), std::string::npos);
  auto d = read(dir_);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().text().find("os error 21"), std::string::npos);
}

// A stored record is read only from a regular file of bounded size; a pipe in its place must not block.
TEST_F(AtomicFileTest, ReadRegularTakesOnlyBoundedRegularFiles) {
  ASSERT_TRUE(write(dir_ / "small", "12345").ok());
  fs::create_symlink(dir_ / "small", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::size_t limit;
    const char* want;  // the bytes, or a part of the error
  };
  const Case cases[] = {
      {"small", 5, "12345"},          {"link", 5, "12345"},
      {"small", 4, "larger than 4 bytes"}, {"fifo", 100, "not a regular file"},
      {".", 100, "not a regular file"},    {"absent", 100, "os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_regular(dir_ / c.name, c.limit);
    const std::string got = r ? *r : r.error().text();
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace vantu::atomic_file
