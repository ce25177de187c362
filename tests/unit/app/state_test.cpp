/*
 * Runs settings loading, saving and updating against real files in a temporary folder, and
 * compares the disk with the copy an AppState holds in memory. A test usually prepares
 * settings_path(), builds the state with make_state(), changes it through save_settings() or
 * update_settings(), then checks settings_snapshot() against the file. The starting file must be
 * in place before make_state(), because that is when it is loaded. The tests hold two rules: file
 * and memory change together or not at all, and an unreadable file is kept under another name
 * before new settings take its place.
 */
#include "src/app/state.hpp"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/atomic_file.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vantu::state {
namespace {

namespace fs = std::filesystem;
using testing::as_unprivileged;

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // atomic_file::write() does not create missing parent folders, so config has to exist before
    // the first put() or save.
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "data");
  }

  fs::path settings_path() const { return root_ / "config" / "settings.json"; }

  // The settings file is read here, once. What stands at settings_path() at this call decides both
  // the starting settings and whether the first save has to keep an old file aside.
  std::unique_ptr<AppState> make_state() const {
    auto client = http::Client::create();
    EXPECT_TRUE(client);
    return std::make_unique<AppState>(root_ / "config", root_ / "data", *client, load_settings(settings_path()));
  }

  void put(const fs::path& p, std::string_view text) const { ASSERT_TRUE(atomic_file::write(p, text)); }
  // Turns a failed read into a marker text, so a missing or unreadable file shows up as an
  // ordinary mismatch in EXPECT_EQ and an error result is never dereferenced.
  static std::string slurp(const fs::path& p) {
    auto r = atomic_file::read(p);
    return r ? *r : "<unreadable>";
  }

  vantu::testing::TempDir tmp_{"vantu-state"};
  // Initialised from tmp_, so it has to stay declared after it.
  fs::path root_ = tmp_.path();
};

TEST_F(StateTest, StartValues) {
  auto state = make_state();
  EXPECT_EQ(state->settings_path, settings_path());
  EXPECT_EQ(settings_temp_path(state->settings_path), root_ / "config" / "settings.json.tmp");
  EXPECT_FALSE(state->console_ready.load());
  EXPECT_EQ(state->http.options().user_agent, "vantu-desktop/0.1.0");
  EXPECT_EQ(state->http.options().timeout, std::chrono::seconds(60));
}

TEST_F(StateTest, LoadFallsBackSilentlyAndWritesNothing) {
  // Missing: defaults, nothing created.
  auto missing = load_settings(settings_path());
  EXPECT_EQ(missing.settings, default_settings());
  EXPECT_FALSE(missing.unreadable);
  EXPECT_FALSE(fs::exists(settings_path()));

  // Broken in one key: all defaults, flagged, the file left alone.
  put(settings_path(), R"({"closeToTray":null,"miniShortcut":"Alt+M"})");
  auto broken = load_settings(settings_path());
  // One bad value discards the whole file: the shortcut beside it is valid, as the last step of
  // this test shows, yet it is not picked up.
  EXPECT_EQ(broken.settings, default_settings());
  EXPECT_TRUE(broken.unreadable);
  EXPECT_EQ(slurp(settings_path()), R"({"closeToTray":null,"miniShortcut":"Alt+M"})");

  // A folder in its place.
  fs::remove(settings_path());
  fs::create_directory(settings_path());
  auto folder = load_settings(settings_path());
  EXPECT_EQ(folder.settings, default_settings());
  EXPECT_TRUE(folder.unreadable);

  // Plain remove() is enough because the folder is empty.
  fs::remove(settings_path());
  put(settings_path(), R"({"miniShortcut":"Alt+M"})");
  auto good = load_settings(settings_path());
  EXPECT_FALSE(good.unreadable);
  EXPECT_EQ(good.settings.mini_shortcut, "Alt+M");
}

