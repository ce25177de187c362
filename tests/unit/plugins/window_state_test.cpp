/*
 * Tests the store that remembers window positions and sizes in a JSON file. A store is built from
 * options, loads the file, takes records by window label and writes them back with save. The
 * options decide which labels are tracked, and that filter applies to recording and loading alike.
 * Several tests concern a file that cannot be read: it is copied aside before a save may replace
 * it, and if the copy fails, saving is blocked.
 */
#include "framework/plugins/window_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;

// The application's own options: six denied labels and computer borders not kept.
WindowStateOptions app_options(fs::path file) {
  WindowStateOptions o;
  o.file = std::move(file);
  // Compared as whole labels and with regard to case: setup is denied while Setup is tracked.
  o.denylist = {"setup", "launcher", "palette", "recording", "gadget", "call"};
  // The closing dash is part of the prefix, so computer-border-1 is dropped and plain
  // computer-border is kept.
  o.keep = [](std::string_view label) { return !label.starts_with("computer-border-"); };
  return o;
}

std::string read_text(const fs::path& file) {
  // A file that cannot be opened reads as empty text, so a comparison with the expected content
  // fails instead of throwing. Binary mode keeps the bytes as stored.
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class WindowStateTest : public ::testing::Test {
 protected:
  // The paths below are built from this folder in order of declaration, so it has to come first.
  vantu::testing::TempDir tmp_{"vantu-ws"};
  fs::path dir_ = tmp_.path();
  fs::path file_ = dir_ / ".window-state.json";
  fs::path aside_ = dir_ / ".window-state.json.invalid";
};

// Just the key and its value, without the outer braces, so that a test can put other bytes around
// a valid record.
constexpr const char* kMainRecord =
    R"("main":{"width":800,"height":600,"x":1,"y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";

TEST_F(WindowStateTest, DenyListAndKeepFilterDecideWhichLabelsAreTracked) {
  WindowStateStore store(app_options(file_));
  struct Case {
    const char* label;
    bool tracked;
  };
  for (auto [label, tracked] : std::initializer_list<Case>{{"main", true},
                                                           {"mini", true},
                                                           {"mini-3", true},
                                                           {"work-island", true},
                                                           {"setup", false},
                                                           {"launcher", false},
                                                           {"palette", false},
                                                           {"recording", false},
                                                           {"gadget", false},
                                                           {"call", false},
                                                           {"computer-border-", false},
                                                           {"computer-border-1", false},
                                                           {"computer-border", true},
                                                           {"Setup", true}}) {
    EXPECT_EQ(store.tracks(label), tracked) << label;
  }
}

TEST_F(WindowStateTest, RoundTripKeepsTrackedLabelsOnly) {
  // Position comes first, then size, then the four flags. Each flag differs between the two
  // windows, so a flag lost or fixed at one value shows up, and the negative y checks that the
  // sign survives.
  const SavedWindowState main{10, -20, 1200, 800, false, true, true, false};
  const SavedWindowState mini{300, 40, 420, 640, true, false, false, true};
  {
    WindowStateStore store(app_options(file_));
    EXPECT_TRUE(store.record("main", main));
    // The result tells whether anything changed, so recording the same state again gives false.
    EXPECT_FALSE(store.record("main", main));  // unchanged
    EXPECT_TRUE(store.record("mini", mini));
    // An untracked label gives false as well and leaves nothing behind for save to write.
    EXPECT_FALSE(store.record("palette", main));
    EXPECT_FALSE(store.record("computer-border-2", main));
    ASSERT_TRUE(store.save().ok());
  }
  // Read with the JSON library directly, so a mistake shared by the store's own save and load
  // cannot hide.
  auto j = nlohmann::json::parse(std::ifstream(file_));
  EXPECT_EQ(j.size(), 2u);
  EXPECT_EQ(j["mini"]["maximized"], true);
  EXPECT_EQ(j["main"]["y"], -20);
  // Nothing else may remain in the folder, such as a temporary file left over from saving.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), ".window-state.json");

  WindowStateStore again(app_options(file_));
  ASSERT_TRUE(again.load().ok());
  EXPECT_EQ(again.restore("main"), main);
  EXPECT_EQ(again.restore("mini"), mini);
  // This label would be tracked but was never recorded, and that must give no value, not a default
  // one.
  EXPECT_FALSE(again.restore("mini-1").has_value());
}

TEST_F(WindowStateTest, LoadSkipsDeniedAndMalformedRecords) {
  // Four records, of which one is good. The label setup is denied, mini has text for its width and
  // mini-2 has a negative width of -5. A bad record costs only itself, so the load as a whole
  // still succeeds.
  std::ofstream(file_) << R"({"main":{"width":800,"height":600,"x":1,"y":2,"maximized":false,"visible":true,
    "decorated":true,"fullscreen":false},
    "setup":{"width":1,"height":1,"x":1,"y":1,"maximized":false,"visible":true,"decorated":true,"fullscreen":false},
    "mini":{"width":"wide","height":1,"x":1,"y":1,"maximized":false,"visible":true,"decorated":true,"fullscreen":false},
    "mini-2":{"width":-5,"height":1,"x":1,"y":1,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})";
  WindowStateStore store(app_options(file_));
  ASSERT_TRUE(store.load().ok());
  EXPECT_TRUE(store.restore("main").has_value());
  EXPECT_FALSE(store.restore("setup").has_value());
  EXPECT_FALSE(store.restore("mini").has_value());
  EXPECT_FALSE(store.restore("mini-2").has_value());
  // A later save writes back only what is kept.
  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(file_)).size(), 1u);
}

