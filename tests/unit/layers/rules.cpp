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
    {"src/console", "src/capture/call.hpp"},              // a console load ends a live call
    {"src/console", "src/capture/clipboard.hpp"},         // the scheme serves the palette's clip images
    {"src/console", "src/capture/computer.hpp"},          // the scheme serves the computer-use border page
    {"src/console", "src/capture/downloads.hpp"},         // the preferences view shows the download folder
    {"src/console", "src/capture/files.hpp"},             // a launch-task action carries dropped files
    {"src/console", "src/capture/work_island.hpp"},       // a console load re-renders the work island
    {"src/console", "src/desktop/gadget.hpp"},            // the scheme serves the gadget's icons
    {"src/console", "src/desktop/notify.hpp"},            // the low-balance alert is a notification of our own
    {"src/console", "src/desktop/tray.hpp"},              // window titles follow the tray's recent tasks
    {"src/console", "src/palette/launcher.hpp"},          // the scheme serves the launcher's page
    {"src/console", "src/palette/palette.hpp"},           // the scheme serves its icons; an account change empties it
    {"src/console", "src/palette/spotlight.hpp"},         // an account change clears the desktop search items
    {"src/console", "src/palette/vantu.hpp"},             // an account change fetches the palette's service data again
    {"src/capture", "src/console/console.hpp"},           // a call's texts follow the locale
    {"src/capture", "src/console/windows.hpp"},           // a call is placed and ended through console actions
    {"src/capture", "src/palette/palette_panel.hpp"},     // a consent report and the island move the palette
    {"src/capture", "src/palette/context.hpp"},           // a paste is posted only where the keys reach the program
    {"src/desktop", "src/palette/palette.hpp"},           // the gadget finds the utilities in the application index
    {"src/desktop", "src/palette/spotlight.hpp"},         // turning desktop search off clears its items
    {"src/desktop", "src/capture/capture.hpp"},           // the capture chord starts a capture
    {"src/desktop", "src/capture/computer.hpp"},          // Control+Alt+Escape stops computer use
    {"src/desktop", "src/capture/done_sound.hpp"},        // a new done sound is played once
    {"src/desktop", "src/capture/selection.hpp"},         // the selection chord reads the selected text
    {"src/desktop", "src/capture/clipboard.hpp"},         // the gadget status counts the clips
    {"src/desktop", "src/capture/voice.hpp"},             // the voice chord talks while held
    {"src/desktop", "src/capture/work_island.hpp"},       // the work-island preference shows or hides it at once
    {"src/desktop", "src/console/mini.hpp"},              // the mini chord drops the mini window down
    {"src/desktop", "src/console/preferences_view.hpp"},  // the preferences commands answer the console's view
    {"src/desktop", "src/capture/files.hpp"},             // a notification's click hands its files to the launcher
    {"src/desktop", "src/capture/voice.hpp"},             // the voice chord's press and release
    {"src/desktop", "src/console/console_action.hpp"},    // notification answers go to the console
    {"src/desktop", "src/console/windows.hpp"},           // a notification's click opens the console
    {"src/desktop", "src/palette/launcher.hpp"},          // a notification's click opens the launcher
    {"src/desktop", "src/palette/palette_panel.hpp"},     // the palette chord hides the palette
    {"src/desktop", "src/palette/outbox.hpp"},            // the tray counts the outbox; briefings fall due in its zone
    {"src/desktop", "src/console/credits.hpp"},           // the tray shows the credit line and checks the alert
    // The menu's items reach the operations they name.
    {"src/desktop", "src/capture/ocr.hpp"},
    {"src/desktop", "src/capture/permissions.hpp"},
    {"src/desktop", "src/capture/versions.hpp"},
    {"src/desktop", "src/console/app_update.hpp"},
    {"src/desktop", "src/console/auth.hpp"},
    {"src/desktop", "src/console/console.hpp"},
    {"src/desktop", "src/console/console_state.hpp"},
    {"src/desktop", "src/console/diagnostics.hpp"},
    {"src/desktop", "src/console/updater.hpp"},
    {"src/palette", "src/capture/capture.hpp"},         // the launcher's capture command starts a capture
    {"src/palette", "src/capture/files.hpp"},           // the launcher and handed-over texts take dropped files
    {"src/palette", "src/capture/local.hpp"},           // remembered picks and queued texts are stamped with its clock
    {"src/palette", "src/capture/selection.hpp"},       // a saved command fills in the selected text
    {"src/palette", "src/capture/call.hpp"},            // the palette starts calls
    {"src/palette", "src/capture/color.hpp"},           // a built-in row starts the colour picker
    {"src/palette", "src/capture/ocr.hpp"},             // a built-in row copies a screen region's text
    {"src/palette", "src/console/mini.hpp"},            // a console row's alternate opens a mini window
    {"src/palette", "src/console/accounts.hpp"},        // account rows come from the saved accounts
    {"src/palette", "src/console/auth.hpp"},            // account rows and queued texts follow the signed-in account
    {"src/palette", "src/console/connection.hpp"},      // a hand-over asks whether the console can be reached
    {"src/palette", "src/console/console.hpp"},         // the context block's language
    {"src/palette", "src/console/console_action.hpp"},  // a hand-over is a launch-task action
    {"src/palette", "src/console/console_state.hpp"},
    {"src/palette", "src/console/deeplink.hpp"},        // an opened desktop search item shows in the console
    {"src/palette", "src/console/windows.hpp"},         // console actions reach the main window
    {"src/palette", "src/console/web_url.hpp"},         // a web row opens in the browser as a parsed address
    {"src/palette", "src/desktop/notify.hpp"},          // outbox notices
    {"src/palette", "src/desktop/tray.hpp"},            // the tray counts queued texts
    {"src/capture", "src/console/console_action.hpp"},  // a finished download is told to the console
    {"src/capture", "src/console/windows.hpp"},         // the console hears it through its main window
    {"src/capture", "src/palette/palette.hpp"},         // a download is previewed with the palette's preview
    {"src/capture", "src/desktop/notify.hpp"},          // new files in the download folder are offered
    {"src/capture", "src/palette/launcher.hpp"},        // push-to-talk dictates into the launcher
    {"src/capture", "src/desktop/tray.hpp"},            // the work island and the done sound read the tray feed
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
      "gtk/",
      "gdk/",
      "gdk-pixbuf/",
      "gdkx.h",
      "webkit2/",
      "webkit/",
      "jsc/",
      "JavaScriptCore/",
      "libsoup/",
      "glib.h",
      "glib/",
      "glib-object.h",
      "gobject/",
      "gio/",
      "gmodule.h",
      "X11/",
      "xcb/",
      "libsecret/",
      "libayatana-appindicator/",
      "libappindicator/",
      "libnotify/",
      "dbus/",
      "cairo.h",
      "cairo/",
      "pango/",
      "atk/",
      "canberra.h",
      "canberra-gtk.h",
  };
  rules.native_places = {"framework/gtk", "framework/plugins", "platform/linux"};
  return rules;
}

}  // namespace vantu::layers
