#pragma once
// The records the shell reads from host commands, and their decoders. Keys not listed are ignored; an
// optional key that is absent or null reads as none; a missing required key fails the whole record.

#include "base/error.hpp"
#include "ui/src/ipc/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantu::shell::ipc {

struct UserInfo {
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
  friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

enum class Notice { SessionExpired, ConsoleSignedOut };

struct AppStateView {
  std::optional<UserInfo> user;
  bool restoring = false;
  std::optional<Notice> notice;
  bool onboarding_completed = false;
  std::string platform;
  // Whether a panel shows the tray icon; a host that does not say is taken to show it.
  bool tray_shown = true;
  friend bool operator==(const AppStateView&, const AppStateView&) = default;
};

struct InstalledConsole {
  std::string version;
  friend bool operator==(const InstalledConsole&, const InstalledConsole&) = default;
};

struct ConsoleStatus {
  std::optional<InstalledConsole> installed;
  std::optional<std::string> dev_url;
  bool available = false;
};

struct Manifest {
  std::string version;
};

struct UpdateCheck {
  Manifest latest;
  bool update_available = false;
  bool compatible = false;
};

// The answer of `setup_complete`: null or nothing.
struct Unit {};

Result<UserInfo> decode_user_info(const Json& v);
Result<Notice> decode_notice(const Json& v);
Result<AppStateView> decode_app_state(const Json& v);
Result<InstalledConsole> decode_installed_console(const Json& v);
Result<ConsoleStatus> decode_console_status(const Json& v);
Result<Manifest> decode_manifest(const Json& v);
Result<UpdateCheck> decode_update_check(const Json& v);
Result<Unit> decode_unit(const Json& v);
Result<bool> decode_bool(const Json& v);

// Maps a record type to its decoder, so a command call can name the type it expects.
template <class T>
Result<T> decode(const Json& v);

template <>
inline Result<UserInfo> decode<UserInfo>(const Json& v) {
  return decode_user_info(v);
}
template <>
inline Result<AppStateView> decode<AppStateView>(const Json& v) {
  return decode_app_state(v);
}
template <>
inline Result<InstalledConsole> decode<InstalledConsole>(const Json& v) {
  return decode_installed_console(v);
}
template <>
inline Result<ConsoleStatus> decode<ConsoleStatus>(const Json& v) {
  return decode_console_status(v);
}
template <>
inline Result<UpdateCheck> decode<UpdateCheck>(const Json& v) {
  return decode_update_check(v);
}
template <>
inline Result<Unit> decode<Unit>(const Json& v) {
  return decode_unit(v);
}
template <>
inline Result<bool> decode<bool>(const Json& v) {
  return decode_bool(v);
}

}  // namespace vantu::shell::ipc
