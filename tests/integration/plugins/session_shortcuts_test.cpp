// GNOME's custom keybindings as the application writes them, through GSettings' memory backend with the schemas
// gnome-settings-daemon installs: one entry per chord under our own path, kept in step and removed with its chord.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "framework/plugins/global_shortcuts.hpp"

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

}  // namespace
}  // namespace vantu::framework::plugins
