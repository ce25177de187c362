#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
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

// What sits at a stored file's path decides what a reader gets, and no case may block or read without end.
TEST_F(AtomicFileTest, ReadStoredTakesRegularFilesWithinTheLimit) {
  enum class Outcome { Bytes, Missing, Refused };
  struct Case {
    std::string name;
    std::function<fs::path()> make;  // sets up the path to read
    std::size_t limit;
    Outcome outcome;
    std::string expected;  // the bytes, or a piece of the error text
  };
  auto file = [this](std::string name, std::string_view text) {
    return [this, name, text = std::string(text)] {
      vantu::testing::write_file(dir_ / name, text);
      return dir_ / name;
    };
  };
  auto link_to = [this](std::string name, fs::path target) {
    return [this, name, target] {
      fs::create_symlink(target, dir_ / name);
      return dir_ / name;
    };
  };
  const Case cases[] = {
      {"regular", file("settings.json", "{\"a\":1}"), 16, Outcome::Bytes, "{\"a\":1}"},
      {"empty", file("empty.json", ""), 16, Outcome::Bytes, ""},
      {"at the limit", file("full.json", std::string(16, 'x')), 16, Outcome::Bytes, std::string(16, 'x')},
      {"longer than one read", file("long.json", std::string(100000, 'y')), 200000, Outcome::Bytes,
       std::string(100000, 'y')},
      {"over the limit", file("big.json", std::string(17, 'x')), 16, Outcome::Refused, "larger than 16 bytes"},
      {"missing", [this] { return dir_ / "absent.json"; }, 16, Outcome::Missing, ""},
      {"link to nothing", link_to("dangling.json", dir_ / "absent.json"), 16, Outcome::Missing, ""},
      {"folder",
       [this] {
         fs::create_directory(dir_ / "folder.json");
         return dir_ / "folder.json";
       },
       16, Outcome::Refused, "os error 21"},
      {"named pipe",
       [this] {
         EXPECT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
         return dir_ / "pipe.json";
       },
       16, Outcome::Refused, "not a regular file"},
      {"link to a device without end", link_to("zero.json", "/dev/zero"), kRecordLimit, Outcome::Refused,
       "not a regular file"},
      {"link to a regular file", link_to("linked.json", dir_ / "settings.json"), 16, Outcome::Bytes, "{\"a\":1}"},
      // A regular file that says it is empty yet holds more than the limit, as one that grew after the size check.
      {"more than its size says", link_to("maps.json", "/proc/self/maps"), 16, Outcome::Refused,
       "larger than 16 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.make();
    auto pending = std::async(std::launch::async, [&] { return read_stored(path, c.limit); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the read blocked";
      // Lets a reader stuck on the named pipe see its end.
      int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    auto r = pending.get();
    switch (c.outcome) {
      case Outcome::Bytes:
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ(**r, c.expected);
        if (auto bytes = read_stored_bytes(path, c.limit); bytes && bytes->has_value()) {
          EXPECT_EQ(std::string((*bytes)->begin(), (*bytes)->end()), c.expected);
        } else {
          ADD_FAILURE() << "read as bytes: " << (bytes ? "nothing" : bytes.error().text());
        }
        break;
      case Outcome::Missing:
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_FALSE(r->has_value());
        break;
      case Outcome::Refused:
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().text().find(c.expected), std::string::npos) << r.error().text();
        EXPECT_NE(r.error().text().find(path.string()), std::string::npos) << r.error().text();
        break;
    }
  }
}

// The older whole-file read goes through the same checks with the record limit.
TEST_F(AtomicFileTest, ReadKeepsToTheRecordLimit) {
  const fs::path big = dir_ / "big.json";
  vantu::testing::write_file(big, std::string(kRecordLimit + 1, ' '));
  auto r = read(big);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("larger than"), std::string::npos) << r.error().text();

  vantu::testing::write_file(big, std::string(kRecordLimit, ' '));
  EXPECT_TRUE(read(big));

  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] { return read(dir_ / "pipe"); });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the read blocked";
    int writer = ::open((dir_ / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_FALSE(pending.get());
}

TEST_F(AtomicFileTest, ReadTailTakesTheEndOfRegularFilesOnly) {
  vantu::testing::write_file(dir_ / "log", "0123456789");
  EXPECT_EQ(*read_tail(dir_ / "log", 4), "6789");
  EXPECT_EQ(*read_tail(dir_ / "log", 10), "0123456789");
  EXPECT_EQ(*read_tail(dir_ / "log", 11), "0123456789");
  EXPECT_EQ(*read_tail(dir_ / "log", 0), "");

  fs::create_symlink(dir_ / "log", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* error;
  } refused[] = {
      {"link", "Too many levels of symbolic links (os error 40)"},
      {"folder", "not a regular file"},
      {"pipe", "not a regular file"},  // and without waiting for a writer
      {"missing", "No such file or directory (os error 2)"},
  };
  for (const auto& r : refused) {
    auto got = read_tail(dir_ / r.name, 4);
    ASSERT_FALSE(got) << r.name;
    EXPECT_EQ(got.error().text(), r.error) << r.name;
  }
}

// A replacement in chunks: the target changes only at commit(); dropped, or failed, it leaves no temporary file.
TEST_F(AtomicFileTest, ReplacementInChunksTouchesTheTargetOnlyAtCommit) {
  const fs::path target = dir_ / "a.tar.gz";
  vantu::testing::write_file(target, "old");
  {
    auto r = Replacement::begin(target);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->write("new "));
    ASSERT_TRUE(r->write("bytes"));
    EXPECT_EQ(vantu::testing::read_file(target), "old");
    EXPECT_EQ(entries().size(), 2u);
  }
  EXPECT_EQ(vantu::testing::read_file(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"a.tar.gz"});

  auto r = Replacement::begin(target);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->write("new bytes"));
  ASSERT_TRUE(r->commit());
  EXPECT_EQ(vantu::testing::read_file(target), "new bytes");
  EXPECT_EQ(entries(), std::vector<std::string>{"a.tar.gz"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  // Failures are the system's reason alone.
  auto missing = Replacement::begin(dir_ / "no/such/folder/a.tar.gz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  // A rename that cannot happen (a folder stands at the target) leaves the folder and no temporary file.
  fs::create_directory(dir_ / "taken");
  auto onto_folder = Replacement::begin(dir_ / "taken");
  ASSERT_TRUE(onto_folder);
  auto committed = onto_folder->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().text(), "Is a directory (os error 21)");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.tar.gz", "taken"}));
}

}  // namespace
}  // namespace vantu::atomic_file