TEST_F(WindowStateTest, UnreadableFileIsSetAsideBeforeAnySave) {
  std::ofstream(file_) << "{ not json";
  WindowStateStore store(app_options(file_));
  EXPECT_FALSE(store.load().ok());
  // The copy must exist before anything is saved, because the save below replaces the original.
  ASSERT_TRUE(fs::exists(dir_ / ".window-state.json.invalid"));
  // The flags are left at their defaults, as the test needs no more than some record to save.
  store.record("main", SavedWindowState{0, 0, 640, 480});
  ASSERT_TRUE(store.save().ok());
  std::ifstream aside(dir_ / ".window-state.json.invalid");
  std::string kept((std::istreambuf_iterator<char>(aside)), {});
  // The save must not have touched the copy, which still holds the original text.
  EXPECT_EQ(kept, "{ not json");
}

// The file goes through the strict reader every stored record uses.
TEST_F(WindowStateTest, StrictReaderRefusesWhatALenientParserTakes) {
  // Two results are kept apart because faults have two reaches. A byte-order mark or a top-level
  // array makes the whole file unreadable, while a repeated field or a width of 800.5 drops its
  // record and load still succeeds.
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    bool main_kept;
  } cases[] = {
      {"plain", std::string("{") + kMainRecord + "}", true, true},
      {"byte-order mark", std::string("\xEF\xBB\xBF{") + kMainRecord + "}", false, false},
      {"a field given twice drops its record",
       R"({"main":{"width":800,"width":900,"height":600,"x":1,"y":2,"maximized":false,"visible":true,)"
       R"("decorated":true,"fullscreen":false}})",
       true, false},
      {"a float where a whole number belongs drops its record",
       R"({"main":{"width":800.5,"height":600,"x":1,"y":2,"maximized":false,"visible":true,)"
       R"("decorated":true,"fullscreen":false}})",
       true, false},
      {"not an object", "[]", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncating matters since the rows share one file: without it the end of a longer row could
    // remain behind a shorter one. Binary mode writes the byte-order mark unchanged.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.text;
    WindowStateStore store(app_options(file_));
    EXPECT_EQ(store.load().ok(), c.readable);
    EXPECT_EQ(store.restore("main").has_value(), c.main_kept);
  }
}

// Each unreadable file is kept, the latest replacing what an earlier start kept aside.
TEST_F(WindowStateTest, LatestUnreadableFileReplacesAnOlderCopy) {
  std::ofstream(aside_) << "older bad file";
  std::ofstream(file_) << "[1, 2";
  WindowStateStore store(app_options(file_));
  EXPECT_FALSE(store.load().ok());
  EXPECT_EQ(read_text(aside_), "[1, 2");
  // The bad file is copied and not moved, so the original is still in place after a failed load.
  EXPECT_EQ(read_text(file_), "[1, 2");
}

// When the copy cannot be made the log says so with the reason, never that it was kept, and no save writes over
// the only copy of the file.
TEST_F(WindowStateTest, FailedKeepAsideIsReportedAndBlocksSaving) {
  std::ofstream(file_) << "{ not json";
  fs::create_directories(aside_ / "occupied");  // nothing can be renamed onto a folder that holds something
  // Held by the test as well as by the pipeline, so the captured text can still be read after the
  // block below has ended the pipeline.
  auto sink = std::make_shared<log::testing::CaptureSink>();
  {
    log::testing::ScopedPipeline scoped(std::make_unique<log::Pipeline>(
        std::vector<log::Output>{log::Output{log::Filter::from_variable("vantu_desktop=debug"), false, sink}}));
    WindowStateStore store(app_options(file_));
    EXPECT_FALSE(store.load().ok());
    // Gives the store something to write, so that the refusal comes from the failed copy and not
    // from having nothing to save.
    store.record("main", SavedWindowState{0, 0, 640, 480});
    auto saved = store.save();
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().text().find("could not be kept aside"), std::string::npos) << saved.error().text();
  }
  const std::string log = sink->text();
  EXPECT_NE(log.find("window state file unreadable — not kept aside"), std::string::npos) << log;
  EXPECT_NE(log.find("reason="), std::string::npos) << log;
  // The dash belongs to the search: the failure message reads "— not kept aside", so the bare
  // words "kept aside" would match it too and this check would fail.
  EXPECT_EQ(log.find("— kept aside"), std::string::npos) << log;
  EXPECT_EQ(read_text(file_), "{ not json");
  // The folder that stood in the way must not have been removed to make room for the copy.
  EXPECT_TRUE(fs::is_directory(aside_));
}

TEST_F(WindowStateTest, MissingFileIsAnEmptyStore) {
  // Neither the file nor its folder exists. That is the normal first start, so load has to succeed
  // with nothing in the store.
  WindowStateStore store(app_options(dir_ / "nested" / ".window-state.json"));
  ASSERT_TRUE(store.load().ok());
  EXPECT_FALSE(store.restore("main").has_value());
  store.record("main", SavedWindowState{});
  EXPECT_TRUE(store.save().ok());  // creates the folder
}

}  // namespace
}  // namespace vantu::framework::plugins
