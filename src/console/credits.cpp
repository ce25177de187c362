/*
 * Formats credit balances for the tray and posts a notification when the balance crosses the
 * user's threshold downwards. check_alert swaps the new balance into the managed LastBalance and
 * compares it with the one it took out, so the alert depends on two successive feeds of the same
 * account. The tray line and the notification share format_amount and so show the same figures.
 */
#include "src/console/credits.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/desktop/notify.hpp"

namespace vantu::credits {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::credits";
constexpr std::string_view kBillingPath = "/me/billing";

}  // namespace

std::string format_amount(double amount) {
  double r = std::round(amount * 10) / 10;
  // A small negative amount rounds to -0, which is no amount to show.
  if (r == 0) r = 0;
  // The test runs on the rounded value: 12.96 becomes 13 and prints "13", while 12.34 becomes 12.3
  // and keeps its decimal.
  if (r == std::trunc(r)) return fmt::format("{:.0f}", r);
  return fmt::format("{:.1f}", r);
}

std::string tray_line(const tray::Credits& credits) {
  // A usage of zero is treated like an unknown one, and both give the short line.
  if (credits.used_today && *credits.used_today > 0)
    return fmt::format("크레딧 {} 남음 · 오늘 {}", format_amount(credits.balance), format_amount(*credits.used_today));
  return fmt::format("크레딧 {} 남음", format_amount(credits.balance));
}

void check_alert(framework::App& app, const std::optional<tray::Credits>& credits) {
  if (!credits) return;
  auto& state = app.state<state::AppState>();
  const auto settings = state::settings_snapshot(state);
  std::optional<std::string> account;
  if (auto console = app.try_state<console::ConsoleState>()) {
    if (auto who = auth::session_identity(*console, settings.environment.name)) account = who->sub;
  }
  std::optional<LastBalance::Seen> previous;
  {
    auto& last = app.state<LastBalance>();
    std::lock_guard lock(last.mu);
    // The balance is recorded before the threshold is looked at, so a threshold switched on later
    // is compared with the latest balance. The lock ends with this block and is not held while the
    // notification is posted.
    previous = std::exchange(last.seen, LastBalance::Seen{account, credits->balance});
  }
  // A balance of another account (or of the first feed) says nothing about a fall.
  const bool counts = previous && previous->account == account;
  const auto threshold = settings.credit_alert_below;
  // Written as a negated comparison so that a NaN threshold also switches the alert off, as zero
  // and negative ones do.
  if (!threshold || !(*threshold > 0)) return;
  // Fires on the crossing alone. With a threshold of 10, going from 12 to 9 alerts, and so does 10
  // to 9.5; going on from 9 to 8 stays quiet until the balance has been back at 10 or more.
  if (!(credits->balance < *threshold) || !counts || !(previous->balance >= *threshold)) return;

  log::info(kTarget, "credit balance fell below the alert threshold");
  const std::string title = fmt::format("크레딧이 {} 아래로 내려갔어요", format_amount(*threshold));
  const std::string body = tray_line(*credits) + " — 누르면 충전 · 구독 화면을 열어요";
  if (auto posted = notify::send_local(app, title, body, notify::route::ConsolePath{std::string(kBillingPath)});
      !posted)
    log::warn(kTarget, "credit alert failed: " + posted.error().text());
}

}  // namespace vantu::credits
