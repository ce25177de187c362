/*
 * Creates the capture area's shared records and hands each to the application, which files it
 * under its type so that later code can look it up. The data folder is used for the clipboard
 * history alone; the other records are built without it.
 */
#include "src/capture/module.hpp"

#include <memory>

#include "base/log.hpp"
#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/downloads.hpp"
#include "src/capture/files.hpp"
#include "src/capture/local.hpp"
#include "src/capture/permissions.hpp"
#include "src/capture/recording.hpp"
#include "src/capture/voice.hpp"
#include "src/capture/work_island.hpp"
#include "src/palette/palette.hpp"

namespace vantu::capture {

void install(framework::App& app, const std::filesystem::path& data_dir) {
  app.manage(std::make_shared<downloads::Downloads>());
  app.manage(std::make_shared<files::DroppedFiles>());
  app.manage(std::make_shared<local::LocalAccess>());
  app.manage(std::make_shared<call::Calls>());
  const std::filesystem::path clipboard_dir = data_dir / "clipboard";
  app.manage(std::make_shared<clipboard::ClipboardHistory>(clipboard_dir, clipboard::load_history(clipboard_dir)));
  // The count is read back from the managed record, so this must come after its registration.
  log::info("vantu_desktop::clipboard", "clipboard history",
            {{"items", clipboard::clip_count(app.state<clipboard::ClipboardHistory>())}});
  app.manage(std::make_shared<computer::ComputerUse>());
  app.manage(std::make_shared<recording::Indicator>());
  app.manage(std::make_shared<voice::Voice>());
  app.manage(std::make_shared<work_island::WorkIsland>());
  // The permission summary looks this record up when its settings button is pressed, and the press
  // does nothing if the record is absent.
  app.manage(std::make_shared<permissions::PaneOpener>(permissions::PaneOpener{&palette::open_system_settings}));
}

}  // namespace vantu::capture
