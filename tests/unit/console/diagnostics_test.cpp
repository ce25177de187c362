// The diagnostics archive as bytes: the gzip member, the GNU tar headers, which log files go in and how much of
// each, and what a failed write leaves behind. Read back with LibArchive and the system's tar.
#include "src/console/diagnostics.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/read_archive.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vantu::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// This moment is 2023-11-14 22:13:20 UTC, which the file name test below spells out in three time
// zones.
constexpr std::time_t kNow = 1'700'000'000;
constexpr const char* kInfo = "{\n  \"appVersion\": \"0.1.0\"\n}";

// The tar inside a gzip file, decompressed.
std::string gunzip(const std::string& gz) {
  z_stream z{};
  // 15 is the largest window size; adding 16 makes zlib expect a gzip header and trailer, so a
  // bare deflate or zlib stream would fail.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // zlib's input pointer is not const by default, though inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[65536];
  int rc;
  // Each round offers an empty buffer and keeps the part that was filled, the buffer size less
  // avail_out. The loop ends on any code but Z_OK: Z_STREAM_END for a whole member, an error for
  // damaged or cut-off input, which the check after the loop reports.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// The fixed seed gives the same bytes on every run. Such bytes hardly compress, so an archive of
// them is about as large as its input.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // A log file whose modification time is `age` seconds before kNow.
  fs::path log(const std::string& name, const std::string& bytes, int age = 0) {
    fs::path p = logs() / name;
    write_file(p, bytes);
    set_age(p, age);
    return p;
  }
  static void set_age(const fs::path& p, int age) {
    // Access time first, then modification time; both get the same value.
    const struct timespec times[2] = {{kNow - age, 0}, {kNow - age, 0}};
    // AT_SYMLINK_NOFOLLOW stamps a link itself. Without it, ageing the link in the selection test
    // would change the log file it points to.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Sorted, because a directory is listed in no particular order.
  std::vector<std::string> names_in(const fs::path& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Writes an archive with the fixed info text and the fixed time kNow. The filter can wrap the
  // sink that receives the bytes, which lets a test make writing fail partway.
  Status write(const fs::path& path, std::vector<fs::path> logs, const SinkFilter& filter = {}) {
    return write_archive(path, ArchiveContents{kInfo, std::move(logs)}, WallTime{std::chrono::seconds{kNow}}, filter);
  }

  fs::path logs() const { return tmp.path() / "logs"; }
  fs::path out() const { return tmp.path() / "out"; }

  testing::TempDir tmp{"vantu-diagnostics"};

  void SetUp() override {
    fs::create_directories(logs());
    fs::create_directories(out());
  }
};

TEST_F(ArchiveTest, EntriesHeadersAndTheGzipMemberAreAsOtherToolsRead) {
  // Higher numbers are older: file 1 is 10 seconds old and file 5 is 50. Only 1 to 3 may therefore
  // appear in the archive, newest first and after info.json.
  for (int i = 1; i <= 5; ++i) log("vantu." + std::to_string(i) + ".log", "line " + std::to_string(i) + "\n", 10 * i);
  const fs::path archive = out() / "a.tar.gz";
  ASSERT_TRUE(write(archive, recent_log_files(logs())));

  auto entries = testing::read_tar_gz(archive);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  const std::vector<std::string> expected = {"vantu-diagnostics/info.json", "vantu-diagnostics/logs/vantu.1.log",
                                             "vantu-diagnostics/logs/vantu.2.log",
                                             "vantu-diagnostics/logs/vantu.3.log"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testing::tar_listing(archive), expected);
  EXPECT_EQ((*entries)[0].data, kInfo);
  EXPECT_EQ((*entries)[2].data, "line 2\n");
  for (const auto& e : *entries) {
    EXPECT_TRUE(e.regular) << e.name;
    EXPECT_EQ(e.mode, 0644u) << e.name;
    // Log entries carry the archive's time, not their file's: the logs here are 10 to 30 seconds
    // older than kNow.
    EXPECT_EQ(e.mtime, kNow) << e.name;
  }

  const std::string gz = read_file(archive);
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  const std::string tar = gunzip(gz);
  // Tar is made of 512-byte blocks, so headers start at multiples of 512 and data is padded up to
  // the next one.
  ASSERT_EQ(tar.size() % 512, 0u);
  ASSERT_GE(tar.size(), 3 * 512u);
  // First header: GNU magic and version, type flag a zero byte, owner, group, their names, link and devices zero.
  EXPECT_EQ(tar.substr(257, 8), std::string("ustar  \0", 8));
  EXPECT_EQ(tar[156], '\0');
  EXPECT_EQ(tar.substr(100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(tar.substr(108, 16), std::string(16, '\0'));
  EXPECT_EQ(tar.substr(157, 100), std::string(100, '\0'));
  EXPECT_EQ(tar.substr(265, 512 - 265), std::string(512 - 265, '\0'));
  // The end: two zero blocks, nothing after them.
  EXPECT_EQ(tar.substr(tar.size() - 1024), std::string(1024, '\0'));
  EXPECT_NE(tar.substr(tar.size() - 1536, 512), std::string(512, '\0'));
}

TEST_F(ArchiveTest, EachLogGivesItsLastFiveMebibytesAndALongNameTravelsInAnLRecord) {
  // The two sizes sit on either side of the limit: a log of exactly kLogTail bytes is stored
  // whole, and one byte more loses its first byte, hence the substr(1) below.
  const std::string exact = random_bytes(kLogTail);
  const std::string over = random_bytes(kLogTail + 1);
  // The name has 6 + 90 + 4 = 100 characters, and the folder in front adds 23. The resulting 123
  // do not fit the 100-byte name field of a tar header.
  const std::string long_name = "vantu-" + std::string(90, 'x') + ".log";
  const fs::path archive = out() / "a.tar.gz";
  // The paths are passed directly, without recent_log_files, so the entries follow this order and
  // the files' ages play no part.
  ASSERT_TRUE(write(archive, {log("vantu.exact.log", exact), log("vantu.over.log", over), log(long_name, "short")}));

  auto entries = testing::read_tar_gz(archive);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE((*entries)[1].data == exact);
  EXPECT_EQ((*entries)[2].data.size(), kLogTail);
  EXPECT_TRUE((*entries)[2].data == over.substr(1));
  EXPECT_EQ((*entries)[3].name, "vantu-diagnostics/logs/" + long_name);
  EXPECT_EQ((*entries)[3].data, "short");
  EXPECT_EQ(testing::tar_listing(archive)->back(), "vantu-diagnostics/logs/" + long_name);

  // The long name's record, right before its entry.
  const std::string tar = gunzip(read_file(archive));
  // The record is an entry of its own: a header with type "L" at offset 156, then the full name in
  // the next block. The 24 below is the 23 characters of the folder and the zero that ends the
  // name.
  const std::size_t at = tar.find("././@LongLink");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(at % 512, 0u);
  EXPECT_EQ(tar[at + 156], 'L');
  EXPECT_EQ(tar.substr(at + 512, long_name.size() + 24), "vantu-diagnostics/logs/" + long_name + '\0');
}

TEST_F(ArchiveTest, OnlyTheNewestThreeRegularLogFilesAreChosen) {
  // Equal times keep the folder's order, whatever it is.
  for (const char* name : {"vantu.a.log", "vantu.b.log", "vantu.c.log", "vantu.d.log"}) log(name, "x", 5);
  // Nothing changes in the folder between this listing and the call, so both see the same order.
  // Four equal files and a limit of three show that sorting by time must be stable.
  std::vector<fs::path> in_folder_order;
  for (const auto& e : fs::directory_iterator(logs())) in_folder_order.push_back(e.path());
  in_folder_order.resize(3);
  EXPECT_EQ(recent_log_files(logs()), in_folder_order);

  // Starts over with an empty folder, so the four files of equal age cannot take part in the
  // second half.
  fs::remove_all(logs());
  fs::create_directories(logs());
  const fs::path newest = log("vantu.2025-03-05.log", "5", 1);
  const fs::path second = log("vantu.2025-03-04.log", "4", 2);
  log("vantu.2025-03-01.log", "1", 50);
  const fs::path third = log("vantu.2025-03-03.log", "3", 3);
  log("vantu.2025-03-02.log", "2", 40);
  // The newest regular file here, left out only because its name does not begin with "vantu".
  log("other.log", "not ours", 0);
  // Newer than all, named as logs, yet not regular files: a link, a folder and a pipe.
  fs::create_symlink(newest, logs() / "vantu.link.log");
  fs::create_directory(logs() / "vantu.folder.log");
  // Opening a pipe that has no writer would block, so it must be rejected by its type before
  // anything tries to read it.
  ASSERT_EQ(::mkfifo((logs() / "vantu.pipe.log").c_str(), 0600), 0);
  // Done last, with age 0, so that these three would take every place if only name and time were
  // looked at.
  for (const char* odd : {"vantu.link.log", "vantu.folder.log", "vantu.pipe.log"}) set_age(logs() / odd, 0);
  EXPECT_EQ(recent_log_files(logs()), (std::vector<fs::path>{newest, second, third}));

  EXPECT_TRUE(recent_log_files(tmp.path() / "missing").empty());
  // Looking for logs must not create the folder.
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
}

TEST_F(ArchiveTest, AFailedWriteLeavesNothingUnderTheChosenName) {
  const fs::path logged = log("vantu.log", random_bytes(1 << 20));

  // Not even a file to start with.
  const fs::path nowhere = tmp.path() / "no-folder" / "a.tar.gz";
  auto created = write(nowhere, {logged});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), nowhere.string() + " 에 쓸 수 없어요: No such file or directory (os error 2)");

  const fs::path locked = tmp.path() / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  // Root ignores permission bits and could write into the 0555 folder, so this part has to run as
  // an ordinary user. The outcome comes back as text: the error, or "written" if the write was not
  // refused.
  const std::string failure = testing::as_unprivileged(tmp.path(), [&]() -> std::string {
    auto refused = write(locked / "a.tar.gz", {logged});
    if (refused) return "written";
    return refused.error().text();
  });
  EXPECT_EQ(failure, (locked / "a.tar.gz").string() + " 에 쓸 수 없어요: Permission denied (os error 13)");
  // No partly written or temporary file may remain either.
  EXPECT_TRUE(fs::is_empty(locked));

  // A sink that breaks after 64 KiB, over an older file of the chosen name: the old file stays, whole.
  const fs::path chosen = out() / "a.tar.gz";
  write_file(chosen, "older archive");
  // The filter puts a counting sink in front of the real one. It passes pieces on until the next
  // would take the total past 65536 bytes, then fails without passing that piece. The log is a
  // mebibyte of random bytes, so the limit is reached even after compression.
  auto broken = write(chosen, {logged}, [](Sink next) {
    return [next, written = std::size_t{0}](std::string_view bytes) mutable -> Status {
      if (written + bytes.size() > 64 * 1024) return Error("No space left on device (os error 28)");
      written += bytes.size();
      return next(bytes);
    };
  });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(chosen), "older archive");
  // The listing covers the whole folder, so a leftover temporary file beside the old archive would
  // show up as well.
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"a.tar.gz"});

  // A log that went away after it was chosen fails the archive the same way.
  auto vanished = write(out() / "b.tar.gz", {logs() / "vantu.gone.log"});
  ASSERT_FALSE(vanished);
  EXPECT_EQ(vanished.error().text(), "No such file or directory (os error 2)");
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"a.tar.gz"});

  // Written whole, it replaces the older file.
  ASSERT_TRUE(write(chosen, {logged}));
  // Two entries: info.json and the one log.
  EXPECT_EQ(testing::read_tar_gz(chosen)->size(), 2u);
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"a.tar.gz"});
}

