/*
 * Checks that file writes either put complete content in place or leave the old content, and that
 * reads take regular files up to a byte limit without hanging. write() and the chunked Replacement
 * fill a temporary file and rename it over the target, so the tests look at the folder listing as
 * well as the target. Reads are tried on folders, pipes, devices and links. The later tests cover
 * the permissions of created files and folders under several umasks, and load_record(), which
 * moves a record it cannot use to invalid_path().
 */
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

#include <fmt/format.h>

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
  // Lists every name in the folder, so a forgotten temporary file shows up whatever it is called.
  // Sorting is needed because directory_iterator gives no fixed order.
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
  // The last text is shorter than the one before it. Writing over the old bytes in place without
  // truncating would have left "3econd, longer".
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
  // The mask drops the file type bits that st_mode also carries.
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
  // Error 21 is EISDIR on Linux: the temporary name cannot be opened for writing because it is a
  // folder.
  EXPECT_NE(s.error().text().find("os error 21"), std::string::npos) << s.error().text();
  EXPECT_EQ(slurp(target), "old");
  // Cleaning up after a failure must not remove something the write did not create itself.
  EXPECT_TRUE(fs::is_directory(dir_ / "settings.json.tmp"));
  fs::remove(dir_ / "settings.json.tmp");

  // The target is a non-empty folder: the rename fails after the bytes were written; the temporary is gone.
  const fs::path folder = dir_ / "folder";
  fs::create_directories(folder / "inside");
  s = write(folder, "new");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("failed to rename"), std::string::npos) << s.error().text();
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  // No temp_name was given for this write, so the full listing is what proves that the temporary
  // file is gone.
  EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "settings.json"}));

  // A missing parent folder.
  s = write(dir_ / "missing" / "x.json", "new");
  // write() does not create parent folders; the caller has to make them first.
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("No such file or directory"), std::string::npos) << s.error().text();
}

// All four threads share one temporary name. Without exclusion between writers, one could rename
// the file while another is still filling it, which would mix the letters or make the second
// rename fail.
TEST_F(AtomicFileTest, ConcurrentWritersOfOneNameNeverMix) {
  const fs::path target = dir_ / "shared.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes 4096 copies of its own letter, 'a' to 'd', so one foreign byte is
      // enough to reveal a mix.
      const std::string body(4096, static_cast<char>('a' + t));
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(write(target, body, {.temp_name = "shared.json.tmp"}));
    });
  }
  for (auto& th : threads) th.join();
  const std::string got = slurp(target);
  ASSERT_EQ(got.size(), 4096u);
  // Which thread finishes last is not fixed, so the first byte tells which letter all the others
  // must be.
  EXPECT_EQ(got, std::string(4096, got[0]));
  EXPECT_EQ(entries(), std::vector<std::string>{"shared.json"});
}

TEST_F(AtomicFileTest, ReadReportsReason) {
  auto r = read(dir_ / "absent");
  ASSERT_FALSE(r);
  // The closing parenthesis keeps this from matching "os error 21" and the like.
  EXPECT_NE(r.error().text().find("os error 2)"), std::string::npos);
  auto d = read(dir_);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().text().find("os error 21"), std::string::npos);
}

// What sits at a stored file's path decides what a reader gets, and no case may block or read without end.
TEST_F(AtomicFileTest, ReadStoredTakesRegularFilesWithinTheLimit) {
  // Missing is a success without a value, Refused is an error. Callers can so tell a file that was
  // never written from one they must not overwrite blindly.
  enum class Outcome { Bytes, Missing, Refused };
  struct Case {
    std::string name;
    // Runs only when its case is reached, and the cases share one folder. The link to a regular
    // file relies on settings.json from the first case, so the order of the table matters.
    std::function<fs::path()> make;  // sets up the path to read
    std::size_t limit;
    Outcome outcome;
    std::string expected;  // the bytes, or a piece of the error text
  };
  auto file = [this](std::string name, std::string_view text) {
    // The text is copied into the lambda as a string. A captured string_view would point at a
    // temporary that is gone by the time the case runs.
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
  // The limit is inclusive: 16 bytes under a limit of 16 are returned, 17 are refused. Links are
  // followed, so the file at the far end decides the outcome.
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
         // A blocking open of a pipe for reading waits until a writer appears, and none does here.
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
    // Reading on another thread turns a hang into a failure after ten seconds.
    auto pending = std::async(std::launch::async, [&] { return read_stored(path, c.limit); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the read blocked";
      // Lets a reader stuck on the named pipe see its end.
      int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      // Opening and closing the write end is enough to release the reader. Without it get() below
      // would wait for good. O_NONBLOCK keeps this open from waiting in turn when no reader is
      // there.
      if (writer >= 0) ::close(writer);
    }
    auto r = pending.get();
    switch (c.outcome) {
      case Outcome::Bytes:
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ(**r, c.expected);
        // The variant that returns bytes must agree with the text variant on the same path and
        // limit.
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
        // Errors from this function name the path that was asked for, which for a link is the link
        // and not its target.
        EXPECT_NE(r.error().text().find(path.string()), std::string::npos) << r.error().text();
        break;
    }
  }
}

// The older whole-file read goes through the same checks with the record limit.
TEST_F(AtomicFileTest, ReadKeepsToTheRecordLimit) {
  const fs::path big = dir_ / "big.json";
  // One byte over the limit is refused, and exactly the limit is accepted further down.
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
  // Fetched only after a stuck reader has been released, for the same reason as in the test above.
  EXPECT_FALSE(pending.get());
}

TEST_F(AtomicFileTest, ReadTailTakesTheEndOfRegularFilesOnly) {
  vantu::testing::write_file(dir_ / "log", "0123456789");
  // With 10 bytes and a tail of 4, reading starts at offset 6. A tail longer than the file, such
  // as 11, starts at 0 and is no error.
  EXPECT_EQ(*read_tail(dir_ / "log", 4), "6789");
  EXPECT_EQ(*read_tail(dir_ / "log", 10), "0123456789");
  EXPECT_EQ(*read_tail(dir_ / "log", 11), "0123456789");
  EXPECT_EQ(*read_tail(dir_ / "log", 0), "");

  // The target is a good regular file, so a refusal can only come from the link itself. This
  // differs from read_stored(), which follows links.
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
    // The whole text is compared: read_tail() gives the bare reason without the path, so a caller
    // has to add the name.
    EXPECT_EQ(got.error().text(), r.error) << r.name;
  }
}

