// GNOME's custom keybindings as the application writes them, through GSettings' memory backend with the schemas
// gnome-settings-daemon installs: one entry per chord under our own path, kept in step and removed with its chord.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "framework/plugins/global_shortcuts.hpp"
#include "tests/support/scoped_env.hpp"

namespace vantu::framework::plugins {
namespace {

constexpr const char* kMedia = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kTheirs = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

Accelerator chord(std::string_view text) { return *parse_accelerator(text); }

TEST(GtkAcceleratorTest, ChordsAsGnomeStoresThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"Control+Space", "<Control>space"},       {"Control+Super+KeyV", "<Control><Super>v"},
      {"Alt+Shift+S", "<Alt><Shift>s"},          {"F5", "F5"},
      {"Control+Alt+Digit3", "<Control><Alt>3"}, {"Super+Backquote", "<Super>grave"},
  };
  for (const auto& [ours, gtk] : cases) EXPECT_EQ(gtk_accelerator(chord(ours)), gtk) << ours;
}

class GnomeKeybindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kMedia, TRUE) : nullptr;
    if (schema == nullptr) GTEST_SKIP() << "gnome-settings-daemon's schemas are not installed";
    g_settings_schema_unref(schema);
    media = g_settings_new(kMedia);
    const gchar* theirs[] = {kTheirs, "/io/vantu/desktop/keybindings/mini/", nullptr};
    g_settings_set_strv(media, "custom-keybindings", theirs);  // the user's own, and one a previous run left
  }
  void TearDown() override {
    if (media != nullptr) g_object_unref(media);
  }

  std::vector<std::string> listed() {
    std::vector<std::string> out;
    gchar** paths = g_settings_get_strv(media, "custom-keybindings");
    for (gchar** p = paths; *p != nullptr; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    return out;
  }
  std::string entry(const char* path, const char* key) {
    GSettings* s = g_settings_new_with_path(kCustom, path);
    gchar* v = g_settings_get_string(s, key);
    std::string out(v);
    g_free(v);
    g_object_unref(s);
    return out;
  }

  GSettings* media = nullptr;
};

TEST_F(GnomeKeybindingsTest, OneEntryPerChordKeptInStepAndRemovedWithIt) {
  auto opened = GnomeCustomKeybindings::open({.program = "/opt/my vantu/vantu", .schema_dir = {}});
  ASSERT_TRUE(opened) << opened.error().text();
  auto& keys = **opened;
  EXPECT_FALSE(keys.reports_releases());
  EXPECT_EQ(listed(), std::vector<std::string>{kTheirs}) << "what a previous run left is taken back; theirs stays";

  ASSERT_TRUE(keys.register_named(chord("Control+Space"), {"palette", "명령 창"}));
  const char* palette = "/io/vantu/desktop/keybindings/palette/";
  EXPECT_EQ(listed(), (std::vector<std::string>{kTheirs, palette}));
  EXPECT_EQ(entry(palette, "name"), "vantu: 명령 창");
  EXPECT_EQ(entry(palette, "command"), "'/opt/my vantu/vantu' --shortcut palette");
  EXPECT_EQ(entry(palette, "binding"), "<Control>space");
  EXPECT_TRUE(keys.is_registered(chord("Control+Space")));

  // A changed chord rewrites the same entry.
  ASSERT_TRUE(keys.unregister_shortcut(chord("Control+Space")));
  ASSERT_TRUE(keys.register_named(chord("Control+Alt+KeyP"), {"palette", "명령 창"}));
  EXPECT_EQ(entry(palette, "binding"), "<Control><Alt>p");
  EXPECT_EQ(listed(), (std::vector<std::string>{kTheirs, palette}));

  // A cleared chord takes its entry away.
  ASSERT_TRUE(keys.unregister_shortcut(chord("Control+Alt+KeyP")));
  EXPECT_EQ(listed(), std::vector<std::string>{kTheirs});
  EXPECT_EQ(entry(palette, "binding"), "");
  EXPECT_FALSE(keys.is_registered(chord("Control+Alt+KeyP")));

  // An id that is no path element is refused before anything is written.
  EXPECT_FALSE(keys.register_named(chord("Control+KeyJ"), {"../x", "x"}));
  EXPECT_EQ(listed(), std::vector<std::string>{kTheirs});

  // Entries outlive the program: their chord starts it.
  ASSERT_TRUE(keys.register_named(chord("Alt+Shift+KeyS"), {"capture", "화면 캡처해 맡기기"}));
  opened->reset();
  EXPECT_EQ(listed(), (std::vector<std::string>{kTheirs, "/io/vantu/desktop/keybindings/capture/"}));
}

// The session's mechanism decides whether our entries may stay: only a GNOME Wayland session runs its chords
// through them; everywhere else (GNOME on Xorg runs them too) an entry another session wrote would fire beside
// this session's own, on a chord the user may have changed since.
TEST_F(GnomeKeybindingsTest, EntriesGoInSessionsThatUseAnotherMechanism) {
  const char* left = "/io/vantu/desktop/keybindings/palette/";
  struct Case {
    const char* session;
    const char* desktop;
    bool stay;
  };
  const Case cases[] = {
      {"x11", "GNOME", false},     // GNOME on Xorg: key grabs
      {"x11", "", false},          // openbox and friends
      {"wayland", "KDE", false},   // kglobalaccel
      {"wayland", "sway", false},  // nothing to hand chords to
      {"wayland", "ubuntu:GNOME", true},
  };
  // No display and no session bus: each mechanism fails to open, which changes nothing about the entries.
  testing::ScopedEnv env{"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                         "WAYLAND_DISPLAY"};
  g_unsetenv("WAYLAND_DISPLAY");
  g_setenv("DISPLAY", ":8731", TRUE);
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
  for (const Case& c : cases) {
    const gchar* paths[] = {kTheirs, left, nullptr};
    g_settings_set_strv(media, "custom-keybindings", paths);
    GSettings* written = g_settings_new_with_path(kCustom, left);
    g_settings_set_string(written, "binding", "<Control>space");
    g_object_unref(written);
    g_setenv("XDG_SESSION_TYPE", c.session, TRUE);
    g_setenv("XDG_CURRENT_DESKTOP", c.desktop, TRUE);

    auto opened = open_session_shortcuts([](std::function<void()>) {}, [](const Accelerator&, KeyState) {});
    const std::string label = std::string(c.session) + "/" + c.desktop;
    if (c.stay) {
      // The mechanism itself: it takes back what is left and writes the current chords as they register.
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_EQ((*opened)->kind(), "gnome-custom-keybindings");
      EXPECT_EQ(listed(), std::vector<std::string>{kTheirs}) << label;
    } else {
      EXPECT_EQ(listed(), std::vector<std::string>{kTheirs}) << label << ": the user's own stays, ours goes";
      EXPECT_EQ(entry(left, "binding"), "") << label;
    }
  }
  EXPECT_EQ(GnomeCustomKeybindings::remove_all_entries(), 0u) << "nothing of ours left";
}

TEST(KeybindingCommandTest, TheProgramQuotedForAShellWithTheAction) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"/usr/bin/vantu", "palette"}, "'/usr/bin/vantu' --shortcut palette"},
      {{"/opt/my vantu/vantu", "capture"}, "'/opt/my vantu/vantu' --shortcut capture"},
      {{"/home/o'neil/vantu", "mini"}, "'/home/o'\\''neil/vantu' --shortcut mini"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(keybinding_command(in.first, in.second), want) << in.first;
}

}  // namespace
}  // namespace vantu::framework::plugins
