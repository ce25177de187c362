/*
 * Reports and ends a computer use session and supplies the page drawn as a border on screen
 * meanwhile. The session sits in shared state behind a mutex, and stopping takes it out under the
 * lock before anything else happens. The stop shortcut, the border windows and the audit entry are
 * then dealt with outside the lock. The page gets the application's name from its "app" query
 * parameter.
 */
#include "src/capture/computer.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/capture/local.hpp"

namespace vantu::computer {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::computer";

// The application's name goes in as text only. The animation runs while the page is shown; clicks are the
// window's business (it takes no pointer events).
constexpr std::string_view kBorderPage = R"(<!doctype html>
<html lang="ko">
<head>
<meta charset="utf-8">
<title>vantu 컴퓨터 사용 중</title>
<style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
.frame {
  position: fixed; inset: 0; box-sizing: border-box; pointer-events: none;
  border: 4px solid #8b7cf6; box-shadow: inset 0 0 24px rgba(139, 124, 246, .55);
  animation: glow 2s ease-in-out infinite;
}
.paused .frame { animation-play-state: paused; }
@keyframes glow { 50% { border-color: #c4b8ff; box-shadow: inset 0 0 36px rgba(139, 124, 246, .8); } }
@media (prefers-reduced-motion: reduce) { .frame { animation: none; } }
.label {
  position: fixed; top: 10px; left: 50%; transform: translateX(-50%);
  padding: 6px 14px; border-radius: 999px; background: rgba(20, 20, 24, .88); color: #fff;
  font: 13px/1.4 system-ui, -apple-system, "Apple SD Gothic Neo", "Noto Sans CJK KR", sans-serif;
  white-space: nowrap;
}
kbd {
  font: inherit; margin-left: 2px; padding: 0 4px;
  border: 1px solid rgba(255, 255, 255, .35); border-radius: 4px;
}
</style>
</head>
<body>
<div class="frame"></div>
<div class="label"><span id="text"></span><kbd>Ctrl+Alt+Esc</kbd></div>
<script>
const app = new URLSearchParams(location.search).get('app') ?? '';
const ko = (navigator.language || 'ko').toLowerCase().startsWith('ko');
document.getElementById('text').textContent = ko
  ? `vantu 가 “${app}” 을(를) 쓰는 중 · 멈추기 `
  : `vantu is using “${app}” · stop with `;
const pause = () => document.documentElement.classList.toggle('paused', document.hidden);
document.addEventListener('visibilitychange', pause);
pause();
</script>
</body>
</html>
)";

}  // namespace

bool is_border_label(std::string_view label) {
  if (!label.starts_with(kBorderLabelPrefix)) return false;
  const std::string_view number = label.substr(kBorderLabelPrefix.size());
  // The empty check is needed because all_of is true for an empty range: the bare prefix would
  // pass as a border. The prefix with 12 is accepted, with 1a it is not.
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

json::Value status(ComputerUse& use) {
  std::lock_guard lock(use.mu);
  // No session is answered as JSON null, while a session without a bundle id keeps the "bundleId"
  // key with a null value.
  if (!use.session) return nullptr;
  json::Value out = json::Value::object();
  out["pid"] = use.session->pid;
  out["name"] = use.session->name;
  out["bundleId"] = json::or_null(use.session->bundle_id);
  return out;
}

void stop(framework::App& app, std::string_view reason) {
  // Moved out in the inner block so that the lock is released before the calls below. Of two stops
  // at the same moment only one gets the session; the other returns early, so a session is audited
  // once.
  std::optional<Session> session;
  {
    auto& use = app.state<ComputerUse>();
    std::lock_guard lock(use.mu);
    session = std::exchange(use.session, std::nullopt);
  }
  if (!session) return;
  if (auto* shortcuts = app.plugin<framework::plugins::GlobalShortcutPlugin>())
    (void)shortcuts->unregister_shortcut(kStopChord);
  // Window work is handed to the main thread, since a stop may run on the blocking pool.
  app.run_on_main([&app] { close_borders(app); });
  local::audit(app, "computer-stopped", session->requester, session->name, std::string(reason));
  log::info(kTarget, "computer use stopped", {{"reason", reason}});
}

void stop_thread(framework::App& app) {
  // Keeps the shortcut's caller from waiting for the audit and the unregistering.
  app.spawn_blocking([&app] { stop(app, "shortcut"); });
}

void close_borders(framework::App& app) {
  // Goes by label alone, so it needs no list of borders and leaves other windows open; a failed
  // destroy does not stop the loop.
  for (const auto& window : app.windows())
    if (is_border_label(window->label())) (void)window->destroy();
}

std::string_view border_page() { return kBorderPage; }

}  // namespace vantu::computer