// A replacement in chunks: the target changes only at commit(); dropped, or failed, it leaves no temporary file.
TEST_F(AtomicFileTest, ReplacementInChunksTouchesTheTargetOnlyAtCommit) {
  const fs::path target = dir_ / "a.tar.gz";
  vantu::testing::write_file(target, "old");
  {
    // This replacement is never committed. Leaving the block destroys it, and that has to delete
    // the temporary file.
    auto r = Replacement::begin(target);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->write("new "));
    ASSERT_TRUE(r->write("bytes"));
    EXPECT_EQ(vantu::testing::read_file(target), "old");
    // The second entry is the temporary file. It lies in the target's own folder, and rename()
    // needs both names on one filesystem.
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
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it may carry the logs";

  // Failures are the system's reason alone.
  auto missing = Replacement::begin(dir_ / "no/such/folder/a.tar.gz");
  // The temporary file is opened in begin(), so a missing folder is reported before any bytes are
  // written.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  // A rename that cannot happen (a folder stands at the target) leaves the folder and no temporary file.
  fs::create_directory(dir_ / "taken");
  auto onto_folder = Replacement::begin(dir_ / "taken");
  // A folder at the target does not disturb begin(), which only opens the temporary name. The
  // clash appears at the rename in commit().
  ASSERT_TRUE(onto_folder);
  auto committed = onto_folder->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().text(), "Is a directory (os error 21)");
  // onto_folder is still alive here, so the failed commit() has to remove the temporary file
  // itself and not leave it to the destructor.
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.tar.gz", "taken"}));
}

// Restores the process's file-creation mask when a test is done with it.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the old one in the same call. The mask belongs to the
  // whole process, so threads creating files meanwhile would be affected too.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  // A copy would set the old mask a second time, perhaps after another one had been put in place.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Uses lstat(), so a link is judged by itself. On failure it returns 07777, which no case expects,
// so a missing path fails the comparison. The setuid, setgid and sticky bits are included.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

