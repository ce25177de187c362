/*
 * Builds the table of permissions from fixed command lists and turns a permission reference into
 * the commands it allows and denies. build_manifests copies the lists into a ManifestTable,
 * spelling an allow and a deny permission for each command, and expand walks such a table from one
 * reference through nested sets down to single permissions. Commands are spelled with underscores
 * and permissions with hyphens, and permission_stem leads from the first to the second.
 * command_key stands apart from that walk and gives the address of a command that an expansion
 * yields. No function keeps state between calls, so one table can serve many expansions.
 */
#include "src/config/permissions.hpp"

#include <algorithm>
#include <array>

namespace vantu::config {
namespace {

using namespace std::string_view_literals;

// Each name becomes two permissions in the application's own namespace, so "app_state" yields
// "allow-app-state" and "deny-app-state". A command absent from this list has no permission there,
// and a reference to it fails in expand as unknown. The name is stored as the command exactly as
// written and hyphenated only for the permission.
constexpr std::array kOwnCommands = {
    "app_state"sv,
    "auth_cancel_login"sv,
    "auth_login"sv,
    "call_island_drag_end"sv,
    "call_island_drag_start"sv,
    "call_island_hangup"sv,
    "call_island_open"sv,
    "call_island_reset"sv,
    "console_check_update"sv,
    "console_install_update"sv,
    "console_status"sv,
    "gadget_hide"sv,
    "gadget_layout"sv,
    "gadget_open"sv,
    "gadget_sample"sv,
    "host_access_token"sv,
    "host_account_add"sv,
    "host_account_remove"sv,
    "host_account_switch"sv,
    "host_accounts"sv,
    "host_app_update_apply"sv,
    "host_app_update_check"sv,
    "host_app_update_status"sv,
    "host_auth_required"sv,
    "host_authenticate"sv,
    "host_call_level"sv,
    "host_call_state"sv,
    "host_choose_download_dir"sv,
    "host_clipboard_write_text"sv,
    "host_computer_info"sv,
    "host_computer_status"sv,
    "host_computer_stop"sv,
    "host_connection_check"sv,
    "host_connection_restore"sv,
    "host_console_ready"sv,
    "host_console_update_check"sv,
    "host_diagnostics_export"sv,
    "host_gadget_get"sv,
    "host_gadget_open_settings"sv,
    "host_gadget_sample"sv,
    "host_gadget_set"sv,
    "host_info"sv,
    "host_local_allow_revoke"sv,
    "host_local_audit_open"sv,
    "host_local_folder_add"sv,
    "host_local_folder_remove"sv,
    "host_local_restore"sv,
    "host_local_status"sv,
    "host_local_tool_add"sv,
    "host_local_tool_remove"sv,
    "host_local_versions"sv,
    "host_logout"sv,
    "host_logs_open"sv,
    "host_mini_open"sv,
    "host_notify"sv,
    "host_notify_withdraw"sv,
    "host_open_download_dir"sv,
    "host_open_external"sv,
    "host_open_keyboard_settings"sv,
    "host_open_permission_settings"sv,
    "host_outbox_list"sv,
    "host_outbox_remove"sv,
    "host_palette_open"sv,
    "host_permissions"sv,
    "host_preferences_get"sv,
    "host_preferences_set"sv,
    "host_quick_look_download"sv,
    "host_read_dropped_file"sv,
    "host_reveal_download"sv,
    "host_runtime_start"sv,
    "host_runtime_status"sv,
    "host_runtime_stop"sv,
    "host_saved_commands_get"sv,
    "host_saved_commands_set"sv,
    "host_search_index_update"sv,
    "host_shortcut_check"sv,
    "host_titlebar_double_click"sv,
    "host_titlebar_inline"sv,
    "host_tray_update"sv,
    "launcher_hide"sv,
    "launcher_run"sv,
    "launcher_search"sv,
    "launcher_snippet"sv,
    "launcher_submit"sv,
    "launcher_voice_support"sv,
    "palette_agents"sv,
    "palette_call_end"sv,
    "palette_call_get"sv,
    "palette_call_start"sv,
    "palette_clip_clear"sv,
    "palette_clip_delete"sv,
    "palette_clip_use"sv,
    "palette_clips"sv,
    "palette_files"sv,
    "palette_hide"sv,
    "palette_input_ready"sv,
    "palette_layout"sv,
    "palette_preview"sv,
    "palette_query"sv,
    "palette_remote"sv,
    "palette_run"sv,
    "palette_send"sv,
    "runtime_start"sv,
    "runtime_status"sv,
    "settings_get"sv,
    "settings_save"sv,
    "setup_complete"sv,
    "work_island_open"sv,
};
// A name added or lost without changing this number stops the build. The 108 names give 216
// permissions.
static_assert(kOwnCommands.size() == 108);

// These names also stand in kOwnCommands and must stay there, since build_manifests reads only
// that list. Their references therefore expand like the others: "allow-host-runtime-start" yields
// host_runtime_start without an error. A caller that wants them kept out has to consult this list
// itself, through permission_only_names.
constexpr std::array kPermissionOnly = {"host_runtime_start"sv, "host_runtime_status"sv, "host_runtime_stop"sv,
                                        "runtime_start"sv, "runtime_status"sv};

// A permission whose stem differs from its command's (dialog's ask and confirm govern "message").
struct Alias {
  // Written with hyphens where it has several words, because permission_stem is not run on it.
  std::string_view stem;
  std::string_view command;
};

// One row of input for build_manifests. The spans own nothing and point at the constexpr arrays
// above the rows, which live as long as the program, so a row must never be given a temporary
// array. The table holds copies instead.
struct FrameworkNamespace {
  // Carries the whole prefix, "core:" included, since expand_into looks up exactly what stands
  // before the last colon of a reference.
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;  // permission references, in order
  // Defaulted so that a row can leave it out; dialog is the one row that fills it.
  std::span<const Alias> aliases = {};
};

// The framework's and the plugins' commands. Most of them no window is granted; they are declared because
// the framework offers them, and the check must know them to refuse them by name.
constexpr std::array kAutostart = {"enable"sv, "disable"sv, "is_enabled"sv};
// A default set names permissions, not commands, so each bare entry must equal "allow-" plus the
// hyphenated command. A misspelt entry compiles and goes into the table, and shows only when the
// set is expanded, as an unknown permission. Bare entries are looked up in the namespace that
// holds the set.
constexpr std::array kAutostartDefault = {"allow-enable"sv, "allow-disable"sv, "allow-is-enabled"sv};

// The type is spelled out because an empty array has no element to deduce it from.
constexpr std::array<std::string_view, 0> kNone{};
// These entries are default sets of other namespaces, so each needs its full prefix; a bare
// "default" would lead back to "core" itself. Expanding "core:default" yields 8 + 4 + 28 + 4 + 8 +
// 5 + 1 + 22 + 12 = 92 allowed commands, in the order written here.
constexpr std::array kCoreDefault = {"core:path:default"sv,      "core:event:default"sv, "core:window:default"sv,
                                     "core:webview:default"sv,   "core:app:default"sv,   "core:image:default"sv,
                                     "core:resources:default"sv, "core:menu:default"sv,  "core:tray:default"sv};

constexpr std::array kApp = {"version"sv,
                             "name"sv,
                             "framework_version"sv,
                             "identifier"sv,
                             "bundle_type"sv,
                             "register_listener"sv,
                             "remove_listener"sv,
                             "supports_multiple_windows"sv,
                             "app_hide"sv,
                             "app_show"sv,
                             "default_window_icon"sv,
                             "fetch_data_store_identifiers"sv,
                             "remove_data_store"sv,
                             "set_app_theme"sv,
                             "set_dock_visibility"sv};
// Eight of the fifteen commands. The others need a reference of their own, such as
// "core:app:allow-app-hide".
constexpr std::array kAppDefault = {"allow-version"sv,           "allow-name"sv,
                                    "allow-framework-version"sv, "allow-identifier"sv,
                                    "allow-bundle-type"sv,       "allow-register-listener"sv,
                                    "allow-remove-listener"sv,   "allow-supports-multiple-windows"sv};

constexpr std::array kEvent = {"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv};
constexpr std::array kEventDefault = {"allow-listen"sv, "allow-unlisten"sv, "allow-emit"sv, "allow-emit-to"sv};

constexpr std::array kImage = {"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};
constexpr std::array kImageDefault = {"allow-new"sv, "allow-from-bytes"sv, "allow-from-path"sv, "allow-rgba"sv,
                                      "allow-size"sv};

constexpr std::array kMenu = {"new"sv,
                              "append"sv,
                              "prepend"sv,
                              "insert"sv,
                              "remove"sv,
                              "remove_at"sv,
                              "items"sv,
                              "get"sv,
                              "popup"sv,
                              "create_default"sv,
                              "set_as_app_menu"sv,
                              "set_as_window_menu"sv,
                              "text"sv,
                              "set_text"sv,
                              "is_enabled"sv,
                              "set_enabled"sv,
                              "set_accelerator"sv,
                              "set_as_windows_menu_for_nsapp"sv,
                              "set_as_help_menu_for_nsapp"sv,
                              "is_checked"sv,
                              "set_checked"sv,
                              "set_icon"sv};
// Covers all 22 commands of kMenu, but nothing ties the two lists together. A command added only
// there still gets its two permissions, yet stays outside the default set until it is named here.
constexpr std::array kMenuDefault = {"allow-new"sv,
                                     "allow-append"sv,
                                     "allow-prepend"sv,
                                     "allow-insert"sv,
                                     "allow-remove"sv,
                                     "allow-remove-at"sv,
                                     "allow-items"sv,
                                     "allow-get"sv,
                                     "allow-popup"sv,
                                     "allow-create-default"sv,
                                     "allow-set-as-app-menu"sv,
                                     "allow-set-as-window-menu"sv,
                                     "allow-text"sv,
                                     "allow-set-text"sv,
                                     "allow-is-enabled"sv,
                                     "allow-set-enabled"sv,
                                     "allow-set-accelerator"sv,
                                     "allow-set-as-windows-menu-for-nsapp"sv,
                                     "allow-set-as-help-menu-for-nsapp"sv,
                                     "allow-is-checked"sv,
                                     "allow-set-checked"sv,
                                     "allow-set-icon"sv};

constexpr std::array kPath = {"resolve_directory"sv, "resolve"sv, "normalize"sv, "join"sv,
                              "dirname"sv,           "extname"sv, "basename"sv,  "is_absolute"sv};
constexpr std::array kPathDefault = {
    "allow-resolve-directory"sv, "allow-resolve"sv, "allow-normalize"sv, "allow-join"sv,
    "allow-dirname"sv,           "allow-extname"sv, "allow-basename"sv,  "allow-is-absolute"sv};

// The window list has a "close" as well, and the image, menu and tray lists share "new". They do
// not clash, because each namespace has its own permission map and an expansion carries the
// namespace along with the name.
constexpr std::array kResources = {"close"sv};
constexpr std::array kResourcesDefault = {"allow-close"sv};

constexpr std::array kTray = {"new"sv,
                              "get_by_id"sv,
                              "remove_by_id"sv,
                              "set_icon"sv,
                              "set_menu"sv,
                              "set_tooltip"sv,
                              "set_title"sv,
                              "set_visible"sv,
                              "set_temp_dir_path"sv,
                              "set_icon_as_template"sv,
                              "set_icon_with_as_template"sv,
                              "set_show_menu_on_left_click"sv};
constexpr std::array kTrayDefault = {"allow-new"sv,
                                     "allow-get-by-id"sv,
                                     "allow-remove-by-id"sv,
                                     "allow-set-icon"sv,
                                     "allow-set-menu"sv,
                                     "allow-set-tooltip"sv,
                                     "allow-set-title"sv,
                                     "allow-set-visible"sv,
                                     "allow-set-temp-dir-path"sv,
                                     "allow-set-icon-as-template"sv,
                                     "allow-set-icon-with-as-template"sv,
                                     "allow-set-show-menu-on-left-click"sv};

constexpr std::array kWebview = {"get_all_webviews"sv,
                                 "webview_position"sv,
                                 "webview_size"sv,
                                 "internal_toggle_devtools"sv,
                                 "clear_all_browsing_data"sv,
                                 "create_webview"sv,
                                 "create_webview_window"sv,
                                 "print"sv,
                                 "reparent"sv,
                                 "set_webview_auto_resize"sv,
                                 "set_webview_background_color"sv,
                                 "set_webview_focus"sv,
                                 "set_webview_position"sv,
                                 "set_webview_size"sv,
                                 "set_webview_zoom"sv,
                                 "webview_close"sv,
                                 "webview_hide"sv,
                                 "webview_show"sv};
// Four of the eighteen commands. Creating, closing, moving or resizing a webview is known to the
// table but has to be referenced by name.
constexpr std::array kWebviewDefault = {"allow-get-all-webviews"sv, "allow-webview-position"sv, "allow-webview-size"sv,
                                        "allow-internal-toggle-devtools"sv};

// The grouping inside is for the reader only: the code treats the array as one list, and moving a
// name between groups changes no grant. Membership of the default set is decided by kWindowDefault
// alone.
constexpr std::array kWindow = {
    // the default set
    "get_all_windows"sv, "scale_factor"sv, "inner_position"sv, "outer_position"sv, "inner_size"sv, "outer_size"sv,
    "is_fullscreen"sv, "is_minimized"sv, "is_maximized"sv, "is_focused"sv, "is_decorated"sv, "is_resizable"sv,
    "is_maximizable"sv, "is_minimizable"sv, "is_closable"sv, "is_visible"sv, "is_enabled"sv, "title"sv,
    "current_monitor"sv, "primary_monitor"sv, "monitor_from_point"sv, "available_monitors"sv, "cursor_position"sv,
    "theme"sv, "is_always_on_top"sv, "activity_name"sv, "scene_identifier"sv, "internal_toggle_maximize"sv,
    // granted one by one
    "start_dragging"sv, "toggle_maximize"sv, "set_size"sv,
    // granted to no window
    "center"sv, "close"sv, "create"sv, "destroy"sv, "hide"sv, "maximize"sv, "minimize"sv, "request_user_attention"sv,
    "set_always_on_bottom"sv, "set_always_on_top"sv, "set_background_color"sv, "set_badge_count"sv, "set_badge_label"sv,
    "set_closable"sv, "set_content_protected"sv, "set_cursor_grab"sv, "set_cursor_icon"sv, "set_cursor_position"sv,
    "set_cursor_visible"sv, "set_decorations"sv, "set_effects"sv, "set_enabled"sv, "set_focus"sv, "set_focusable"sv,
    "set_fullscreen"sv, "set_icon"sv, "set_ignore_cursor_events"sv, "set_max_size"sv, "set_maximizable"sv,
    "set_min_size"sv, "set_minimizable"sv, "set_overlay_icon"sv, "set_position"sv, "set_progress_bar"sv,
    "set_resizable"sv, "set_shadow"sv, "set_simple_fullscreen"sv, "set_size_constraints"sv, "set_skip_taskbar"sv,
    "set_theme"sv, "set_title"sv, "set_title_bar_style"sv, "set_visible_on_all_workspaces"sv, "show"sv,
    "start_resize_dragging"sv, "unmaximize"sv, "unminimize"sv};
// The three groups hold 28 + 3 + 47 names.
static_assert(kWindow.size() == 78);
// Must be kept in step with the first group of kWindow by hand. start_dragging, toggle_maximize
// and set_size are not in it, so a capability names them beside the default, as in
// "core:window:allow-set-size".
constexpr std::array kWindowDefault = {"allow-get-all-windows"sv,    "allow-scale-factor"sv,
                                       "allow-inner-position"sv,     "allow-outer-position"sv,
                                       "allow-inner-size"sv,         "allow-outer-size"sv,
                                       "allow-is-fullscreen"sv,      "allow-is-minimized"sv,
                                       "allow-is-maximized"sv,       "allow-is-focused"sv,
                                       "allow-is-decorated"sv,       "allow-is-resizable"sv,
                                       "allow-is-maximizable"sv,     "allow-is-minimizable"sv,
                                       "allow-is-closable"sv,        "allow-is-visible"sv,
                                       "allow-is-enabled"sv,         "allow-title"sv,
                                       "allow-current-monitor"sv,    "allow-primary-monitor"sv,
                                       "allow-monitor-from-point"sv, "allow-available-monitors"sv,
                                       "allow-cursor-position"sv,    "allow-theme"sv,
                                       "allow-is-always-on-top"sv,   "allow-activity-name"sv,
                                       "allow-scene-identifier"sv,   "allow-internal-toggle-maximize"sv};

constexpr std::array kDeepLink = {"get_current"sv, "register"sv, "unregister"sv, "is_registered"sv};
constexpr std::array kDeepLinkDefault = {"allow-get-current"sv};

constexpr std::array kDialog = {"message"sv, "save"sv, "open"sv};
constexpr std::array kDialogDefault = {"allow-message"sv, "allow-save"sv, "allow-open"sv};
// "dialog:allow-ask" expands to the command "message", the same entry that "dialog:allow-message"
// gives. The deny side works alike, so "dialog:deny-ask" denies "message" as a whole and not only
// the asking form.
constexpr std::array kDialogAliases = {Alias{"ask", "message"}, Alias{"confirm", "message"}};

// No default list follows, because the row for this namespace passes kNone. Its default set still
// exists but is empty, so "global-shortcut:default" expands without an error and yields nothing.
constexpr std::array kGlobalShortcut = {"register"sv, "register_all"sv, "unregister"sv, "unregister_all"sv,
                                        "is_registered"sv};

constexpr std::array kNotification = {"is_permission_granted"sv,
                                      "request_permission"sv,
                                      "notify"sv,
                                      "register_action_types"sv,
                                      "register_listener"sv,
                                      "cancel"sv,
                                      "get_pending"sv,
                                      "remove_active"sv,
                                      "get_active"sv,
                                      "check_permissions"sv,
                                      "show"sv,
                                      "batch"sv,
                                      "list_channels"sv,
                                      "delete_channel"sv,
                                      "create_channel"sv,
                                      "permission_state"sv};
constexpr std::array kNotificationDefault = {"allow-is-permission-granted"sv,
                                             "allow-request-permission"sv,
                                             "allow-notify"sv,
                                             "allow-register-action-types"sv,
                                             "allow-register-listener"sv,
                                             "allow-cancel"sv,
                                             "allow-get-pending"sv,
                                             "allow-remove-active"sv,
                                             "allow-get-active"sv,
                                             "allow-check-permissions"sv,
                                             "allow-show"sv,
                                             "allow-batch"sv,
                                             "allow-list-channels"sv,
                                             "allow-delete-channel"sv,
                                             "allow-create-channel"sv,
                                             "allow-permission-state"sv};

constexpr std::array kUpdater = {"check"sv, "download"sv, "install"sv, "download_and_install"sv};
constexpr std::array kUpdaterDefault = {"allow-check"sv, "allow-download"sv, "allow-install"sv,
                                        "allow-download-and-install"sv};

constexpr std::array kWindowState = {"filename"sv, "restore_state"sv, "save_window_state"sv};
constexpr std::array kWindowStateDefault = {"allow-filename"sv, "allow-restore-state"sv, "allow-save-window-state"sv};

// A namespace exists for expand only if it has a row here; a reference into another one is an
// error. Keys must be unique, since a second row with the same key would add to the first one's
// manifest and replace its default set.
const std::array kFrameworkNamespaces = {
    FrameworkNamespace{"autostart", kAutostart, kAutostartDefault},
    FrameworkNamespace{"core", kNone, kCoreDefault},
    FrameworkNamespace{"core:app", kApp, kAppDefault},
    FrameworkNamespace{"core:event", kEvent, kEventDefault},
    FrameworkNamespace{"core:image", kImage, kImageDefault},
    FrameworkNamespace{"core:menu", kMenu, kMenuDefault},
    FrameworkNamespace{"core:path", kPath, kPathDefault},
    FrameworkNamespace{"core:resources", kResources, kResourcesDefault},
    FrameworkNamespace{"core:tray", kTray, kTrayDefault},
    FrameworkNamespace{"core:webview", kWebview, kWebviewDefault},
    FrameworkNamespace{"core:window", kWindow, kWindowDefault},
    FrameworkNamespace{"deep-link", kDeepLink, kDeepLinkDefault},
    FrameworkNamespace{"dialog", kDialog, kDialogDefault, kDialogAliases},
    FrameworkNamespace{"global-shortcut", kGlobalShortcut, kNone},
    FrameworkNamespace{"notification", kNotification, kNotificationDefault},
    FrameworkNamespace{"updater", kUpdater, kUpdaterDefault},
    FrameworkNamespace{"window-state", kWindowState, kWindowStateDefault},
};

// The stem names the permission and the command is what it governs; they differ in more than
// hyphens only for an alias. emplace keeps an entry that is already there, so a repeated stem
// leaves the first pair in place.
void add_pair(PermissionManifest& manifest, std::string_view stem, std::string_view command) {
  CommandPermission allow{"allow-" + std::string(stem), {std::string(command)}, {}};
  CommandPermission deny{"deny-" + std::string(stem), {}, {std::string(command)}};
  // The key is copied from the identifier before the record is moved, because a pair builds its
  // first member before its second.
  manifest.permissions.emplace(allow.identifier, std::move(allow));
  manifest.permissions.emplace(deny.identifier, std::move(deny));
}

// "core:window:allow-x" -> ("core:window", "allow-x"); a bare reference stays in `home`.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference, std::string_view home) {
  // The last colon is the one that counts, since a namespace such as "core:window" holds a colon
  // itself. The returned views point into the arguments and own nothing.
  std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {home, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// Appends to out what the reference stands for, depth first, so commands come in the order the
// sets list them and repeats are kept. Members are resolved with the set's own namespace as their
// home, which is how "allow-join" inside "core:path:default" finds core:path. After an error, out
// may already hold part of the result.
Status expand_into(const ManifestTable& table, std::string_view reference, std::string_view home, Expansion& out,
                   int depth) {
  auto [ns, id] = split_reference(reference, home);
  auto manifest = table.find(ns);
  if (manifest == table.end()) return Error("unknown permission namespace " + std::string(ns));
  const PermissionManifest& m = manifest->second;
  // Permissions are tried before sets, so a permission hides a set of the same name.
  if (auto p = m.permissions.find(id); p != m.permissions.end()) {
    for (const auto& c : p->second.commands_allowed) out.allowed.push_back({std::string(ns), c});
    for (const auto& c : p->second.commands_denied) out.denied.push_back({std::string(ns), c});
    return {};
  }
  const CommandPermissionSet* set = nullptr;
  if (id == "default" && m.default_set) set = &*m.default_set;
  // Tried after default_set, so a set stored under the name "default" would win over it. Tables
  // from build_manifests have no such entry, as it fills only default_set.
  if (auto s = m.sets.find(id); s != m.sets.end()) set = &s->second;
  if (set == nullptr) return Error("unknown permission " + std::string(ns) + ":" + std::string(id));
  // This also ends a set that contains itself: depths 0 to 8 are expanded and depth 9 fails.
  // "core:default" stays far below that, with its member sets at depth 1 and their permissions at
  // depth 2. Permissions have returned by now and are not limited.
  if (depth > 8) return Error("permission sets nest too deeply at " + std::string(reference));
  for (const auto& member : set->permissions) {
    if (auto st = expand_into(table, member, ns, out, depth + 1); !st) return st;
  }
  return {};
}

}  // namespace

std::span<const std::string_view> own_command_names() { return kOwnCommands; }
std::span<const std::string_view> permission_only_names() { return kPermissionOnly; }

// Replaces each underscore and nothing else, so two commands that differed only in "_" and "-"
// would get the same permission name.
std::string permission_stem(std::string_view command) {
  std::string stem(command);
  std::replace(stem.begin(), stem.end(), '_', '-');
  return stem;
}

// "core:window" with "set_size" gives "plugin:window|set_size", "dialog" with "message" gives
// "plugin:dialog|message", and "app_state" in the application's namespace stays "app_state". As
// the prefix is dropped, a plugin namespace named like a core one, say "window", would produce the
// same keys.
std::string command_key(std::string_view ns, std::string_view command) {
  if (ns == kAppNamespace) return std::string(command);
  if (ns.starts_with("core:")) ns.remove_prefix(5);
  std::string key = "plugin:";
  key.append(ns).append("|").append(command);
  return key;
}

// Copies every name into strings of its own, so the table does not depend on the lists afterwards.
// The application's namespace gets no default set, which makes a bare "default" an unknown
// permission.
ManifestTable build_manifests() {
  ManifestTable table;
  PermissionManifest& own = table[std::string(kAppNamespace)];
  for (std::string_view name : kOwnCommands) add_pair(own, permission_stem(name), name);

  for (const FrameworkNamespace& ns : kFrameworkNamespaces) {
    PermissionManifest& m = table[std::string(ns.key)];
    for (std::string_view command : ns.commands) add_pair(m, permission_stem(command), command);
    // Aliases come after the real commands, so an alias whose stem equals a command's cannot
    // displace that command's pair.
    for (const Alias& alias : ns.aliases) add_pair(m, alias.stem, alias.command);
    CommandPermissionSet set{"default", "", {}};
    for (std::string_view member : ns.default_set) set.permissions.emplace_back(member);
    m.default_set = std::move(set);
  }
  return table;
}

// A reference without a colon is looked up in the application's namespace. On failure the partly
// filled result is dropped and only the error returned, so a caller never sees half an expansion.
// Allowed and denied commands are reported side by side; which of them prevails is not settled
// here.
Result<Expansion> expand(const ManifestTable& table, std::string_view reference) {
  Expansion out;
  if (auto st = expand_into(table, reference, kAppNamespace, out, 0); !st) return st.error();
  return out;
}

}  // namespace vantu::config