// POSIX zone strings count westward, so "KST-9" is nine hours ahead of UTC and "PST8" eight
// behind. From 22:13:20 UTC on the 14th they give 07:13:20 on the 15th and 14:13:20 on the 14th.
// tzset makes the C library take up each new value.
TEST(DiagnosticsTest, TheDefaultNameCarriesTheLocalDateAndTime) {
  testing::ScopedEnv env{"TZ"};
  const struct {
    const char* tz;
    const char* name;
  } cases[] = {
      {"UTC0", "vantu-diagnostics-20231114-221320.tar.gz"},
      {"KST-9", "vantu-diagnostics-20231115-071320.tar.gz"},
      {"PST8", "vantu-diagnostics-20231114-141320.tar.gz"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv::set("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(default_archive_name(WallTime{std::chrono::seconds{kNow}}), c.name) << c.tz;
  }
  testing::ScopedEnv::set("TZ", nullptr);
  ::tzset();
}

// Each channel is clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5, then 128, or 80
// in hex; 0.2 gives 51, or 33. Clamping has to come before the conversion to an integer, as 1e300
// fits in none. NaN cannot be clamped to a meaningful value, so a colour containing it yields no
// text at all.
TEST(DiagnosticsTest, AccentColoursAreClampedAndRoundedHalfAwayFromZero) {
  const double nan = std::nan("");
  const struct {
    platform::Colour colour;
    std::optional<std::string> hex;
  } cases[] = {
      {{1.0, 0.5, 0.0}, "#ff8000"},      {{0.0, 0.0, 1.0 / 255}, "#000001"}, {{-0.2, 1.7, 0.999}, "#00ffff"},
      {{1e300, -1e300, 0.2}, "#ff0033"}, {{0.1, nan, 0.1}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(colour_hex(c.colour), c.hex) << c.colour.red << " " << c.colour.green;
}

}  // namespace
}  // namespace vantu::diagnostics
