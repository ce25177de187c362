// The text of a screen region in reading order, what its notification says, the boxes a picture's pixels give, and
// colours as "#RRGGBB".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_recognizer.hpp"
#include "src/capture/color.hpp"
#include "src/capture/ocr.hpp"

namespace vantu {
namespace {

using platform::TextBox;

// A box centred at `centre` of height `h`.
TextBox at(std::string text, double x, double centre, double h = 0.04) {
  // Boxes are stored by their lower edge, so half the height is taken off: centre 0.50 with height
  // 0.04 gives y = 0.48.
  return TextBox{std::move(text), x, centre - h / 2, 0.1, h};
}

TEST(ReadingOrderTest, BoxesMakeLinesTopDownAndLeftToRight) {
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::string text;
  };
  // Larger centres are higher on the screen and come first. Two boxes share a line when their
  // centres differ by less than half the smaller height. In the three-box case, a and b differ by
  // 0.09 and b and c by 0.05, both above b's 0.02, so each starts a new line.
  const Case cases[] = {
      {"side by side", {at("right", 0.6, 0.51), at("left", 0.1, 0.50)}, "left right"},
      {"exactly half apart: two lines", {at("a", 0.1, 0.50), at("b", 0.2, 0.52)}, "b\na"},
      // c is within half a height of a, but a's line is not the last one.
      {"fits an earlier line only", {at("a", 0.1, 0.50, 0.4), at("b", 0.1, 0.41), at("c", 0.5, 0.36, 0.4)}, "a\nb\nc"},
      {"equal centres keep the engine's order", {at("first", 0.3, 0.5), at("second", 0.3, 0.5)}, "first second"},
      {"blank boxes dropped, texts trimmed", {at("  ", 0.1, 0.9), at(" x \n", 0.1, 0.5)}, "x"},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ocr::reading_order(c.boxes), c.text) << c.name;
}

TEST(ReadingOrderTest, ALineReadTwiceAtOnePlaceComesOnce) {
  // Boxes as the engine gives them: x, y from the bottom left, width, height.
  const auto box = [](std::string text, double x, double y, double w = 0.6, double h = 0.1) {
    return TextBox{std::move(text), x, y, w, h};
  };
  struct Case {
    const char* name;
    std::vector<TextBox> lines;
    std::string text;
  };
  // A box is dropped only when both its words and its place lie within another's. "bring the"
  // spans x 0.3 to 0.5 inside the full line's 0.05 to 0.65; equal words elsewhere, or other words
  // at the same place, are kept.
  const Case cases[] = {
      {"three lines, one read again as a fragment",
       {box("Meeting moved to Thursday", 0.05, 0.8), box("Please bring the report", 0.05, 0.5),
        box("bring the", 0.3, 0.51, 0.2), box("and the budget draft", 0.05, 0.2)},
       "Meeting moved to Thursday\nPlease bring the report\nand the budget draft"},
      {"the fragment first: the whole line takes its place",
       {box("bring the", 0.3, 0.51, 0.2), box("Please bring the report", 0.05, 0.5), box("and more", 0.05, 0.2)},
       "Please bring the report\nand more"},
      {"the same words on two lines stay", {box("OK", 0.1, 0.8, 0.1), box("OK", 0.1, 0.5, 0.1)}, "OK\nOK"},
      {"the same words side by side stay", {box("예", 0.1, 0.5, 0.1), box("예", 0.6, 0.5, 0.1)}, "예 예"},
      {"other words at one place stay", {box("회의록", 0.1, 0.5), box("정리", 0.2, 0.52, 0.2)}, "회의록 정리"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ocr::reading_order(platform::without_repeated_lines(c.lines)), c.text) << c.name;
}

TEST(ReadingOrderTest, TheNotificationCountsVisibleCharactersAndShowsOneLine) {
  // White space is not counted, so only a, b and c remain.
  EXPECT_EQ(ocr::visible_chars("a  b\nc"), 3u);
  EXPECT_EQ(ocr::body_of("a  b\nc"), "a b c");
  const std::string hundred(100, 'x');
  // A long text is cut at 80 characters, with no mark to show it.
  EXPECT_EQ(ocr::body_of(hundred), std::string(80, 'x'));
  EXPECT_EQ(ocr::body_of("회의록\t\t정리"), "회의록 정리");
}

TEST(ReadingOrderTest, PixelBoxesAreNormalisedFromTheBottomLeft) {
  // The pixels count from the top left: x 20, y 10, width 50 and height 30 in a picture of 200 by
  // 100.
  const TextBox box = platform::normalised_box("t", 20, 10, 50, 30, 200, 100);
  EXPECT_DOUBLE_EQ(box.x, 0.1);
  EXPECT_DOUBLE_EQ(box.y, 0.6);  // 1 - (10 + 30) / 100
  EXPECT_DOUBLE_EQ(box.w, 0.25);
  EXPECT_DOUBLE_EQ(box.h, 0.3);
}

TEST(ColorTest, ComponentsAreClampedScaledAndRoundedHalfAway) {
  struct Case {
    double r, g, b;
    const char* text;
  };
  // Each component is clamped to 0 to 1, multiplied by 255 and rounded: 0.5 gives 127.5, so 128 or
  // 80 in hex, 0.002 gives 0.51, so 01, and 0.998 gives 254.49, so FE.
  const Case cases[] = {
      {1, 0.5, 0, "#FF8000"},
      {-0.1, 1.2, 0, "#00FF00"},
      {0.002, 0.998, 0.5, "#01FE80"},
      {0, 0, 0, "#000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(color::hex(c.r, c.g, c.b), c.text);
}

}  // namespace
}  // namespace vantu
