#pragma once
// Find in page: a find bar over the text of a console page, installed by evaluating the find script in the
// focused console window (pages/find.js, compiled in) followed by one call on its global.

#include <string>
#include <string_view>

#include "framework/window.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::find {

// The find script's text.
std::string_view script();

// The script, a line break, then the call of `operation` ("open()", "next(1)", "next(-1)") on its global.
std::string eval_text(std::string_view operation);

// The first console window (`main` or a mini window) that has the keyboard focus; none when another window or
// no window of ours has it.
framework::WindowPtr target(framework::App& app);

// Evaluates eval_text(operation) in the target; nothing without one.
void run(framework::App& app, std::string_view operation);

}  // namespace vantu::find
