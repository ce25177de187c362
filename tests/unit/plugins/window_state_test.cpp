#include "framework/plugins/window_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.hpp"

namespace vantu::framework::plugins {
namespace {

namespace fs = std::filesystem;

// The application's own options: six denied labels and computer borders not kept.
WindowStateOptions app_options(fs::path file) {
  WindowStateOptions o;
  o.file = std::move(file);
  o.denylist = {"setup", "launcher", "palette", "recording", "gadget", "call"};
  o.keep = [](std::string_view label) { return !label.starts_with("computer-border-"); };
  return o;
}

class WindowStateTest : public ::testing::Test {
 protected:
  vantu::testing::TempDir tmp_{"vantu-ws"};
  fs::path dir_ = tmp_.path();
  fs::path file_ = dir_ / ".window-state.json";
};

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
  const SavedWindowState main{10, -20, 1200, 800, false, true, true, false};
  const SavedWindowState mini{300, 40, 420, 640, true, false, false, true};
  {
    WindowStateStore store(app_options(file_));
    EXPECT_TRUE(store.record("main", main));
    EXPECT_FALSE(store.record("main", main));  // unchanged
    EXPECT_TRUE(store.record("mini", mini));
    EXPECT_FALSE(store.record("palette", main));
    EXPECT_FALSE(store.record("computer-border-2", main));
    ASSERT_TRUE(store.save().ok());
  }
  auto j = nlohmann::json::parse(std::ifstream(file_));
  EXPECT_EQ(j.size(), 2u);
  EXPECT_EQ(j["mini"]["maximized"], true);
  EXPECT_EQ(j["main"]["y"], -20);
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), ".window-state.json");

  WindowStateStore again(app_options(file_));
  ASSERT_TRUE(again.load().ok());
  EXPECT_EQ(again.restore("main"), main);
  EXPECT_EQ(again.restore("mini"), mini);
  EXPECT_FALSE(again.restore("mini-1").has_value());
}

TEST_F(WindowStateTest, LoadSkipsDeniedAndMalformedRecords) {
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
  ASSERT_TRUE(fs::exists(dir_ / ".window-state.json.invalid"));
  store.record("main", SavedWindowState{0, 0, 640, 480});
  ASSERT_TRUE(store.save().ok());
  std::ifstream aside(dir_ / ".window-state.json.invalid");
  std::string kept((std::istreambuf_iterator<char>(aside)), {});
  EXPECT_EQ(kept, "{ not json");
}

TEST_F(WindowStateTest, MissingFileIsAnEmptyStore) {
  WindowStateStore store(app_options(dir_ / "nested" / ".window-state.json"));
  ASSERT_TRUE(store.load().ok());
  EXPECT_FALSE(store.restore("main").has_value());
  store.record("main", SavedWindowState{});
  EXPECT_TRUE(store.save().ok());  // creates the folder
}

}  // namespace
}  // namespace vantu::framework::plugins
