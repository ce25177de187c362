#pragma once
// The palette, gadget and launcher panels as start-up and the window events need them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantu::framework {
class App;
class Window;
}  // namespace vantu::framework

namespace vantu::palette {

// The palette's copy of the data folder (parent of palette-picks.json), stored before its window exists.
void set_data_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> data_dir();

// Hides the palette; when it had taken the call island's place, the island shows again.
void hide_palette(framework::App& app);
// The palette lost the keyboard: hidden unless the keyboard comes back at once (one of our global chords takes it
// for as long as its keys are held). Main thread.
void palette_lost_focus(framework::App& app);
// Whether the palette is up with the keyboard, counting a loss to the key grab of a chord pressed just now: the
// palette chord then hides it rather than showing it again. Main thread.
bool palette_has_keyboard(framework::App& app);
// Places the palette under the pointer, tells its page what to show ("palette://shown") and brings it to the front
// with the keyboard, on a surface ("call", "clipboard") with a query. The call island steps aside meanwhile.
// Before its page has loaded, a show starts that load and waits for it (see track_page).
void show_palette(framework::App& app, std::optional<std::string> surface, std::optional<std::string> query);
// From now on a show waits for the palette's page, which start-up loads some time after the first window: until
// page_ready, the last show asked for is kept and made then.
void track_page(framework::App& app);
// The palette's page has loaded and listens. Main thread.
void page_ready(framework::App& app);
// The page listens to its shows (its listeners register after its load has finished): a show it was told of
// before that, whose keys are still held, is told again.
void page_listens(framework::App& app);
// The page has taken in show number `seq` ("palette://keys") and its field has the focus: when that is the latest
// show, the keys the window held since then go to it, in order.
void input_ready(framework::App& app, std::uint64_t seq);

namespace panel {
// Turns a window (palette, gadget) into a floating panel that may take focus. Main thread only.
void install(framework::Window& window);
// Brings a panel to the front and gives it the keyboard. Main thread only: elsewhere it logs a warning.
void order_front(framework::Window& window);
}  // namespace panel

}  // namespace vantu::palette

namespace vantu::launcher {

// Focus left the launcher: it keeps it when it was shown moments ago, else hides (launcher module).
void blur_guard(framework::Window& window);
// Files dropped on the launcher: registered and handed to its page (launcher module).
void send_dropped_files(framework::App& app, const std::vector<std::string>& paths);

}  // namespace vantu::launcher
