// The gadget's rules that need no application: where its window goes, how high it may be, the item's image and
// title, and the installed applications the console is warned about.
#include <gtest/gtest.h>

#include <fstream>

#include "framework/plugins/tray.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/gadget_status.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::gadget {
namespace {

namespace fs = std::filesystem;
using framework::LogicalPosition;
using framework::Monitor;
using framework::PhysicalRect;

// A monitor of `width` x `height` points at `scale`, its work area starting `panel` points below its top.
Monitor monitor(double width, double height, double scale = 1, std::int32_t x = 0, std::int32_t panel = 0) {
  Monitor m;
  // `x` is in points like the sizes and is scaled here too: 1440 at scale 2 puts the left edge at
  // pixel 2880.
  m.position = {static_cast<std::int32_t>(x * scale), 0};
  m.size = {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  m.scale_factor = scale;
  m.work_position = {m.position.x, static_cast<std::int32_t>(panel * scale)};
  // Takes off the same amount that the work area's top moved down, so its bottom stays at the
  // monitor's. The subtraction is unsigned, so a panel must not be taller than the monitor.
  m.work_size = {m.size.width, m.size.height - static_cast<std::uint32_t>(panel * scale)};
  return m;
}

// Taken as physical pixels with no scaling, unlike the arguments of monitor().
PhysicalRect rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) { return {{x, y}, {w, h}}; }

TEST(GadgetPlacementTest, TheWindowDropsBelowTheItemAndKeepsOffTheEdges) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    std::optional<PhysicalRect> frame;  // none: the click gave no frame
    std::optional<LogicalPosition> want;
  };
  const Monitor wide = monitor(1440, 900);
  // The window is 340 points wide. Under the middle item x is 700 + 20 - 170 = 550; for the item
  // at 1400 the same sum gives 1230, which is held at 1440 - 340 - 8 = 1092. At scale 2 the item's
  // 2780 and 40 pixels halve to 1390 and 20, hence the same result. The click point has no height
  // of its own: its frame ends at the panel's lower edge, so y is 32 + 4 = 36.
  const Case cases[] = {
      {"the item's middle at 1400 on a 1440-point display", {wide}, rect(1390, 0, 20, 24), LogicalPosition{1092, 28}},
      {"centred under an item in the middle", {wide}, rect(700, 0, 40, 24), LogicalPosition{550, 28}},
      {"near the left edge", {wide}, rect(10, 0, 20, 24), LogicalPosition{8, 28}},
      {"device pixels at scale 2", {monitor(1440, 900, 2)}, rect(2780, 0, 40, 48), LogicalPosition{1092, 28}},
      {"the second display's edges",
       {wide, monitor(1000, 800, 1, 1440)},
       rect(1450, 0, 20, 24),
       LogicalPosition{1448, 28}},
      {"a click point below a 32-point panel",
       {monitor(1440, 900, 1, 0, 32)},
       framework::plugins::frame_from_click_point({1400, 10}, {monitor(1440, 900, 1, 0, 32)}),
       LogicalPosition{1092, 36}},
  };
  for (const Case& c : cases) {
    // Checked before the dereference below, which would be undefined on an empty optional; one of
    // the frames is computed from a click and could be missing.
    ASSERT_TRUE(c.frame.has_value()) << c.name;
    // With no fallback given, the position has to come from a display in the list.
    EXPECT_EQ(place_below(*c.frame, c.monitors, std::nullopt), c.want) << c.name;
  }
}

TEST(GadgetPlacementTest, WithoutAFrameTheWindowGoesUnderTheTopRightCorner) {
  // (0, 0) and a point on no display carry no frame.
  EXPECT_EQ(framework::plugins::frame_from_click_point({0, 0}, {monitor(1440, 900)}), std::nullopt);
  // x = 5000 lies beyond the display's 1440 points, so no display can supply a frame.
  EXPECT_EQ(framework::plugins::frame_from_click_point({5000, 10}, {monitor(1440, 900)}), std::nullopt);
  // The centre 182 points left of the right edge: x = 1440 - 182 - 170; 32 points below the top.
  EXPECT_EQ(place_without_frame(monitor(1440, 900)), (LogicalPosition{1088, 32}));
  // The second display starts at point 1440 and is 1440 points wide: 2880 - 182 - 170 = 2528.
  EXPECT_EQ(place_without_frame(monitor(1440, 900, 2, 1440)), (LogicalPosition{2528, 32}));
  // An anchor on no display takes the fallback, and without one nothing is placed.
  EXPECT_EQ(place_below(rect(-500, 0, 20, 24), {monitor(1440, 900)}, monitor(800, 600)), (LogicalPosition{8, 28}));
  // The fallback display above still uses the item's own frame: its centre at -490 is far to the
  // left, so x is held at the margin of 8. Treating it as a missing frame would have given 800 -
  // 182 - 170 = 448.
  EXPECT_EQ(place_below(rect(-500, 0, 20, 24), {monitor(1440, 900)}, std::nullopt), std::nullopt);
}

