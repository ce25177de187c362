// Files handed to the launcher: which paths are registered and under what name and size, and the read by token
// that uses the token up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "src/capture/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using files::DroppedFile;

std::vector<std::string> names(const std::vector<DroppedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

TEST(DroppedFilesTest, NamesAreThePathsLastComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // A slash or "/." at the end is ignored, while the root, "." and a path ending in ".." have no
  // name. The byte FF is not valid UTF-8 and turns into the replacement character, EF BF BD.
  const Case cases[] = {
      {"/a/b.txt", "b.txt"}, {"/a/b/", "b"},         {"/a/b/.", "b"},     {"b", "b"},
      {"/", std::nullopt},   {"x/..", std::nullopt}, {".", std::nullopt}, {"/a/\xff.txt", "\xEF\xBF\xBD.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::last_component(c.path), c.name) << c.path;
}

// Nine paths go in and four come out. The other five, which are the file over the limit, the
// folder, the missing file and the two paths without a name, are left out without failing the
// call.
TEST(DroppedFilesTest, RegistersRegularFilesUpToTheLimitInOrder) {
  TempDir dir;
  auto sink = std::make_shared<log::testing::CaptureSink>();
  std::vector<log::Output> outputs;
  outputs.push_back(log::Output{*log::Filter::parse_strict("vantu_desktop=info"), false, sink});
  log::testing::ScopedPipeline pipeline(std::make_unique<log::Pipeline>(std::move(outputs)));

  const fs::path limit = dir.path() / "limit.bin";
  const fs::path over = dir.path() / "over.bin";
  write_file(limit, "");
  // The limit itself is still allowed, and one byte more is not.
  fs::resize_file(limit, files::kMaxBytes);  // sparse: nothing is written
  write_file(over, "");
  fs::resize_file(over, files::kMaxBytes + 1);
  write_file(dir.path() / "a.txt", "abc");
  fs::create_directories(dir.path() / "folder");
  fs::create_symlink(dir.path() / "a.txt", dir.path() / "link.txt");

  files::DroppedFiles registry;
  const auto a = (dir.path() / "a.txt").string();
  auto got = files::register_paths(
      registry, {limit.string(), over.string(), (dir.path() / "folder").string(), (dir.path() / "gone").string(), "/",
                 (dir.path() / "x/..").string(), (dir.path() / "link.txt").string(), a, a});
  EXPECT_EQ(names(got), (std::vector<std::string>{"limit.bin", "link.txt", "a.txt", "a.txt"}));
  // The checks below index into the list, so the test has to stop here if entries are missing.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].size, files::kMaxBytes);
  EXPECT_EQ(got[1].size, 3u) << "a link counts with its target's size";
  EXPECT_NE(got[2].token, got[3].token) << "one path twice: two tokens";
  for (const auto& f : got) EXPECT_TRUE(std::regex_match(f.token, std::regex("[0-9a-f]{32}"))) << f.token;
  // The token leads to the path as it was handed over, not to the target of the link.
  EXPECT_EQ(files::resolve_dropped(registry, got[1].token), (dir.path() / "link.txt").string());
  EXPECT_EQ(files::dropped_file(registry, got[3].token), got[3]);
  EXPECT_EQ(files::resolve_dropped(registry, "nope"), std::nullopt);

  const std::string log = sink->text();
  EXPECT_NE(log.find("dropped file too large path=\"" + over.string() + "\""), std::string::npos) << log;
  // A file of exactly the limit must not be reported as too large.
  EXPECT_EQ(log.find(limit.string()), std::string::npos);
}

TEST(DroppedFilesTest, AFileIsReadOnceByItsToken) {
  TempDir dir;
  files::DroppedFiles registry;
  // Writes a file, registers it and answers its token, or an empty string when it was not
  // registered.
  const auto reg = [&](const std::string& name, const std::string& bytes) {
    write_file(dir.path() / name, bytes);
    auto got = files::register_paths(registry, {(dir.path() / name).string()});
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? std::string() : got[0].token;
  };
  // Turns bytes and errors alike into one string, so a single comparison covers both outcomes.
  const auto text = [](const Result<std::vector<std::uint8_t>>& r) {
    return r ? std::string(r->begin(), r->end()) : "error: " + r.error().text();
  };

  const std::string a = reg("a.txt", "abc");
  EXPECT_EQ(text(files::read_dropped_file(registry, a)), "abc");
  // The file is still on disk. Only the token is gone, and a used token gets the same answer as an
  // unknown one.
  EXPECT_EQ(text(files::read_dropped_file(registry, a)), "error: 모르는 파일이에요");

  const std::string empty = reg("empty", "");
  auto read = files::read_dropped_file(registry, empty);
  // An empty file is a successful read of no bytes, so success is checked apart from the content.
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->empty());

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;  // after registration
    std::string error;
  };
  // Each file passes registration with its single byte and is changed before the read. The read
  // must therefore check existence, size and kind again rather than rely on what was registered.
  const Case cases[] = {
      {"deleted", [](const fs::path& p) { fs::remove(p); }, "No such file or directory"},
      {"grown past the limit", [](const fs::path& p) { fs::resize_file(p, files::kMaxBytes + 1); }, "File too large"},
      {"replaced by a folder",
       [](const fs::path& p) {
         // The file has to go first, because a folder cannot be made where a file of that name
         // exists.
         fs::remove(p);
         fs::create_directory(p);
       },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = reg(c.name, "x");
    c.change(dir.path() / c.name);
    EXPECT_EQ(text(files::read_dropped_file(registry, token)), "error: " + c.error);
    // A failed read cannot be tried again with the same token. The file has to be registered anew.
    EXPECT_EQ(files::resolve_dropped(registry, token), std::nullopt) << "the token is used up all the same";
  }

  // Two reads at once: one gets the bytes.
  const std::string both = reg("both.txt", "hello");
  // Both threads may count at the same moment, hence the atomics.
  std::atomic<int> got{0}, refused{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] { (files::read_dropped_file(registry, both).ok() ? got : refused)++; });
  // The counts are final only once both threads have ended.
  for (auto& t : readers) t.join();
  // Finding the token and using it up must be one step. Otherwise both readers could find it and
  // both get the bytes.
  EXPECT_EQ(got.load(), 1);
  EXPECT_EQ(refused.load(), 1);
}

}  // namespace
}  // namespace vantu::testing