TEST_F(StateTest, SaveWritesFileThenSwaps) {
  auto state = make_state();
  Settings s = settings_snapshot(*state);
  s.close_to_tray = false;
  s.call_island["m"] = {1, 2};
  auto saved = save_settings(*state, s);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(*saved, s);
  EXPECT_EQ(settings_snapshot(*state), s);
  EXPECT_EQ(slurp(settings_path()), settings_file_text(s));
  // The temporary name must be free again after a save, since the next save uses the same one.
  EXPECT_FALSE(fs::exists(settings_temp_path(settings_path())));
  EXPECT_EQ(load_settings(settings_path()).settings, s);
}

// The temporary name is taken by a folder (root may write anywhere, so a read-only folder would not fail).
TEST_F(StateTest, FailedSaveChangesNeitherFileNorMemory) {
  auto state = make_state();
  Settings first = settings_snapshot(*state);
  first.mini_shortcut = "Alt+M";
  ASSERT_TRUE(save_settings(*state, first));
  // Taken after a successful save, so the later comparison is with real saved content and not with
  // the marker slurp() gives for a missing file.
  const std::string before = slurp(settings_path());

  fs::create_directory(settings_temp_path(settings_path()));
  Settings second = first;
  second.close_to_tray = false;
  auto r = save_settings(*state, second);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("Is a directory"), std::string::npos) << r.error().text();
  EXPECT_EQ(settings_snapshot(*state), first);
  EXPECT_EQ(slurp(settings_path()), before);

  // The folder still blocks the temporary name, so this save fails too, and what the callback set
  // must not reach the shared settings.
  auto u = update_settings(*state, [](Settings& s) { s.work_island = true; });
  ASSERT_FALSE(u);
  EXPECT_FALSE(settings_snapshot(*state).work_island);
}

// Runs 4 x 20 = 80 competing saves. If the file write and the swap in memory were not one
// exclusive step, one thread could be last on disk and another last in memory, and the final
// comparison would differ.
TEST_F(StateTest, ConcurrentSavesLeaveFileEqualToMemory) {
  auto state = make_state();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Settings s = default_settings();
        s.console_start_path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        // A failed ASSERT in a lambda only leaves that lambda, so it ends this thread's saves
        // while the others go on.
        ASSERT_TRUE(save_settings(*state, s));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(slurp(settings_path()), settings_file_text(settings_snapshot(*state)));
}

// update_settings() has to read, change and save as one step. With a separate snapshot and save,
// two threads could start from the same copy and the later save would drop the other's key.
TEST_F(StateTest, UpdatesOfOwnKeysAreNotLost) {
  auto state = make_state();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto r = update_settings(*state, [&](Settings& s) {
          // Thread and round make each key unique, from "t0-0" to "t3-9", so 4 x 10 = 40 entries
          // must survive. Multiplying by 1.0 gives doubles, which braces accept without a
          // narrowing error.
          s.call_island["t" + std::to_string(t) + "-" + std::to_string(i)] = {1.0 * t, 1.0 * i};
        });
        ASSERT_TRUE(r);
      }
    });
  }
  for (auto& th : threads) th.join();
  const Settings s = settings_snapshot(*state);
  EXPECT_EQ(s.call_island.size(), 40u);
  EXPECT_EQ(load_settings(settings_path()).settings, s);
}

TEST_F(StateTest, UnreadableFileIsKeptAsideOnceBeforeTheFirstSave) {
  const std::string broken = R"({"environment":{"name":"prod"},"closeToTray":false})";
  put(settings_path(), broken);
  auto state = make_state();
  EXPECT_EQ(settings_snapshot(*state), default_settings());

  const fs::path aside = settings_invalid_path(settings_path());
  EXPECT_EQ(aside, root_ / "config" / "settings.json.invalid");
  EXPECT_FALSE(fs::exists(aside));  // nothing written at load

  ASSERT_TRUE(update_settings(*state, [](Settings& s) { s.onboarding_completed = true; }));
  EXPECT_EQ(slurp(aside), broken);
  EXPECT_TRUE(load_settings(settings_path()).settings.onboarding_completed);

  // Only once: the next save leaves the kept copy alone.
  put(aside, "kept");
  // The kept copy now holds a marker, so keeping a file aside a second time would show as changed
  // bytes.
  ASSERT_TRUE(update_settings(*state, [](Settings& s) { s.work_island = true; }));
  EXPECT_EQ(slurp(aside), "kept");
}

