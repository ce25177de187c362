#pragma once
// The built-in pages kept in pages/, compiled in.

#include <string_view>

namespace vantu::pages {

// The connection page: why the console cannot load, checking again by itself. Its body's data-default-cause
// ("server") names the cause shown when the address names none.
std::string_view connection_page();

}  // namespace vantu::pages