TEST(GadgetLayoutTest, TheHeightStaysWithinTheDisplay) {
  struct Case {
    double requested;
    std::optional<Monitor> monitor;
    double want;
  };
  // The request is held between 120 and a limit that leaves 60 points of the display free: 900 -
  // 60 = 840. The limit is in points, so scale 2 does not change it. On the 240-point display the
  // sum would be 180, but the limit does not fall below 200. Without a display it is 900. A
  // fraction inside the range is kept as it is.
  const Case cases[] = {
      {50, monitor(1440, 900), 120},      {5000, monitor(1440, 900), 840}, {5000, monitor(1440, 900, 2), 840},
      {500, monitor(800, 240), 200},      {5000, monitor(800, 240), 200},  {5000, std::nullopt, 900},
      {600.5, monitor(1440, 900), 600.5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layout_height(c.requested, c.monitor), c.want)
        << c.requested << " on " << (c.monitor ? std::to_string(c.monitor->size.height) : "none");
}

TEST(GadgetItemTest, TheIconIsFourBlackBarsOnTransparent) {
  const auto icon = icon_pixels();
  ASSERT_EQ(icon.width, 36u);
  ASSERT_EQ(icon.height, 36u);
  // The pixel lookups below index straight into this buffer, so a wrong size has to end the test
  // here.
  ASSERT_EQ(icon.rgba.size(), 36u * 36 * 4);
  const auto pixel = [&](int x, int y) {
    // Rows are stored top to bottom with four bytes per pixel: (5, 19) starts at (19 * 36 + 5) * 4
    // = 2756.
    const std::size_t at = (std::size_t(y) * 36 + x) * 4;
    // Widened to int so that a failure prints numbers instead of characters.
    return std::array<int, 4>{icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
  };
  const std::array<int, 4> black{0, 0, 0, 255};
  const std::array<int, 4> clear{0, 0, 0, 0};
  EXPECT_EQ(pixel(5, 19), black) << "the first bar's top row";
  EXPECT_EQ(pixel(5, 18), clear) << "just above it";
  EXPECT_EQ(pixel(26, 5), black) << "the tallest bar's top row";
  // The bars share their lowest row, 30. Column 30 is the last of the tallest bar, which is why
  // its neighbour at 31 must be clear.
  EXPECT_EQ(pixel(30, 30), black) << "its bottom right";
  EXPECT_EQ(pixel(31, 30), clear);
  EXPECT_EQ(pixel(12, 31), clear) << "nothing below row 30";
  EXPECT_EQ(pixel(10, 25), clear) << "between two bars";
}

TEST(GadgetItemTest, TitleTexts) {
  struct Case {
    GadgetTitle kind;
    std::optional<double> cpu;
    std::optional<double> memory;
    std::string want;
  };
  // Halves round up: 12.5 gives 13 and 50.5 gives 51, where rounding to even would give 12 and 50.
  // A missing reading shows as a dash without a percent sign, and the other reading still appears
  // beside it. The icon kind has no text even when both readings are there.
  const Case cases[] = {
      {GadgetTitle::Cpu, 12.5, 40, "13%"},
      {GadgetTitle::Cpu, 0.4, 40, "0%"},
      {GadgetTitle::Memory, 12.5, 99.6, "100%"},
      {GadgetTitle::Memory, 12.5, std::nullopt, "–"},
      {GadgetTitle::CpuMemory, 3.49, 50.5, "3% · 51%"},
      {GadgetTitle::CpuMemory, std::nullopt, 50, "– · 50%"},
      {GadgetTitle::Icon, 10, 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(title_text(c.kind, c.cpu, c.memory), c.want);
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything scans the folder.
  std::ofstream(file) << text;
}

std::string entry(const std::string& name, const std::string& extra = "") {
  // `extra` goes in before the action's section, so it still belongs to the entry itself. The
  // action's own Name comes last, so a reader that ignored section headers would end up with
  // "Other".
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[ko]=번역\nExec=true\n" + extra +
         "[Desktop Action new]\nName=Other\n";
}

TEST(DesktopEntriesTest, TheUsersEntriesComeFirstAndOneOfEachId) {
  testing::TempDir dir("vantu-entries");
  testing::ScopedEnv env{"XDG_DATA_HOME", "XDG_DATA_DIRS"};
  // Both variables point into the temporary folder, which keeps the machine's own applications out
  // of the result. The user's folder ranks before the system ones, so its code.desktop hides the
  // entry named "Shadowed".
  testing::ScopedEnv::set("XDG_DATA_HOME", (dir.path() / "user").c_str());
  testing::ScopedEnv::set("XDG_DATA_DIRS", (dir.path() / "sys").string().c_str());
  write(dir.path() / "user/applications/code.desktop", entry("Visual Studio Code"));
  write(dir.path() / "sys/applications/code.desktop", entry("Shadowed"));
  // A subfolder becomes part of the id, with a dash for the slash: kde/konsole.desktop is
  // kde-konsole.desktop.
  write(dir.path() / "sys/applications/kde/konsole.desktop", entry("Konsole"));
  // Hidden=true counts as not installed, for the listing as well as for find(). The link and the
  // .txt file below are passed over for their type and their extension.
  write(dir.path() / "sys/applications/gone.desktop", entry("Gone", "Hidden=true\n"));
  write(dir.path() / "sys/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\n");
  write(dir.path() / "sys/applications/notes.txt", entry("Not an entry"));

  std::vector<std::string> seen;
  for (const auto& e : desktop_entries::installed()) seen.push_back(e.id + "=" + e.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"code.desktop=Visual Studio Code", "kde-konsole.desktop=Konsole"}));
  // The way back from id to file has to undo the dash, so it cannot simply append the id to a
  // folder.
  EXPECT_EQ(desktop_entries::find("kde-konsole.desktop"), dir.path() / "sys/applications/kde/konsole.desktop");
  EXPECT_EQ(desktop_entries::find("gone.desktop"), std::nullopt);
}

TEST(DesktopEntriesTest, NamesInTheUsersLanguageAsEntriesLookThemUp) {
  testing::TempDir dir("vantu-entry-names");
  write(dir.path() / "applications/monitor.desktop",
        "[Desktop Entry]\nType=Application\nName=System Monitor\nName[ko]=시스템 감시\nName[pt]=Monitor\n"
        "Name[pt_BR]=Monitor do sistema\nName[sr@latin]=Nadzor\nName[de]=\nExec=true\n"
        "[Desktop Action new]\nName[ko]=새 창\n");
  // scan() is given its folder directly, so this test needs no environment variables.
  const auto entries = desktop_entries::scan({dir.path() / "applications"});
  ASSERT_EQ(entries.size(), 1u);
  // language → the name shown
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ko", "시스템 감시"},       {"ko_KR.UTF-8", "시스템 감시"},    {"pt_BR.UTF-8", "Monitor do sistema"},
      {"pt_PT", "Monitor"},        {"sr_RS@latin", "Nadzor"},         {"sr_RS", "System Monitor"},
      {"de_DE", "System Monitor"}, {"en_US.UTF-8", "System Monitor"}, {"", "System Monitor"},
  };
  // The encoding after the dot is ignored and the most specific name wins: pt_BR has its own,
  // while pt_PT falls back to pt. A modifier has to match, so sr_RS does not take the sr@latin
  // name. An empty translation, as for de, counts as none and gives way to the plain Name.
  for (const auto& [language, want] : cases)
    EXPECT_EQ(desktop_entries::display_name(entries[0], language), want) << language;
}

TEST(GadgetStatusTest, CtrlSpaceAppsInListOrderFromEitherPlace) {
  testing::TempDir dir("vantu-ctrl-space");
  // One listed application goes under each of the two places. Notes is present but not among those
  // warned about, so it must not show up.
  fs::create_directories(dir.path() / "root/Applications/Zed.app");
  fs::create_directories(dir.path() / "home/Applications/Cursor.app");
  fs::create_directories(dir.path() / "home/Applications/Notes.app");
  // On the desktop-entry side too, one application is on the list and one is not.
  const std::vector<desktop_entries::Entry> entries{{"sublime_text.desktop", "/x", "Sublime Text", "", "", false},
                                                    {"other.desktop", "/y", "Eclipse IDE", "", "", false}};
  // The expected order is neither by place, which would put Zed first, nor alphabetical, which
  // would put Sublime Text before Zed.
  EXPECT_EQ(installed_ctrl_space_apps(dir.path() / "root", dir.path() / "home", entries),
            (std::vector<std::string>{"Cursor", "Zed", "Sublime Text"}));
  // Without a home folder just the root is searched, so Cursor disappears.
  EXPECT_EQ(installed_ctrl_space_apps(dir.path() / "root", std::nullopt, {}), (std::vector<std::string>{"Zed"}));
}

}  // namespace
}  // namespace vantu::gadget