TEST_F(AtomicFileTest, WhatItCreatesIsOwnerOnlyWhateverTheUmaskAndOlderFilesAreTightened) {
  struct Case {
    const char* name;
    // Makes something under `dir`; answers the path whose mode is checked.
    fs::path (*make)(const fs::path& dir);
    mode_t mode;
  };
  const Case cases[] = {
      {"a new file",
       [](const fs::path& d) {
         EXPECT_TRUE(write(d / "a.json", "x"));
         return d / "a.json";
       },
       0600},
      {"a file that was 0644",
       [](const fs::path& d) {
         vantu::testing::write_file(d / "b.json", "old");
         fs::permissions(d / "b.json", fs::perms(0644));
         // The mode must come from the new file and not be carried over from the one it replaces.
         EXPECT_TRUE(write(d / "b.json", "new", {.temp_name = "b.json.tmp"}));
         return d / "b.json";
       },
       0600},
      {"a file meant for others",
       [](const fs::path& d) {
         // Under umask 077 a plain create with 0644 would end up as 0600. The requested mode must
         // therefore be set regardless of the mask.
         EXPECT_TRUE(write(d / "entry.desktop", "x", {.mode = fs::perms(0644)}));
         return d / "entry.desktop";
       },
       0644},
      {"a replacement in chunks",
       [](const fs::path& d) {
         auto r = Replacement::begin(d / "big.gz");
         EXPECT_TRUE(r && r->write("bytes") && r->commit());
         return d / "big.gz";
       },
       0600},
      {"a new log",
       [](const fs::path& d) {
         auto fd = open_private_append(d / "new.log");
         EXPECT_TRUE(fd);
         // The descriptor is a plain number owned by the caller, so it has to be closed here.
         if (fd) ::close(*fd);
         return d / "new.log";
       },
       0600},
      {"a log that was 0644",
       [](const fs::path& d) {
         vantu::testing::write_file(d / "old.log", "line\n");
         fs::permissions(d / "old.log", fs::perms(0644));
         auto fd = open_private_append(d / "old.log");
         EXPECT_TRUE(fd);
         if (fd) ::close(*fd);
         // Opening an existing log tightens its mode but must not truncate it.
         EXPECT_EQ(vantu::testing::read_file(d / "old.log"), "line\n");
         return d / "old.log";
       },
       0600},
      {"new nested folders",
       [](const fs::path& d) {
         EXPECT_TRUE(make_private_dir(d / "x" / "y" / "z"));
         // Parents created on the way must be private as well, not only the innermost folder.
         EXPECT_EQ(mode_of(d / "x"), 0700u) << "a folder it made on the way";
         return d / "x" / "y" / "z";
       },
       0700},
      {"a folder that was 0755 (its parent left alone)",
       [](const fs::path& d) {
         fs::create_directories(d / "shared" / "ours");
         fs::permissions(d / "shared", fs::perms(0755));
         fs::permissions(d / "shared" / "ours", fs::perms(0755));
         std::error_code ec;
         make_private_dir(d / "shared" / "ours", ec);
         EXPECT_FALSE(ec) << ec.message();
         // A parent that already existed may be shared with others, so its mode stays as it was.
         EXPECT_EQ(mode_of(d / "shared"), 0755u);
         return d / "shared" / "ours";
       },
       0700},
      {"a program's file made elsewhere, its execute bit kept",
       [](const fs::path& d) {
         vantu::testing::write_file(d / "tool", "#!/bin/sh\n");
         fs::permissions(d / "tool", fs::perms(0755));
         // Only the bits for group and others are removed: 0755 becomes 0700, so the tool can
         // still be run by its owner.
         EXPECT_TRUE(make_private(d / "tool"));
         return d / "tool";
       },
       0700},
  };
  // Mask 0 removes nothing, so a file created with loose permissions would show. Mask 077 removes
  // too much for the 0644 case. 022 lies between them.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    ScopedUmask umask(mask);
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{}, umask {:03o}", c.name, mask));
      // A fresh folder for each case and mask means nothing exists beforehand except what the case
      // makes itself.
      vantu::testing::TempDir tmp("vantu-modes");
      EXPECT_EQ(mode_of(c.make(tmp.path())), c.mode);
    }
  }
}

TEST_F(AtomicFileTest, AnUnreadableRecordIsKeptAsideTheNewestReplacingTheOlder) {
  // Only text starting with "ok:" is a record, and its value is the rest, so "ok:yes" gives "yes".
  const auto parse = [](std::string_view bytes) -> Result<std::string> {
    if (bytes.starts_with("ok:")) return std::string(bytes.substr(3));
    return Error("not a record");
  };
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    std::optional<std::string> value;
    // The value is empty both for no file and for an unusable one; this flag is what tells them
    // apart.
    bool kept_aside;
  };
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, std::nullopt, false},
      {"a good record", [](const fs::path& p) { vantu::testing::write_file(p, "ok:yes"); }, "yes", false},
      {"a damaged record", [](const fs::path& p) { vantu::testing::write_file(p, "garbage"); }, std::nullopt, true},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt, true},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt, true},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt, true},
      {"over the limit", [](const fs::path& p) { vantu::testing::write_file(p, "ok:" + std::string(100, 'x')); },
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantu::testing::TempDir tmp("vantu-aside");
    const fs::path file = tmp.path() / "items.json";
    // One kept from an earlier time: the newer unreadable file takes its place.
    vantu::testing::write_file(invalid_path(file), "older");
    c.make(file);
    bool kept = false;
    // The last case holds 3 + 100 = 103 bytes, over the limit of 64. Its text would parse, so it
    // is the size alone that gets it moved aside.
    EXPECT_EQ(load_record(file, 64, parse, &kept), c.value);
    EXPECT_EQ(kept, c.kept_aside);
    std::error_code ec;
    if (c.kept_aside) {
      // The link to /dev/zero has to be looked at without following it, since its target always
      // exists.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file, ec))) << "nothing left for a save to replace";
      // Never opened here: a named pipe would block the test as it would have blocked the program.
      EXPECT_TRUE(fs::exists(fs::symlink_status(invalid_path(file), ec))) << "the newest one is kept";
      // The string_view makes this a comparison of text; two char pointers would be compared by
      // address.
      if (std::string_view(c.name) == "a damaged record") {
        EXPECT_EQ(vantu::testing::read_file(invalid_path(file)), "garbage");
      }
    } else {
      // With no file or a good record nothing is moved, so the copy kept earlier must survive.
      EXPECT_EQ(vantu::testing::read_file(invalid_path(file)), "older");
    }
  }
}

}  // namespace
}  // namespace vantu::atomic_file
