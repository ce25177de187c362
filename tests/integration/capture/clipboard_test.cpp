// The clipboard history on the whole application over the headless backend: the watcher's step on a scripted
// board and clock, and the palette's clip commands as its page calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/palette/palette_panel.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::headless::CallResult;
using Image = platform::Pasteboard::Image;

class ClipboardApp {
 public:
  ClipboardApp() {
    s.frontmost->set(platform::FrontWindow{"Editor", "notes.txt", std::nullopt});
    EXPECT_TRUE(s.start().ok()) << s.log();
    s.backend->load_page("palette", "vantu://localhost/__vantu/palette");
  }
  clipboard::ClipboardHistory& history() { return s.app->state<clipboard::ClipboardHistory>(); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    std::lock_guard lock(history().mu);
    for (const auto& c : history().clips) out.push_back(c.text.value_or("<image>"));
    return out;
  }
  // One poll interval on the manual clock, and the step it hands to the main thread.
  void tick() { s.advance(clipboard::kPollInterval); }
  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("palette", command, std::move(args));
  }

  StartupApp s{"vantu_desktop=debug"};
};

TEST(ClipboardWatchTest, KeepsCopiesButNeverTheFirstOrConcealedOnes) {
  ClipboardApp a;
  auto& board = *a.s.pasteboard;
  board.copy("there before the start", std::nullopt, {"UTF8_STRING"});
  a.tick();
  EXPECT_TRUE(a.texts().empty()) << "the first count seen is never recorded";

  const Image png{{0x89, 'P', 'N', 'G'}, 2, 1};
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<Image> image;
    std::vector<std::string> types;
    std::string kept;  // empty: nothing new
    std::string source;
  };
  const Case cases[] = {
      {"plain text", "hello", std::nullopt, {"UTF8_STRING"}, "hello", "Editor"},
      {"a concealed copy", "secret-1", std::nullopt, {"UTF8_STRING", "org.nspasteboard.ConcealedType"}, "", ""},
      {"a password manager's hint", "secret-2", std::nullopt, {"UTF8_STRING", "x-kde-passwordManagerHint"}, "", ""},
      {"blank text beside an image", "   ", png, {"UTF8_STRING", "image/png"}, "<image>", "Editor"},
      {"from another device",
       "far away",
       std::nullopt,
       {"UTF8_STRING", "com.apple.is-remote-clipboard"},
       "far away",
       "다른 기기"},
  };
  for (const auto& c : cases) {
    const auto before = a.texts().size();
    board.copy(c.text, c.image, c.types);
    a.tick();
    if (c.kept.empty()) {
      EXPECT_EQ(a.texts().size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(a.texts().size(), before + 1) << c.name;
    EXPECT_EQ(a.texts().front(), c.kept) << c.name;
    std::lock_guard lock(a.history().mu);
    EXPECT_EQ(a.history().clips.front().source, c.source) << c.name;
  }
  EXPECT_TRUE(a.s.logged("clipboard skipped (concealed)"));
  const std::string file = read_file(a.s.state().data_dir / "clipboard/history.json");
  EXPECT_EQ(file.find("secret"), std::string::npos);

  // With the switch off the ticks idle; switched on again only what is there then is kept.
  ASSERT_TRUE(
      state::update_settings(a.s.state(), [](state::Settings& st) { st.gadget.palette.clipboard = false; }).ok());
  const auto before = a.texts().size();
  board.copy("while off 1", std::nullopt, {"UTF8_STRING"});
  a.tick();
  board.copy("while off 2", std::nullopt, {"UTF8_STRING"});
  a.tick();
  EXPECT_EQ(a.texts().size(), before);
  ASSERT_TRUE(
      state::update_settings(a.s.state(), [](state::Settings& st) { st.gadget.palette.clipboard = true; }).ok());
  a.tick();
  ASSERT_EQ(a.texts().size(), before + 1);
  EXPECT_EQ(a.texts().front(), "while off 2");
}

// A board that tells of its changes (X11, the compositor's data-control): after the first look nothing ticks, and
// a copy made while the program idles still reaches the history, as does what is there when the source is switched
// on again.
TEST(ClipboardWatchTest, ABoardThatTellsOfItsChangesIsFollowedWithoutTicks) {
  ClipboardApp a;
  auto& board = *a.s.pasteboard;
  board.tell_changes();
  board.copy("there before the start", std::nullopt, {"UTF8_STRING"});
  a.tick();
  EXPECT_TRUE(a.texts().empty()) << "the first count seen is never recorded";

  board.copy("copied while idle", std::nullopt, {"UTF8_STRING"});
  a.s.settle();
  EXPECT_EQ(a.texts(), std::vector<std::string>{"copied while idle"}) << "no tick should be needed";

  ASSERT_TRUE(
      state::update_settings(a.s.state(), [](state::Settings& st) { st.gadget.palette.clipboard = false; }).ok());
  board.copy("while off 1", std::nullopt, {"UTF8_STRING"});
  board.copy("while off 2", std::nullopt, {"UTF8_STRING"});
  a.s.settle();
  EXPECT_EQ(a.texts().size(), 1u);
  ASSERT_TRUE(
      state::update_settings(a.s.state(), [](state::Settings& st) { st.gadget.palette.clipboard = true; }).ok());
  a.s.settle();
  EXPECT_EQ(a.texts(), (std::vector<std::string>{"while off 2", "copied while idle"}));
}

TEST(ClipboardCommandsTest, ListsUsesDeletesAndClearsFromThePalette) {
  ClipboardApp a;
  auto& history = a.history();
  ASSERT_TRUE(*clipboard::record_clip(history, clipboard::TextContent{"xx abc yy"}, "Editor", 1));
  ASSERT_TRUE(*clipboard::record_clip(history, clipboard::ImageContent{{1, 2, 3}, 2, 2}, std::nullopt, 2));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(*clipboard::record_clip(history, clipboard::TextContent{"t" + std::to_string(i)}, std::nullopt, 3 + i));

  auto found = a.call("palette_clips", {{"query", " ABC "}});
  ASSERT_EQ(found.state, CallResult::State::Resolved) << found.error;
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0]["id"], "c1");

  struct Case {
    Json args;
    std::string answer;  // empty: rejected with `error`
    std::string error;
  };
  const std::string stale = "결과가 바뀌었어요. 다시 골라 주세요.";
  const Case cases[] = {
      {{{"id", "17"}}, "", stale},
      {{{"id", "cx"}}, "", stale},
      {{{"id", "c"}}, "", stale},
      {{{"id", "c-1"}}, "", stale},
      {{{"id", "c18446744073709551616"}}, "", stale},
      {{{"id", "c99"}}, "", "기록이 바뀌었어요. 다시 골라 주세요."},
      {{{"id", "c+5"}, {"paste", false}}, "copied", ""},
  };
  for (const auto& c : cases) {
    auto r = a.call("palette_clip_use", c.args);
    if (c.answer.empty()) {
      EXPECT_EQ(r.error, c.error) << c.args.dump();
    } else {
      EXPECT_EQ(r.value, Json(c.answer)) << c.args.dump() << ": " << r.error;
    }
  }
  EXPECT_EQ(a.s.pasteboard->text(), "t2");

  // Without trust the entry is only put back and the palette stays.
  ASSERT_TRUE(a.s.app->get_window("palette")->show());
  a.s.accessibility->set(false, std::nullopt, std::nullopt);
  EXPECT_EQ(a.call("palette_clip_use", {{"id", "c4"}}).value, Json("no-permission"));
  EXPECT_TRUE(a.s.backend->window("palette").state.visible);
  EXPECT_EQ(a.s.pasteboard->text(), "t1");

  // A paste hides the palette, then the keys follow 160 ms later.
  a.s.accessibility->set(true, std::nullopt, std::nullopt);
  auto pasted = a.call("palette_clip_use", {{"id", "c3"}});
  EXPECT_EQ(pasted.value, Json("pasted")) << pasted.error;
  EXPECT_FALSE(a.s.backend->window("palette").state.visible);
  EXPECT_EQ(a.s.pasteboard->text(), "t0");
  a.s.advance(159ms);
  EXPECT_EQ(a.s.accessibility->pastes(), 0);
  a.s.advance(1ms);
  EXPECT_TRUE(eventually([&] { return a.s.accessibility->pastes() == 1; }));

  // With no other application in front there is nowhere to paste.
  a.s.frontmost->set(std::nullopt);
  EXPECT_EQ(a.call("palette_clip_use", {{"id", "c3"}}).value, Json("pasted"));
  a.s.advance(160ms);
  EXPECT_TRUE(eventually([&] { return a.s.logged("clipboard paste: no application in front"); }));
  EXPECT_EQ(a.s.accessibility->pastes(), 1);
  a.s.frontmost->set(platform::FrontWindow{"Editor", "notes.txt", std::nullopt});

  // The image goes back as PNG; deleted entries are gone.
  EXPECT_EQ(a.call("palette_clip_use", {{"id", "c2"}, {"paste", false}}).value, Json("copied"));
  EXPECT_EQ(a.s.pasteboard->image()->png, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(a.call("palette_clip_delete", {{"id", "c2"}}).value, Json(nullptr));
  EXPECT_EQ(a.call("palette_clip_use", {{"id", "c2"}}).error, "기록이 바뀌었어요. 다시 골라 주세요.");

  EXPECT_EQ(a.call("palette_clip_clear").value, Json(nullptr));
  EXPECT_EQ(read_file(a.s.state().data_dir / "clipboard/history.json"), "[]");
  EXPECT_EQ(a.call("palette_clips", {{"query", ""}}).value, Json::array());
}

