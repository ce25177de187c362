// The running desktop's own chords: GNOME's keybindings through a private GSettings backend (the schemas as the
// desktop installs them, IBus's from a fixture), KDE's shortcut file, fcitx5's configuration file.
#include "platform/system_hotkeys.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/qt_keys.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

namespace fs = std::filesystem;
// Checks how desktop shortcuts are turned into chord texts and how the holder of a chord is found.
// The first tests work on plain strings, key codes and fixture files. The fixture then compiles
// schemas into a temporary folder and asks a new hotkey reader for each chord, while the test
// changes settings, files and environment variables between the questions. Those variables belong
// to the whole process, and the GSettings backend has to be chosen before the first settings
// object is made.
constexpr const char* kSystemSchemas = "/usr/share/glib-2.0/schemas";
const fs::path kFixtures = VANTU_SOURCE_DIR "/tests/fixtures/desktop-keys";

// Modifier names are read in either case and by their aliases: Primary is Control, mod1 is Alt and
// Mod4 is Super. An unknown modifier, a missing key or an unclosed bracket gives no text at all,
// not a shortened chord that could match the wrong keys.
TEST(SystemHotkeysTest, DesktopAcceleratorsBecomeChordTexts) {
  struct Case {
    const char* gtk;
    std::optional<std::string> ours;
  };
  const Case cases[] = {
      {"<Super>space", "Super+space"},
      {"<Shift><Super>space", "Shift+Super+space"},
      {"<Primary>a", "Control+a"},
      {"<Control><Alt>Delete", "Control+Alt+Delete"},
      {"<ctrl><mod1>F5", "Control+Alt+F5"},
      {"<Mod4>Tab", "Super+Tab"},
      {"XF86Keyboard", "XF86Keyboard"},
      {"<Hyper>space", std::nullopt},
      {"<Super>", std::nullopt},
      {"<Super", std::nullopt},
      {"disabled", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_accelerator_text(c.gtk), c.ours) << c.gtk;
}

// A Qt code is the key plus one high bit for each modifier. For example 0x14000056 is 0x04000000
// for Control, 0x10000000 for Super and 0x56 for V; on our side the same modifiers are 2 + 8 = 10.
// Each row is checked in both directions, so the two conversions must stay exact inverses for
// these keys.
TEST(SystemHotkeysTest, QtKeyCodesBothWays) {
  struct Case {
    std::int32_t qt;
    std::uint8_t modifiers;  // 1 Shift, 2 Control, 4 Alt, 8 Super
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {0x08000020, 4, "Space", "Alt+Space"},           {0x14000056, 10, "KeyV", "Control+Super+KeyV"},
      {0x0A000053, 5, "KeyS", "Alt+Shift+KeyS"},       {0x01000033, 0, "F4", "F4"},
      {0x0C000031, 6, "Digit1", "Control+Alt+Digit1"}, {0x04000060, 2, "Backquote", "Control+Backquote"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qt_keys::text(c.qt), std::optional<std::string>(c.text)) << c.text;
    EXPECT_EQ(qt_keys::code(c.modifiers, c.key), std::optional<std::int32_t>(c.qt)) << c.text;
  }
  EXPECT_EQ(qt_keys::text(0x01001100), std::nullopt) << "a key without a name here";
  // Starts like a function key but has no number after the F.
  EXPECT_EQ(qt_keys::code(0, "Fx"), std::nullopt);
}

TEST(SystemHotkeysTest, InputMethodAndKdeFiles) {
  std::ifstream fcitx(kFixtures / "fcitx5-config");
  const std::string fcitx_text((std::istreambuf_iterator<char>(fcitx)), {});
  const std::string ime = "fcitx5 입력기 전환";
  // Comparing vectors fixes the order of the chords as well as their texts.
  EXPECT_EQ(fcitx5_chords(fcitx_text),
            (std::vector<HeldChord>{
                {"Control+space", ime}, {"Zenkaku_Hankaku", ime}, {"Hangul", ime}, {"Super+space", ime}}));
  EXPECT_EQ(fcitx5_chords("[Behavior]\nActiveByDefault=False\n"), fcitx5_default_chords())
      << "no trigger list: fcitx5's own default";
  // A missing section and an empty one must stay distinct: the first means the default keys, the
  // second means none.
  EXPECT_EQ(fcitx5_chords("[Hotkey/TriggerKeys]\n"), std::vector<HeldChord>{}) << "an emptied list holds nothing";

  std::ifstream kde(kFixtures / "kglobalshortcutsrc");
  const std::string kde_text((std::istreambuf_iterator<char>(kde)), {});
  const auto held = kde_shortcut_file_chords(kde_text);
  // Gives the first holder, or an empty text when nobody holds the chord. Both returns must be
  // std::string for the lambda's return type to be deduced.
  const auto holder = [&](std::string_view chord) {
    for (const auto& h : held)
      if (h.chord == chord) return h.holder;
    return std::string();
  };
  EXPECT_EQ(holder("Alt+Space"), "KRunner: KRunner");
  EXPECT_EQ(holder("Alt+F2"), "KRunner: KRunner");
  EXPECT_EQ(holder("Alt+F4"), "KWin: Close Window");
  // Chords from KDE's file keep the names Meta and Ctrl, where the accelerator texts above say
  // Super and Control.
  EXPECT_EQ(holder("Meta+Ctrl+Alt+Shift+Space"), "Emoji Selector: Emoji Selector");
  EXPECT_EQ(holder("none"), "") << "an action without keys holds nothing";
}

// The desktop's tables through GSettings' memory backend: nothing leaves the process.
class DesktopTablesTest : public ::testing::Test {
 protected:
  // The backend variable comes first because GIO picks its default backend once and keeps it for
  // the process. The schemas must be compiled since GSettings reads the compiled file, not the
  // XML. The input-method variables are cleared so that the machine running the test adds no
  // holders of its own.
  void SetUp() override {
    ASSERT_EQ(g_setenv("GSETTINGS_BACKEND", "memory", TRUE), TRUE);
    const std::string command =
        "glib-compile-schemas --targetdir=" + schemas.path().string() + " " + kFixtures.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The holders expected from GNOME's own tables are English, so translations have to be kept
    // out.
    g_setenv("LANGUAGE", "C", TRUE);
    g_unsetenv("GTK_IM_MODULE");
    g_unsetenv("QT_IM_MODULE");
    g_unsetenv("XMODIFIERS");
    fs::create_directories(config.path() / "fcitx5");
  }
  void TearDown() override { g_unsetenv("XDG_CURRENT_DESKTOP"); }

  // Makes a new reader for each question, so a change made just before the call is seen. The first
  // match wins, and an empty text means the chord is free.
  std::string holder(std::string_view chord) {
    SystemHotkeysOptions options;
    options.schema_dirs = {kSystemSchemas, schemas.path()};
    options.config_home = config.path();
    // Without the service, KDE's answer has to come from the shortcut file under config_home.
    options.ask_kde_service = false;
    for (const auto& h : linux_system_hotkeys(options)->held_chords())
      if (h.chord == chord) return h.holder;
    return "";
  }

  // Opens a schema for writing from the same two folders that holder() reads. The system folder is
  // the parent of the fixture's, and the recursive lookup falls back to it. A path is needed only
  // for a schema that has none of its own, such as a custom keybinding. The caller owns the result
  // and must unref it.
  GSettings* settings(const char* schema_id, const char* path = nullptr) {
    GSettingsSchemaSource* system =
        g_settings_schema_source_new_from_directory(kSystemSchemas, nullptr, FALSE, nullptr);
    GSettingsSchemaSource* source =
        g_settings_schema_source_new_from_directory(schemas.path().c_str(), system, FALSE, nullptr);
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
    EXPECT_NE(schema, nullptr) << schema_id << " is not installed";
    // A null backend means the default one, which SetUp made the memory backend.
    GSettings* s = g_settings_new_full(schema, nullptr, path);
    g_settings_schema_unref(schema);
    g_settings_schema_source_unref(source);
    g_settings_schema_source_unref(system);
    return s;
  }

  testing::TempDir schemas{"vantu-schemas"};
  testing::TempDir config{"vantu-config"};
};

TEST_F(DesktopTablesTest, EachDesktopAnswersInItsOwnWords) {
  // GNOME: the window manager's, shell's and media keys, and a custom keybinding that is not ours.
  g_setenv("XDG_CURRENT_DESKTOP", "GNOME", TRUE);
  GSettings* media = settings("org.gnome.settings-daemon.plugins.media-keys");
  // The list holds only paths and must end in null; the name and keys of each entry are stored
  // under its path.
  const gchar* customs[] = {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/",
                            "/io/vantu/desktop/keybindings/palette/", nullptr};
  g_settings_set_strv(media, "custom-keybindings", customs);
  // The entry can be released at once, because the value stays in the backend that the process
  // shares.
  const auto custom = [&](const char* path, const char* name, const char* binding) {
    GSettings* entry = settings("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path);
    g_settings_set_string(entry, "name", name);
    g_settings_set_string(entry, "binding", binding);
    g_object_unref(entry);
  };
  custom(customs[0], "Terminal", "<Control><Alt>Return");
  custom(customs[1], "vantu: 명령 창", "<Control>F9");

  struct Case {
    const char* chord;
    const char* holder;
  };
  const Case gnome[] = {
      {"Alt+space", "Activate the window menu"},
      {"Super+space", "입력 소스 전환"},
      {"Shift+Super+space", "입력 소스 전환"},
      {"Alt+F2", "Show the run command prompt"},
      {"Control+Alt+Return", "Terminal"},
      {"Control+F9", ""},  // our own entry is not the desktop's
      {"Control+Alt+Shift+KeyS", ""},
  };
  for (const auto& c : gnome) EXPECT_EQ(holder(c.chord), c.holder) << c.chord;

  // GNOME's own change of a key is read afresh.
  GSettings* wm = settings("org.gnome.desktop.wm.keybindings");
  const gchar* menu[] = {"<Super>F10", nullptr};
  g_settings_set_strv(wm, "activate-window-menu", menu);
  // The new list replaces the old one, so the former chord is free again.
  EXPECT_EQ(holder("Alt+space"), "");
  EXPECT_EQ(holder("Super+F10"), "Activate the window menu");

  // Input methods: fcitx5 by its file, IBus by its schema, each only while it is the input method.
  std::ofstream(config.path() / "fcitx5" / "config") << "[Hotkey/TriggerKeys]\n0=Control+space\n";
  EXPECT_EQ(holder("Control+space"), "");
  g_setenv("GTK_IM_MODULE", "fcitx", TRUE);
  EXPECT_EQ(holder("Control+space"), "fcitx5 입력기 전환");
  g_setenv("GTK_IM_MODULE", "ibus", TRUE);
  // Under GNOME, Super+space already has a holder; leaving GNOME shows that this answer comes from
  // IBus.
  g_setenv("XDG_CURRENT_DESKTOP", "XFCE", TRUE);
  EXPECT_EQ(holder("Super+space"), "IBus 입력기 전환");
  EXPECT_EQ(holder("Alt+space"), "") << "not GNOME: its tables are not read";

  // KDE without its service: the shortcut file.
  g_setenv("XDG_CURRENT_DESKTOP", "KDE", TRUE);
  fs::copy_file(kFixtures / "kglobalshortcutsrc", config.path() / "kglobalshortcutsrc");
  EXPECT_EQ(holder("Alt+Space"), "KRunner: KRunner");
  EXPECT_EQ(holder("Control+Alt+Space"), "");

  g_object_unref(wm);
  g_object_unref(media);
}

}  // namespace
}  // namespace vantu::platform
