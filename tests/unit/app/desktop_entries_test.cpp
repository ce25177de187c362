// The shared desktop-entry index, the process → application lookup over it, and the settings panes each desktop
// can open.
#include <gtest/gtest.h>

#include "src/app/desktop_entries.hpp"
#include "src/app/settings_panes.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu {
namespace {

namespace fs = std::filesystem;
using desktop_entries::Entry;
using settings_panes::Desktop;

// The trailing action group carries an Exec line of its own, so a reader that runs past the main
// group would report the program as "other".
std::string app(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra + "[Desktop Action new]\nExec=other\n";
}

TEST(DesktopEntriesTest, ReadsProgramAndWindowClassOncePerId) {
  testing::TempDir dir;
  const fs::path user = dir.path() / "user/applications";
  const fs::path sys = dir.path() / "sys/applications";
  testing::write_file(user / "firefox-esr.desktop",
                      app("Firefox (mine)", "Exec=/usr/lib/firefox-esr/firefox-esr %u\n"));
  // Same id as the user's file but in the folder passed second to the scan, so this one has to
  // lose.
  testing::write_file(sys / "firefox-esr.desktop", app("Firefox", "Exec=firefox-esr %u\n"));
  testing::write_file(sys / "code.desktop", app("Code",
                                                "Exec=env GDK_BACKEND=x11 \"/usr/share/code/my code\" --new-window\n"
                                                "StartupWMClass=Code\n"));
  // The file sits one folder down, and the folder becomes part of its id: kde/konsole.desktop is
  // expected as kde-konsole.desktop. A NoDisplay entry is kept and flagged, not left out.
  testing::write_file(sys / "kde/konsole.desktop", app("Konsole", "Exec=konsole\nNoDisplay=true\n"));

  const auto entries = desktop_entries::scan({user, sys});
  // Four files give three entries because firefox-esr.desktop occurs twice. The indexes below also
  // fix the order: the user folder's entry, then code and konsole from the system folder.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "firefox-esr.desktop");
  EXPECT_EQ(entries[0].program, "/usr/lib/firefox-esr/firefox-esr") << "the user's entry wins";
  EXPECT_EQ(entries[1].program, "/usr/share/code/my code") << "env and its settings passed over, quotes read";
  EXPECT_EQ(entries[1].wm_class, "Code");
  EXPECT_EQ(entries[2].id, "kde-konsole.desktop");
  EXPECT_TRUE(entries[2].no_display);
}

// Covers the ways a process can be tied to an entry: by its program's path, by a bare program
// name, by window class and by id. The fifth value of each entry is the window class and the last
// one marks it as hidden.
TEST(DesktopEntriesTest, AProcessFindsItsApplicationsEntry) {
  const std::vector<Entry> entries{
      {"gnome-sound-panel.desktop", "/a/gnome-sound-panel.desktop", "Sound", "gnome-control-center", "", true},
      {"org.gnome.Settings.desktop", "/a/org.gnome.Settings.desktop", "Settings", "gnome-control-center", "", false},
      {"firefox-esr.desktop", "/a/firefox-esr.desktop", "Firefox", "/usr/lib/firefox-esr/firefox-esr", "", false},
      {"code.desktop", "/a/code.desktop", "Code", "/usr/share/code/code", "Code", false},
      {"org.kde.konsole.desktop", "/a/org.kde.konsole.desktop", "Konsole", "konsole", "", false},
      {"slack.desktop", "/a/slack.desktop", "Slack", "/usr/bin/launch-slack", "", false},
  };
  struct Case {
    std::string executable, name;
    std::optional<std::string> entry;
  };
  // Linux cuts a process name to 15 characters, hence "gnome-control-c"; the executable path has
  // to settle that case. Two entries share its program and the hidden Sound panel is listed first,
  // so taking the first match would give the wrong answer.
  const Case cases[] = {
      {"/usr/bin/gnome-control-center", "gnome-control-c", "org.gnome.Settings.desktop"},  // shown entries first
      {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr", "firefox-esr.desktop"},
      {"/usr/share/code/code", "code", "code.desktop"},
      {"/opt/elsewhere/Code", "Code", "code.desktop"},             // the window class
      {"/usr/bin/konsole", "konsole", "org.kde.konsole.desktop"},  // a program looked up in PATH
      {"/usr/lib/slack/slack", "slack", "slack.desktop"},          // the id
      {"/usr/bin/python3.11", "python3", std::nullopt},
      {"", "kworker/0:1", std::nullopt},
  };
  for (const auto& c : cases) {
    const Entry* found = desktop_entries::for_process(entries, c.executable, c.name);
    // Turning the pointer into an optional lets "no entry found" be compared with the expected
    // nullopt without reading through null.
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.entry) << c.executable;
  }
}

TEST(DesktopEntriesTest, TheSharedIndexFollowsTheDataFolders) {
  testing::TempDir dir;
  testing::ScopedEnv env{"XDG_DATA_HOME", "XDG_DATA_DIRS"};
  testing::ScopedEnv::set("XDG_DATA_HOME", (dir.path() / "one").c_str());
  // This folder is never created. Leaving the variable unset would bring in the standard system
  // folders, and the result would depend on what the machine has installed.
  testing::ScopedEnv::set("XDG_DATA_DIRS", (dir.path() / "none").c_str());
  testing::write_file(dir.path() / "one/applications/a.desktop", app("A"));
  // Both files exist before the first lookup, so the later change in the answers can come only
  // from the changed variable.
  testing::write_file(dir.path() / "two/applications/b.desktop", app("B"));
  EXPECT_TRUE(desktop_entries::find("a.desktop"));
  EXPECT_EQ(desktop_entries::shared(), desktop_entries::shared()) << "one scan while nothing changes";
  // Changing the variable is enough: no refresh is requested, yet the next lookup has to see the
  // new folder and forget the old one.
  testing::ScopedEnv::set("XDG_DATA_HOME", (dir.path() / "two").c_str());
  EXPECT_FALSE(desktop_entries::find("a.desktop"));
  EXPECT_TRUE(desktop_entries::find("b.desktop"));
}

TEST(SettingsPanesTest, EachDesktopOpensItsOwnScreenWhenInstalled) {
  // The value can be a colon-separated list, and one known part is enough: "ubuntu:GNOME" counts
  // as Gnome. An empty or unknown value falls to Other.
  EXPECT_EQ(settings_panes::desktop_from("ubuntu:GNOME"), Desktop::Gnome);
  EXPECT_EQ(settings_panes::desktop_from("KDE"), Desktop::Kde);
  EXPECT_EQ(settings_panes::desktop_from("XFCE"), Desktop::Other);
  EXPECT_EQ(settings_panes::desktop_from(""), Desktop::Other);

  // All four are hidden entries, as settings panels usually are, so the pane lookup must not skip
  // entries marked that way.
  const std::vector<Entry> installed{
      {"gnome-keyboard-panel.desktop", "/g/k", "Keyboard", "gnome-control-center", "", true},
      {"gnome-notifications-panel.desktop", "/g/n", "Notifications", "gnome-control-center", "", true},
      {"kcm_keyboard.desktop", "/k/k", "Keyboard", "systemsettings", "", true},
      {"kcm_access.desktop", "/k/a", "Accessibility", "systemsettings", "", true},
  };
  // Stands in for the search for installed programs. It knows nothing of systemsettings, so the
  // KDE cases pass only if the command is built on kcmshell5 and not on the program named in the
  // entry.
  const auto programs = [](const std::string& name) -> std::optional<std::string> {
    if (name == "gnome-control-center" || name == "kcmshell5") return "/usr/bin/" + name;
    return std::nullopt;
  };
  struct Case {
    Desktop desktop;
    std::string_view pane;
    std::optional<std::string> opens;  // the command, or none: the cannot-open text
  };
  // The same pane leads to a different command per desktop: the keyboard pane becomes
  // "gnome-control-center keyboard" on Gnome and "kcmshell5 kcm_keyboard" on KDE. On Other it
  // opens nothing, although the entries of both desktops are installed.
  const Case cases[] = {
      {Desktop::Gnome, "com.apple.Keyboard-Settings.extension", "/usr/bin/gnome-control-center keyboard"},
      {Desktop::Gnome, "com.apple.preference.notifications", "/usr/bin/gnome-control-center notifications"},
      {Desktop::Gnome, "com.apple.Sound-Settings.extension", std::nullopt},  // a panel not installed
      {Desktop::Gnome, "com.apple.preference.security?Privacy_ScreenCapture", std::nullopt},
      {Desktop::Kde, "com.apple.Keyboard-Settings.extension", "/usr/bin/kcmshell5 kcm_keyboard"},
      {Desktop::Kde, "com.apple.preference.security?Privacy_Accessibility", "/usr/bin/kcmshell5 kcm_access"},
      {Desktop::Kde, "com.apple.Wallpaper-Settings.extension", std::nullopt},  // no module for it
      {Desktop::Kde, "com.apple.Notifications-Settings.extension", std::nullopt},
      {Desktop::Other, "com.apple.Keyboard-Settings.extension", std::nullopt},
      {Desktop::Gnome, "com.apple.Siri-Settings.extension", std::nullopt},  // no such pane anywhere
  };
  for (const auto& c : cases) {
    auto argv = settings_panes::command(c.desktop, c.pane, installed, programs);
    // The two calls must agree, so that a pane reported as present can be opened with these
    // programs and an absent one is refused.
    EXPECT_EQ(settings_panes::has_pane(c.desktop, c.pane, installed), c.opens.has_value()) << c.pane;
    if (c.opens) {
      ASSERT_TRUE(argv.ok()) << c.pane;
      EXPECT_EQ((*argv)[0] + " " + (*argv)[1], *c.opens);
    } else {
      ASSERT_FALSE(argv.ok()) << c.pane;
      EXPECT_EQ(argv.error().text(), settings_panes::kCannotOpen) << c.pane;
    }
  }
  // Installed, but nothing here to show it.
  const auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  // The loop above found this very pane present, since has_pane looks only at the entries. The
  // command still has to fail when the program lookup comes back empty.
  EXPECT_EQ(
      settings_panes::command(Desktop::Kde, "com.apple.Keyboard-Settings.extension", installed, none).error().text(),
      settings_panes::kCannotOpen);
}

}  // namespace
}  // namespace vantu