// Under a Wayland session the keys reach only X11 programs: the window the palette came up over decides, and a
// paste that could not land is answered as a copy, never as "pasted".
TEST(ClipboardCommandsTest, PastesOnlyWhereTheKeysReachTheProgramInFront) {
  ClipboardApp a;
  ASSERT_TRUE(*clipboard::record_clip(a.history(), clipboard::TextContent{"kept"}, std::nullopt, 1));
  struct Case {
    const char* name;
    bool keys_reach_every_program;               // false: a Wayland session
    std::optional<platform::FrontWindow> front;  // what the desktop reports when the palette comes up
    std::string answer;
    int keys;  // chords posted
  };
  const platform::FrontWindow x11_program{"Editor", "notes.txt", std::nullopt};
  const Case cases[] = {
      {"X11 session, a program in front", true, x11_program, "pasted", 1},
      {"Wayland session, an X11 program in front", false, x11_program, "pasted", 1},
      {"Wayland session, a Wayland program in front", false, std::nullopt, "copied", 0},
  };
  for (const auto& c : cases) {
    a.s.accessibility->set_keys_reach_every_program(c.keys_reach_every_program);
    a.s.frontmost->set(c.front);
    palette::hide_palette(*a.s.app);
    palette::show_palette(*a.s.app, std::nullopt, std::nullopt);
    ASSERT_TRUE(a.s.backend->window("palette").state.visible) << c.name;
    a.s.pasteboard->copy("something else", std::nullopt, {"UTF8_STRING"});
    const int before = a.s.accessibility->pastes();
    auto used = a.call("palette_clip_use", {{"id", "c1"}});
    EXPECT_EQ(used.value, Json(c.answer)) << c.name << ": " << used.error;
    EXPECT_EQ(a.s.pasteboard->text(), "kept") << c.name;
    // A paste hides the palette at once; a copy leaves it to the page, which says to paste by hand.
    EXPECT_EQ(a.s.backend->window("palette").state.visible, c.answer == "copied") << c.name;
    a.s.advance(clipboard::kPasteDelay);
    if (c.keys > 0) {
      EXPECT_TRUE(eventually([&] { return a.s.accessibility->pastes() == before + c.keys; })) << c.name;
    } else {
      a.s.advance(1s);
      EXPECT_EQ(a.s.accessibility->pastes(), before) << c.name;
    }
  }
}

