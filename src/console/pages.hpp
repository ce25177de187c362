#pragma once
// The built-in pages kept in pages/, compiled in.

#include <string_view>

namespace vantu::pages {

// The connection page: why the console cannot load, checking again by itself. Its body's data-default-cause
// ("server") names the cause shown when the address names none.
std::string_view connection_page();
// The recording indicator: listening with a live wave, received, an error, or nothing.
std::string_view recording_page();
// The work island: the running and waiting tasks with one task's title.
std::string_view work_island_page();

// The palette: search, chat, call and clipboard surfaces in one keyboard-driven page.
std::string_view palette_page();
// The gadget window's page: this computer's figures, sampled while the window shows.
std::string_view gadget_page();

// The call island's pill, driven through window.__vantuCall.
std::string_view call_island_page();

}  // namespace vantu::pages
