// The desktop's input-source chords: the accelerator texts GSettings holds, and reading them from the window
// manager's keybindings through GSettings' memory backend (the schemas as gsettings-desktop-schemas installs them).
#include "platform/system_hotkeys.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

constexpr const char* kSystemSchemas = "/usr/share/glib-2.0/schemas";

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
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_accelerator_text(c.gtk), c.ours) << c.gtk;
}

TEST(SystemHotkeysTest, ReadsTheWindowManagersInputSourceKeys) {
  // The memory backend: nothing leaves the process, and the values a test sets are the ones read back.
  ASSERT_EQ(g_setenv("GSETTINGS_BACKEND", "memory", TRUE), TRUE);
  GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(kSystemSchemas, nullptr, FALSE, nullptr);
  ASSERT_NE(source, nullptr);
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.wm.keybindings", FALSE);
  ASSERT_NE(schema, nullptr) << "gsettings-desktop-schemas is not installed";
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);

  auto hotkeys = linux_system_hotkeys(kSystemSchemas);
  EXPECT_EQ(hotkeys->input_source_chords(),
            (std::vector<std::string>{"Super+space", "XF86Keyboard", "Shift+Super+space", "Shift+XF86Keyboard"}))
      << "the schema's defaults";

  const gchar* forward[] = {"<Control>space", nullptr};
  const gchar* backward[] = {nullptr};
  ASSERT_TRUE(g_settings_set_strv(settings, "switch-input-source", forward));
  ASSERT_TRUE(g_settings_set_strv(settings, "switch-input-source-backward", backward));
  EXPECT_EQ(hotkeys->input_source_chords(), std::vector<std::string>{"Control+space"});

  testing::TempDir empty("vantu-schemas");
  EXPECT_TRUE(linux_system_hotkeys(empty.path())->input_source_chords().empty()) << "no schema, no chords";

  g_object_unref(settings);
  g_settings_schema_unref(schema);
  g_settings_schema_source_unref(source);
}

}  // namespace
}  // namespace vantu::platform
