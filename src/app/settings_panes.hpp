#pragma once
// The desktop's own settings screens standing for the settings panes the console and the palette name
// ("x-apple.systempreferences:" and a pane): a gnome-control-center panel on GNOME, a System Settings module on
// KDE Plasma. A pane this desktop has no screen for, or whose screen is not installed, cannot be opened.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "src/app/desktop_entries.hpp"

namespace vantu::settings_panes {

inline constexpr std::string_view kAddressPrefix = "x-apple.systempreferences:";
inline constexpr std::string_view kCannotOpen = "이 컴퓨터에서는 열 수 없는 설정 화면이에요";

enum class Desktop : std::uint8_t { Gnome, Kde, Other };

// From $XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE"); anything else is Other.
Desktop desktop_from(std::string_view current_desktop);
Desktop running_desktop();

// A pane and its screens; "" where that desktop has none.
struct PaneRow {
  std::string_view pane;   // the text after the address prefix
  std::string_view gnome;  // a gnome-control-center panel
  std::string_view kde;    // a System Settings module
};

inline constexpr std::array<PaneRow, 34> kPaneRows{{
    {"com.apple.wifi-settings-extension", "wifi", "kcm_networkmanagement"},
    {"com.apple.BluetoothSettings", "bluetooth", "kcm_bluetooth"},
    {"com.apple.Network-Settings.extension", "network", "kcm_networkmanagement"},
    {"com.apple.Notifications-Settings.extension", "notifications", "kcm_notifications"},
    {"com.apple.preference.notifications", "notifications", "kcm_notifications"},
    {"com.apple.Sound-Settings.extension", "sound", "kcm_pulseaudio"},
    {"com.apple.Focus-Settings.extension", "notifications", "kcm_notifications"},
    {"com.apple.systempreferences.GeneralSettings", "info-overview", "kcm_about-distro"},
    {"com.apple.Appearance-Settings.extension", "background", "kcm_lookandfeel"},
    {"com.apple.Accessibility-Settings.extension", "universal-access", "kcm_access"},
    {"com.apple.settings.PrivacySecurity.extension", "location", ""},
    {"com.apple.Desktop-Settings.extension", "multitasking", "kcm_kwin_virtualdesktops"},
    {"com.apple.Displays-Settings.extension", "display", "kcm_kscreen"},
    {"com.apple.Wallpaper-Settings.extension", "background", ""},
    {"com.apple.ScreenSaver-Settings.extension", "screen", "kcm_screenlocker"},
    {"com.apple.Battery-Settings.extension*BatteryPreferences", "power", "kcm_powerdevilprofilesconfig"},
    {"com.apple.Lock-Screen-Settings.extension", "screen", "kcm_screenlocker"},
    {"com.apple.Touch-ID-Settings.extension*TouchIDPasswordPrefs", "users", "kcm_users"},
    {"com.apple.Users-Groups-Settings.extension", "users", "kcm_users"},
    {"com.apple.Internet-Accounts-Settings.extension", "online-accounts", "kcm_kaccounts"},
    {"com.apple.Keyboard-Settings.extension", "keyboard", "kcm_keyboard"},
    {"com.apple.Trackpad-Settings.extension", "mouse", "kcm_touchpad"},
    {"com.apple.Mouse-Settings.extension", "mouse", "kcm_mouse"},
    {"com.apple.Printers-Scanners-Settings.extension", "printers", "kcm_printer_manager"},
    {"com.apple.Date-Time-Settings.extension", "datetime", "kcm_clock"},
    {"com.apple.Localization-Settings.extension", "region", "kcm_regionandlang"},
    {"com.apple.Sharing-Settings.extension", "sharing", ""},
    {"com.apple.Spotlight-Settings.extension", "search", "kcm_plasmasearch"},
    {"com.apple.preference.security?Privacy_Accessibility", "universal-access", "kcm_access"},
    {"com.apple.preference.security?Privacy_Microphone", "microphone", "kcm_pulseaudio"},
    {"com.apple.preference.security?Privacy_Calendars", "", ""},
    {"com.apple.preference.security?Privacy_ScreenCapture", "", ""},
    {"com.apple.preference.security?Privacy_SpeechRecognition", "", ""},
    {"com.apple.ControlCenter-Settings.extension", "", ""},
}};

// The screen standing for `pane` on `desktop`; none when that desktop has none.
std::optional<std::string_view> counterpart(Desktop desktop, std::string_view pane);

// The desktop entry that comes with a screen: "gnome-<panel>-panel.desktop" for a GNOME panel,
// "<module>.desktop" for a KDE module.
std::string entry_id(Desktop desktop, std::string_view screen);

// Whether `desktop` can show `pane`: it has a screen for it and that screen's desktop entry is installed.
bool has_pane(Desktop desktop, std::string_view pane, const std::vector<desktop_entries::Entry>& installed);
// The same for the running desktop and the applications installed (the shared desktop-entry index).
bool has_pane(std::string_view pane);

// The command that opens the pane, its program found by `find_program`: "gnome-control-center <panel>";
// "systemsettings <module>", else "kcmshell5 <module>". kCannotOpen when the desktop has no such screen or no
// program to show it.
using ProgramFinder = std::function<std::optional<std::string>(const std::string& name)>;
Result<std::vector<std::string>> command(Desktop desktop, std::string_view pane,
                                         const std::vector<desktop_entries::Entry>& installed,
                                         const ProgramFinder& find_program);

// Opens a settings address on the running desktop without waiting: "시스템 설정 주소가 아니에요" for a text that is
// not one, kCannotOpen as above, else the starting program's error.
Status open_address(std::string_view address);

}  // namespace vantu::settings_panes
