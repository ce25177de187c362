/*
 * Wraps state records in shared pointers and hands them to the framework through app.manage,
 * keeping nothing here. AppState and Screens arrive already built from the caller; the other
 * records are constructed on the spot, and of those ClipboardHistory alone needs an argument, a
 * path taken from AppState. register_records chains the steps for a start-up that needs nothing in
 * between, and leaves out register_screens, which has to be called separately.
 */
#include "src/startup/managed.hpp"

#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/downloads.hpp"
#include "src/capture/files.hpp"
#include "src/capture/local.hpp"
#include "src/console/app_update.hpp"
#include "src/console/screens.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/context.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/search.hpp"

namespace vantu::state {

void register_app_state(framework::App& app, std::shared_ptr<AppState> state) { app.manage(std::move(state)); }

void register_app_update(framework::App& app) { app.manage(std::make_shared<app_update::AppUpdate>()); }

void register_window_records(framework::App& app) {
  app.manage(std::make_shared<menu::Zoom>());
  app.manage(std::make_shared<downloads::Downloads>());
  app.manage(std::make_shared<files::DroppedFiles>());
  app.manage(std::make_shared<search::SearchIndex>());
  app.manage(std::make_shared<local::LocalAccess>());
  app.manage(std::make_shared<palette::Palette>());
  app.manage(std::make_shared<call::Calls>());
}

void register_clipboard_history(framework::App& app, const AppState& state) {
  // With a data_dir of /home/u/data the history is given /home/u/data/clipboard. The state is read
  // only for this path, and no reference to it is passed on.
  app.manage(std::make_shared<clipboard::ClipboardHistory>(state.data_dir / "clipboard"));
}

void register_session_records(framework::App& app) {
  app.manage(std::make_shared<computer::ComputerUse>());
  app.manage(std::make_shared<context::Contexts>());
}

void register_outbox(framework::App& app) { app.manage(std::make_shared<outbox::Outbox>()); }

void register_tray(framework::App& app) { app.manage(std::make_shared<tray::Tray>()); }

void register_gadget(framework::App& app) { app.manage(std::make_shared<gadget::Gadget>()); }

void register_records(framework::App& app, std::shared_ptr<AppState> state) {
  // Bound before the std::move below empties the pointer, since the clipboard step still needs
  // data_dir. The reference doesn't own the object, so it relies on the registered pointer keeping
  // AppState alive.
  const AppState& ref = *state;
  register_app_state(app, std::move(state));
  register_app_update(app);
  register_window_records(app);
  register_clipboard_history(app, ref);
  register_session_records(app);
  register_outbox(app);
  register_tray(app);
  register_gadget(app);
}

void register_screens(framework::App& app, std::shared_ptr<screens::Screens> screens) {
  app.manage(std::move(screens));
}

}  // namespace vantu::state