TEST_F(StateTest, AFileThatCannotBeReadIsMovedAsideAndTheSaveGoesThrough) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"no read permission",
       [](const fs::path& p) {
         ASSERT_TRUE(atomic_file::write(p, R"({"closeToTray":false})"));
         // Root ignores permission bits, so this case only means something inside
         // as_unprivileged().
         fs::permissions(p, fs::perms::none);
       }},
      {"a folder",
       [](const fs::path& p) {
         fs::create_directories(p);
         ASSERT_TRUE(atomic_file::write(p / "inside", "x"));
       }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.json", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left at the settings path and beside it.
    fs::remove_all(root_ / "config");
    fs::create_directories(root_ / "config");
    c.make(settings_path());
    // An older kept file gives way to the latest.
    put(settings_invalid_path(settings_path()), "older");
    // The callback answers with text, where empty means success and anything else names the step
    // that failed. The assertion is made outside, on that text.
    const std::string failure = as_unprivileged(root_, [&]() -> std::string {
      auto state = make_state();
      // Checked first, since the later steps prove nothing if the file was readable. The dangling
      // link must count as unreadable here, not as a missing file.
      if (!state->settings_unreadable) return "the file read";
      auto saved = update_settings(*state, [](Settings& s) { s.onboarding_completed = true; });
      if (!saved) return "save refused: " + saved.error().text();
      std::error_code ec;
      // symlink_status() looks at the link itself. A plain exists() on the path would follow the
      // moved dangling link and report that nothing was kept.
      if (!fs::exists(fs::symlink_status(settings_invalid_path(settings_path()), ec))) return "nothing kept aside";
      // A folder, a dangling link or a file without permissions reads as "<unreadable>", which is
      // enough here: the older bytes only have to be gone.
      if (slurp(settings_invalid_path(settings_path())) == "older") return "the older copy stayed";
      if (!load_settings(settings_path()).settings.onboarding_completed) return "the new settings did not land";
      return "";
    });
    EXPECT_EQ(failure, "");
  }
}

TEST_F(StateTest, ASaveIsRefusedOnlyWhenTheFileCanNeitherBeReadNorMovedAside) {
  put(settings_path(), "{}");
  fs::permissions(settings_path(), fs::perms::none);
  const std::string failure = as_unprivileged(root_, [&]() -> std::string {
    auto state = make_state();
    // Renaming needs write permission on the folder, not on the file, so this blocks the move
    // aside. The execute bit stays so that paths inside can still be reached. It comes after
    // make_state() so that only the save is affected.
    fs::permissions(root_ / "config", fs::perms::owner_read | fs::perms::owner_exec);
    auto saved = update_settings(*state, [](Settings& s) { s.onboarding_completed = true; });
    // Given back before any return, so the folder can be emptied again whatever the outcome.
    fs::permissions(root_ / "config", fs::perms::owner_all);
    if (saved) return "saved";
    std::string text = saved.error().text();
    // On a mismatch the real error text is returned, so the failed assertion prints it.
    if (text.find("cannot be read and cannot be moved aside; make it readable or remove it") == std::string::npos)
      return text;
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST_F(StateTest, ReadableFileIsNotCopied) {
  put(settings_path(), "{}");
  auto state = make_state();
  ASSERT_TRUE(save_settings(*state, default_settings()));
  // An empty object is a valid file with no keys set, so there is nothing to rescue.
  EXPECT_FALSE(fs::exists(settings_invalid_path(settings_path())));
}

}  // namespace
}  // namespace vantu::state
