// The palette panel's rules without the application: where it comes up, when showing refreshes in the background,
// which layout rectangles it keeps, the file search's term, paths and subtitles, clip ids and settings addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/palette/files.hpp"
#include "src/palette/panel.hpp"
#include "src/palette/run.hpp"

namespace vantu::palette {
namespace {

using namespace std::chrono_literals;

TEST(PanelPlacement, CentresOnTheMonitorAtEighteenPercentLessFiftyPoints) {
  struct Case {
    framework::Monitor monitor;
    double x, y;
  };
  // The panel is 760 points wide. First row: 1920 / 2.0 is 960 points, (960 - 760) / 2 = 100, and
  // 540 * 0.18 - 50 = 47.2. Second row: -2560 + (2560 - 760) / 2 = -1660 and -200 + 259.2 - 50 =
  // 9.2, so the monitor's own origin counts too.
  const Case cases[] = {
      {{"hidpi", {0, 0}, {1920, 1080}, 2.0, {0, 0}, {1920, 1080}}, 100, 47.2},
      {{"left", {-2560, -200}, {2560, 1440}, 1.0, {-2560, -200}, {2560, 1440}}, -1660, 9.2},
  };
  for (const auto& c : cases) {
    const auto at = panel_position(c.monitor);
    EXPECT_NEAR(at.x, c.x, 1e-9) << c.monitor.name;
    EXPECT_NEAR(at.y, c.y, 1e-9) << c.monitor.name;
  }
}

TEST(PanelRefresh, IsDueOnlyPastItsAge) {
  const MonoTime t{std::chrono::seconds(1000)};
  EXPECT_TRUE(older_than(std::nullopt, t, kIndexRefreshAge));
  // Exactly 60 seconds is still fresh; one millisecond more is due. The app scan has the same edge
  // at 300 seconds.
  EXPECT_FALSE(older_than(t, t + 60s, kIndexRefreshAge));
  EXPECT_TRUE(older_than(t, t + 60001ms, kIndexRefreshAge));
  EXPECT_FALSE(older_than(t, t + 300s, kAppScanAge));
  EXPECT_TRUE(older_than(t, t + 300001ms, kAppScanAge));
}

TEST(PanelLayout, KeepsTheFirstFourRectanglesInsideThePanel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MaskRect pill{10, 10, 740, 56, 28};
  const std::vector<MaskRect> five(5, pill);
  EXPECT_EQ(kept_mask_rects(five).size(), 4u);

  struct Case {
    MaskRect rect;
    bool kept;
  };
  // One point of overhang is allowed on each side of the 760 by 590 panel, which is why 761 and
  // 591 pass and 761.5 does not. Empty, negative and NaN sizes are dropped; NaN compares false
  // with everything, so it would slip past a test for being outside.
  const Case cases[] = {
      {{-1, 0, 762, 10, 0}, true},                                  // right edge 761
      {{-1, 0, 762.5, 10, 0}, false}, {{0, -1, 10, 592, 0}, true},  // bottom edge 591
      {{0, 0, 10, 592, 0}, false},    {{-1.5, 0, 10, 10, 0}, false}, {{0, 0, 0, 10, 0}, false},
      {{0, 0, 10, -1, 0}, false},     {{nan, 0, 10, 10, 0}, false},  {{0, 0, nan, 10, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kept_mask_rects({c.rect}).size(), c.kept ? 1u : 0u) << c.rect.x << " " << c.rect.w << " " << c.rect.h;
}

TEST(PanelLayout, ReadsObjectsAndFiveNumberArrays) {
  // An unknown key such as extra is ignored, while a missing radius is an error below and gets no
  // default.
  auto object = mask_rect_from_json(json::Value::parse(R"({"x":1,"y":2,"w":3.5,"h":4,"radius":5,"extra":true})"));
  ASSERT_TRUE(object.ok()) << object.error().text();
  EXPECT_EQ(*object, (MaskRect{1, 2, 3.5, 4, 5}));
  auto array = mask_rect_from_json(json::Value::parse("[1,2,3,4,5]"));
  ASSERT_TRUE(array.ok()) << array.error().text();
  EXPECT_EQ(*array, (MaskRect{1, 2, 3, 4, 5}));

  EXPECT_EQ(mask_rect_from_json(json::Value::parse(R"({"x":1,"y":2,"w":3,"h":4})")).error().text(),
            "missing field `radius`");
  // Four numbers are too few, and a "5" given as text is not converted.
  EXPECT_FALSE(mask_rect_from_json(json::Value::parse("[1,2,3,4]")).ok());
  EXPECT_FALSE(mask_rect_from_json(json::Value::parse(R"([1,2,3,4,"5"])")).ok());
  EXPECT_FALSE(mask_rect_from_json(json::Value::parse("7")).ok());
}

TEST(FileSearchRules, MakesTheTermFromTheQuery) {
  // Quotes, the asterisk, backslashes, the apostrophe and line ends are taken out without a space
  // in their place; spaces are trimmed at the ends and kept between words.
  EXPECT_EQ(file_search_term("my \"report\"*"), "my report");
  EXPECT_EQ(file_search_term(" a\\b'c\r\n "), "abc");
  EXPECT_EQ(file_search_term("  한글 "), "한글");
}

TEST(FileSearchRules, SkipsHiddenLibraryAndPackageFolders) {
  struct Case {
    const char* path;
    bool skipped;
  };
  // Whole path components decide: a leading dot hides a folder or the file itself, Library has to
  // be the full name, and a dot inside a name such as a.b does no harm.
  const Case cases[] = {
      {"/home/al/notes.txt", false},        {"/home/al/.cache/notes.txt", true},
      {"/home/al/.notes.txt", true},        {"/home/al/web/node_modules/x/notes.txt", true},
      {"/home/al/Library/notes.txt", true}, {"/home/al/MyLibrary/notes.txt", false},
      {"/home/al/a.b/notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(skipped_path(c.path), c.skipped) << c.path;
}

TEST(FileSearchRules, ShortensTheFolderUnderHomeComponentByComponent) {
  const std::optional<std::string> home = "/home/al";
  struct Case {
    const char* path;
    std::optional<std::string> home;
    std::optional<std::string> subtitle;
  };
  // A slash at the end of home makes no difference, /home/alice is not under /home/al, and a bare
  // file name has no folder and so no subtitle.
  const Case cases[] = {
      {"/home/al/a.txt", home, "~/"},
      {"/home/al/Documents/b.txt", home, "~/Documents"},
      {"/home/al/Documents/x/b.txt", std::string("/home/al/"), "~/Documents/x"},
      {"/home/alice/b.txt", home, "/home/alice"},
      {"/srv/b.txt", home, "/srv"},
      {"/home/al/b.txt", std::nullopt, "/home/al"},
      {"b.txt", home, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_subtitle(c.path, c.home), c.subtitle) << c.path;
}

TEST(ClipIds, TakeAnUnsignedDecimalAfterC) {
  struct Case {
    const char* id;
    std::optional<std::uint64_t> clip;
  };
  // One plus sign is accepted, a minus or a second plus is not. 18446744073709551615 is the
  // largest 64-bit value; one more is refused rather than wrapped to 0.
  const Case cases[] = {
      {"c12", 12},
      {"c+5", 5},
      {"c0", 0},
      {"c18446744073709551615", 18446744073709551615ull},
      {"17", std::nullopt},
      {"cx", std::nullopt},
      {"c", std::nullopt},
      {"c-1", std::nullopt},
      {"c12a", std::nullopt},
      {"c++5", std::nullopt},
      {"c18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_clip_id(c.id);
    if (c.clip) {
      ASSERT_TRUE(parsed.ok()) << c.id;
      EXPECT_EQ(*parsed, *c.clip) << c.id;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.id;
      EXPECT_EQ(parsed.error().text(), kStaleResults) << c.id;
    }
  }
}

TEST(SettingsAddresses, RefuseOtherTextsAndPanesWithoutACounterpart) {
  // The address needs its colon and has to begin the text; both refusals differ from the answer
  // for a well-formed address whose pane this computer cannot open.
  EXPECT_EQ(open_system_settings("x-apple.systempreferences").error().text(), "시스템 설정 주소가 아니에요");
  EXPECT_EQ(open_system_settings("https://example.com/x-apple.systempreferences:a").error().text(),
            "시스템 설정 주소가 아니에요");
  EXPECT_EQ(open_system_settings("x-apple.systempreferences:com.apple.Siri-Settings.extension").error().text(),
            "이 컴퓨터에서는 열 수 없는 설정 화면이에요");
  EXPECT_EQ(gadget_open_settings("Spotlight").error().text(), "모르는 설정 화면이에요");
  EXPECT_EQ(gadget_open_settings("menu-bar").error().text(), "이 컴퓨터에서는 열 수 없는 설정 화면이에요");
}

}  // namespace
}  // namespace vantu::palette
