// The layer table. When the tree gains a folder or an area needs another area's header, change it here.
#include "tests/unit/layers/checker.hpp"

namespace vantu::layers {
namespace {

struct AreaEdge {
  const char* from;    // the area that includes
  const char* header;  // the one header of another area it may include
};

// Every edge from one area to another, one exact header each. Keep it to what the code needs.
constexpr AreaEdge kAreaEdges[] = {
    {"src/console", "src/capture/call.hpp"},         // a console load ends a live call
    {"src/console", "src/capture/clipboard.hpp"},    // the scheme serves the palette's clip images
    {"src/console", "src/capture/computer.hpp"},     // the scheme serves the computer-use border page
    {"src/console", "src/capture/downloads.hpp"},    // the preferences view shows the download folder
    {"src/console", "src/capture/files.hpp"},        // a launch-task action carries dropped files
    {"src/console", "src/capture/work_island.hpp"},  // a console load re-renders the work island
    {"src/console", "src/desktop/gadget.hpp"},       // the scheme serves the gadget's icons
    {"src/console", "src/desktop/tray.hpp"},         // window titles follow the tray's recent tasks
    {"src/console", "src/palette/palette.hpp"},      // the scheme serves its icons; an account change empties it
    {"src/console", "src/palette/spotlight.hpp"},    // an account change clears the desktop search items
    {"src/desktop", "src/palette/palette.hpp"},      // the gadget finds the utilities in the application index
    {"src/desktop", "src/capture/files.hpp"},        // a notification's click hands its files to the launcher
    {"src/desktop", "src/console/console_action.hpp"},  // notification answers go to the console
    {"src/desktop", "src/console/windows.hpp"},      // a notification's click opens the console
    {"src/desktop", "src/palette/launcher.hpp"},     // a notification's click opens the launcher
    {"src/palette", "src/capture/files.hpp"},        // the launcher takes dropped files
    {"src/palette", "src/capture/local.hpp"},        // remembered picks are stamped with its clock
    {"src/palette", "src/console/accounts.hpp"},     // account rows come from the saved accounts
    {"src/palette", "src/console/auth.hpp"},         // account rows leave out the signed-in account
    {"src/palette", "src/console/console_state.hpp"},
};

constexpr const char* kAreas[] = {"src/console", "src/palette", "src/capture", "src/desktop"};

Layer area(const std::string& folder) {
  Layer layer{folder, {"base", "framework", "platform", "src/app", "src/config", folder}};
  for (const AreaEdge& edge : kAreaEdges)
    if (folder == edge.from) layer.may_include.emplace_back(edge.header);
  return layer;
}

}  // namespace

Rules project_rules() {
  Rules rules;
  rules.scanned = {"base", "framework", "platform", "src", "ui"};
  rules.layers = {
      {"base", {"base"}},
      {"framework", {"base", "framework"}},
      {"platform", {"base", "platform"}},
      {"src/app", {"base", "framework", "platform", "src/app"}},
      {"src/config", {"base", "src/config"}},
      {"src/startup", {"*"}},
      // The set-up shell is built to WebAssembly as well: nothing of ours but the base headers compiles there.
      {"ui", {"base", "ui"}},
  };
  for (const char* folder : kAreas) rules.layers.push_back(area(folder));
  rules.native_headers = {
      "gtk/",     "gdk/",    "gdk-pixbuf/", "gdkx.h",     "webkit2/", "webkit/", "jsc/",
      "JavaScriptCore/",     "libsoup/",    "glib.h",     "glib/",    "glib-object.h",
      "gobject/", "gio/",    "gmodule.h",   "X11/",       "libsecret/",
      "libayatana-appindicator/",           "libappindicator/",     "libnotify/",
      "dbus/",    "cairo.h", "cairo/",      "pango/",     "atk/",     "canberra.h", "canberra-gtk.h",
  };
  rules.native_places = {"framework/gtk", "framework/plugins", "platform/linux"};
  return rules;
}

}  // namespace vantu::layers
