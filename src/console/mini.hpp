#pragma once
// Mini windows as the rest of the application tells them apart: their labels, and the paths they may show.

#include <string_view>

namespace vantu::mini {

// "mini", or "mini-" followed by an unsigned 64-bit decimal number (one leading "+" allowed, no overflow).
bool is_mini_label(std::string_view label);

// A page of the console: starts with "/" but not with "//" ("/" alone is the console's root); may carry "?" and a
// query.
bool is_console_path(std::string_view path);

}  // namespace vantu::mini
