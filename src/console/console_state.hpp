#pragma once
// The console area's own state: the signed-in session kept in memory, the sign-in in progress, the console
// page's progress and why the user is back in the set-up window. Registered by the console area.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/one_shot.hpp"
#include "src/console/auth_session.hpp"

namespace vantu::console {

// Why the user is back in the set-up window.
enum class Notice { SessionExpired, ConsoleSignedOut };
inline constexpr std::array<std::pair<std::string_view, Notice>, 2> kNotices{{
    {"sessionExpired", Notice::SessionExpired},
    {"consoleSignedOut", Notice::ConsoleSignedOut},
}};
// "sessionExpired", "consoleSignedOut", or null for none.
json::Value to_json(std::optional<Notice> notice);

// Each member that can change has its own lock or is atomic; no code holds two of these locks at once.
struct ConsoleState {
  std::mutex session_mu;
  std::optional<auth::AuthSession> session;

  // The waiting sign-in's cancel signal: sending on it, or dropping it, ends that sign-in as cancelled.
  std::mutex login_cancel_mu;
  std::optional<one_shot::Sender<bool>> login_cancel;

  // Where a sign-in waiting for its callback through a deep link receives the whole URL.
  std::mutex login_callback_mu;
  std::optional<one_shot::Sender<std::string>> login_callback;

  // Serialises changes of the saved accounts (add across its sign-in, switch, remove, sign-out), so that no two of
  // them move refresh tokens at once. Taken before refresh_lock, on the blocking pool only. `adding` is set while
  // an add holds it: a newer add then cancels that add's sign-in instead of waiting for it.
  std::timed_mutex account_change_mu;
  std::atomic<bool> adding{false};

  // Serialises session refreshes; the only lock held across network waits, so it is taken only by work that
  // may block (never on the main thread).
  std::mutex refresh_lock;

  std::mutex pending_route_mu;
  std::optional<std::string> pending_route;

  std::atomic<std::uint64_t> console_loads{0};

  std::mutex notice_mu;
  std::optional<Notice> notice;

  // The last title each console window's page gave itself, by label; entries are replaced, never removed.
  std::mutex titles_mu;
  std::map<std::string, std::string, std::less<>> page_titles;

  std::atomic<bool> restoring{true};
  std::atomic<bool> startup_console_update{false};
  std::atomic<bool> new_console_pending{false};
  std::atomic<bool> titlebar_inline{false};
};

}  // namespace vantu::console