TEST(ClipboardCommandsTest, TheDebugBoardIsWatchedAndWrittenAndNeverPastes) {
  ScopedEnv env{"VANTU_DEBUG_CLIPBOARD_PASTEBOARD"};
  ScopedEnv::set("VANTU_DEBUG_CLIPBOARD_PASTEBOARD", "t");
  ClipboardApp a;
  auto t = a.s.pasteboard->board("t");
  a.tick();  // the first count seen
  t->copy("hello", std::nullopt, {"UTF8_STRING"});
  a.s.pasteboard->copy("general", std::nullopt, {"UTF8_STRING"});
  a.tick();
  auto rows = a.call("palette_clips", {{"query", "HEL"}});
  ASSERT_EQ(rows.state, CallResult::State::Resolved) << rows.error;
  ASSERT_EQ(rows.value.size(), 1u);
  EXPECT_EQ(rows.value[0].dump(),
            R"({"id":"c1","kind":"text","preview":"hello","chars":5,"width":0,"height":0,"source":"Editor","at":)" +
                std::to_string(a.history().clips.front().at) + "}");
  EXPECT_EQ(a.call("palette_clip_use", {{"id", "c1"}}).value, Json("no-permission"));
  EXPECT_EQ(a.s.pasteboard->text(), "general") << "the general clipboard is left alone";
  struct stat st {};
  ASSERT_EQ(::stat((a.s.state().data_dir / "clipboard/history.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vantu::testing
