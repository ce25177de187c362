// The application scan over desktop entries read by GIO, on a temporary tree of folders.
#include <gtest/gtest.h>

#include "platform/desktop_apps.hpp"
#include "src/palette/apps.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::palette {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Writes small trees of desktop entries into a temporary folder and checks what the application
// scan and the lookup by desktop id make of them. The scan test hands its root folders over
// directly, while the lookup test sets the environment variables that the roots are derived from.
// Both write their entries with `entry`, which repeats the name under `Name[ko]` so that the
// expected names hold in a Korean locale too. `Exec` names a command found on the PATH, because
// GIO does not load an entry whose program it cannot find.
void entry(const fs::path& path, const std::string& name, const std::string& extra = "") {
  write_file(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nName[ko]=" + name + "\nExec=true\n" + extra);
}

TEST(AppScan, OneEntryPerIdInFolderOrderWithoutHiddenOnesSortedByName) {
  TempDir dir;
  const fs::path user = dir.path() / "user/applications";
  const fs::path system = dir.path() / "system/applications";
  entry(user / "editor.desktop", "Editor (mine)");
  entry(system / "editor.desktop", "Editor");
  entry(system / "zoom.desktop", "zoom");
  entry(system / "zebra.desktop", "Zebra");
  entry(system / "suite/writer.desktop", "Writer");
  // Two folders below the root, and absent from the expected lists, whereas `suite/writer.desktop`
  // one folder down is found.
  entry(system / "suite/deeper/calc.desktop", "Calc");
  entry(system / "helper.desktop", "Helper", "NoDisplay=true\n");
  // The user hides a system application by an entry of the same id.
  entry(user / "mail.desktop", "Mail", "NoDisplay=true\n");
  entry(system / "mail.desktop", "Mail");
  write_file(system / "notes.txt", "not an entry");
  // The suffix is matched with its case, so this entry stays out.
  entry(system / "Upper.DESKTOP", "Upper");

  auto apps = platform::gio_desktop_apps();
  // The order of the roots decides which entry owns an id: the user's `editor.desktop` wins over
  // the system's. The last root does not exist and must simply add nothing.
  const auto found = apps::scan({user, system, dir.path() / "missing/applications"}, *apps);
  std::vector<std::string> names, bundles;
  for (const auto& a : found) {
    names.push_back(a.name);
    bundles.push_back(a.bundle_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Editor (mine)", "Writer", "Zebra", "zoom"}));
  EXPECT_EQ(bundles, (std::vector<std::string>{"editor", "suite-writer", "zebra", "zoom"}));
  EXPECT_EQ(found.front().path, (user / "editor.desktop").string());
}

TEST(AppScan, FindsAnEntryByItsDesktopId) {
  TempDir dir;
  testing::ScopedEnv env{"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"};
  testing::ScopedEnv::set("XDG_DATA_HOME", (dir.path() / "user").c_str());
  testing::ScopedEnv::set("XDG_DATA_DIRS", (dir.path() / "system").c_str());
  entry(dir.path() / "system/applications/editor.desktop", "Editor");
  entry(dir.path() / "system/applications/suite/writer.desktop", "Writer");
  entry(dir.path() / "user/applications/editor.desktop", "Editor (mine)");

  EXPECT_EQ(apps::find_by_desktop_id("editor.desktop"), (dir.path() / "user/applications/editor.desktop").string());
  EXPECT_EQ(apps::find_by_desktop_id("suite-writer.desktop"),
            (dir.path() / "system/applications/suite/writer.desktop").string());
  EXPECT_EQ(apps::find_by_desktop_id("none.desktop"), std::nullopt);
  // Joined to the system root as it stands, this text would lead back to an entry that exists, so
  // the lookup has to refuse the id itself.
  EXPECT_EQ(apps::find_by_desktop_id("../applications/editor.desktop"), std::nullopt);

  // Without HOME and XDG_DATA_HOME only the system folders count.
  testing::ScopedEnv::set("XDG_DATA_HOME", nullptr);
  // HOME has to go as well, since the XDG default for the user's data folder is derived from it.
  testing::ScopedEnv::set("HOME", nullptr);
  EXPECT_EQ(apps::entry_roots(), (std::vector<fs::path>{dir.path() / "system/applications"}));
}

}  // namespace
}  // namespace vantu::palette
