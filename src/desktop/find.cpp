/*
 * Runs find-in-page operations in the focused console window by evaluating the script and one call
 * on its global.
 */
#include "src/desktop/find.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/console/mini.hpp"
#include "src/console/windows.hpp"

namespace vantu::find {

std::string eval_text(std::string_view operation) {
  std::string out(script());
  // The line break and semicolon end whatever the script's last line leaves open, and the `&&`
  // skips the call when the global was not set.
  out += "\n;window.__vantuFind && window.__vantuFind.";
  out += operation;
  out += ';';
  return out;
}

framework::WindowPtr target(framework::App& app) {
  for (auto& window : app.windows()) {
    const std::string& label = window->label();
    if (label != windows::kMainLabel && !mini::is_mini_label(label)) continue;
    // A window whose focus cannot be read is passed over.
    auto focused = window->is_focused();
    // Returning here keeps the first match in window order.
    if (focused && *focused) return window;
  }
  return nullptr;
}

void run(framework::App& app, std::string_view operation) {
  auto window = target(app);
  if (!window) return;
  if (auto st = window->eval(eval_text(operation)); !st)
    log::debug("vantu_desktop::find", "find in page: " + st.error().text());
}

}  // namespace vantu::find
