// The menu's rules that need no application: the "recent:" index, the zoom steps, the keyboard-shortcut list and
// the question before restoring the last edited file.
#include "src/desktop/menu.hpp"

#include <gtest/gtest.h>

#include "src/app/settings.hpp"

namespace vantu::menu {
namespace {

// After at most one leading plus the whole text must be digits, so a space, a minus sign or a
// trailing letter refuses it all. The largest 64-bit value still parses, and one more gives no
// index where wrapped arithmetic would give 0, a real index.
TEST(MenuTest, RecentIndexIsDigitsWithOneOptionalPlus) {
  struct Case {
    std::string_view rest;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"0", 0},
      {"+2", 2},
      {"7", 7},
      {"007", 7},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"x", std::nullopt},
      {"2a", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"1234567890123456789012345", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_recent_index(c.rest), c.index) << c.rest;
}

TEST(MenuTest, ZoomStepsStayWithinBoundsAtOneDecimal) {
  double f = 1.0;
  // Six steps of 0.1 go from 1.0 to 1.6. Plain repeated addition drifts in binary, and EXPECT_EQ
  // on doubles allows no tolerance, so each step has to be rounded.
  for (int i = 0; i < 6; ++i) f = next_zoom(f, ZoomStep::In);
  EXPECT_EQ(f, 1.6);  // exactly, not 1.6000000000000003
  // From 1.6 the limit of 3.0 is reached after 14 steps; the other 16 must leave it there.
  for (int i = 0; i < 30; ++i) f = next_zoom(f, ZoomStep::In);
  EXPECT_EQ(f, 3.0);
  EXPECT_EQ(next_zoom(f, ZoomStep::Reset), 1.0);
  f = 1.0;
  for (int i = 0; i < 5; ++i) f = next_zoom(f, ZoomStep::Out);
  EXPECT_EQ(f, 0.5);
  EXPECT_EQ(next_zoom(f, ZoomStep::Out), 0.5);
}

// Compared whole, so the two leading spaces, the tab before each label, the blank lines between
// sections and the missing final newline all count.
constexpr std::string_view kDefaultList =
    "어디서나\n"
    "  Alt+Space\t빠른 실행\n"
    "  Alt+Shift+S\t화면 캡처해 맡기기\n"
    "  Alt+Shift+A\t고른 글로 맡기기\n"
    "  Alt+Shift+V\t누르고 말하기\n"
    "  Ctrl+Space\t명령 창\n"
    "  Ctrl+Super+V\t클립보드 기록\n"
    "  끔\t작은 창 내리기\n"
    "\n"
    "vantu 창 안\n"
    "  Ctrl+N\t새 작업\n"
    "  Ctrl+F\t검색\n"
    "  Ctrl+Alt+F\t페이지에서 찾기\n"
    "  Ctrl+G\t다음 찾기\n"
    "  Ctrl+Shift+G\t이전 찾기\n"
    "  Ctrl+,\t설정\n"
    "  Ctrl+W\t창 닫기\n"
    "  Ctrl+Q\tvantu 종료\n"
    "  Ctrl+R\t새로고침\n"
    "  Ctrl+=\t확대\n"
    "  Ctrl+-\t축소\n"
    "  Ctrl+0\t실제 크기\n"
    "  Ctrl+H\tvantu 가리기\n"
    "  Ctrl+M\t최소화\n"
    "  Ctrl+Shift+M\t작은 창으로 띄우기\n"
    "  Ctrl+Alt+N\t새 작은 창으로 띄우기\n"
    "  Ctrl+/\t키보드 단축키\n"
    "\n"
    "명령 창 · 빠른 실행 안에서는 Ctrl 키를 누르고 있으면 그 자리의 단축키가 보여요.\n"
    "어디서나 단축키는 설정 › 이 컴퓨터에서 바꿔요.";

TEST(MenuTest, ShortcutListForDefaultSettings) {
  const auto settings = state::default_settings();
  EXPECT_EQ(shortcuts_text(settings), kDefaultList);

  // The clipboard line says 끔 while the palette's clipboard source is off, whatever chord is stored.
  auto off = settings;
  off.gadget.palette.clipboard = false;
  const std::string text = shortcuts_text(off);
  EXPECT_NE(text.find("  끔\t클립보드 기록\n"), std::string::npos) << text;
  // The switch changes only what the list prints; the stored chord is still returned.
  EXPECT_EQ(state::shortcut_for(state::ShortcutAction::Clipboard, off), "Control+Super+KeyV");
}

TEST(MenuTest, LastEditedPassesOverRestoreCopies) {
  versions::Version restore_copy{"v3", "f", "docs", "a.txt", 300, 1, "되돌리기"};
  versions::Version edit{"v2", "f", "docs", "notes/b.md", 200, 1, "에이전트 A"};
  // The restore copy is newer, 300 against 200, and comes first, yet it is never the answer: alone
  // it gives nothing, and beside the edit the older edit is chosen.
  EXPECT_EQ(last_edited({restore_copy}), std::nullopt);
  EXPECT_EQ(last_edited({restore_copy, edit}), edit);

  // 200 s after the epoch, nine hours east of UTC.
  const auto zone = fixed_time_zone(std::chrono::hours(9));
  // 200 s is 3 min 20 s, so the zone's nine hours make it 09:03, with the seconds dropped.
  const auto q = restore_question(edit, *zone);
  EXPECT_EQ(q.title, "vantu — 고치기 전 버전");
  EXPECT_EQ(q.kind, framework::MessageKind::Warning);
  EXPECT_EQ(q.message,
            "에이전트 A 이(가) 고치기 전으로 되돌릴까요?\n\n폴더: docs\n파일: notes/b.md\n고친 때: 01-01 09:03\n\n"
            "지금 내용도 보관해 두니 다시 되돌릴 수 있어요 (10MB 가 넘는 파일은 보관하지 않아요).");
  EXPECT_EQ(q.buttons, framework::MessageButtons::OkCancelCustom);
  EXPECT_EQ(q.ok_label, "되돌리기");
  EXPECT_EQ(q.cancel_label, "취소");

  // A time that cannot be written leaves the field empty.
  edit.saved_at = ~0ULL;
  EXPECT_NE(restore_question(edit, *zone).message.find("고친 때: \n"), std::string::npos);
}

}  // namespace
}  // namespace vantu::menu
