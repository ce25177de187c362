#include "src/config/capabilities.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "src/config/context.hpp"

namespace vantu::config {
namespace {

std::vector<std::string> words(std::string_view text, std::string_view prefix = "") {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(std::string(prefix) + w);
  return out;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

struct Group {
  std::string name;
  std::vector<std::string> labels;  // labels that must belong to the group
  std::vector<std::string> commands;
};

// The grants as the windows' pages need them, written out independently of capabilities/*.json.
std::vector<Group> expected_groups() {
  std::vector<std::string> setup = words(
      "app_state auth_cancel_login auth_login console_check_update console_install_update console_status "
      "settings_get settings_save setup_complete");
  append(setup, words("version name framework_version identifier bundle_type register_listener remove_listener "
                      "supports_multiple_windows",
                      "plugin:app|"));
  append(setup, words("listen unlisten emit emit_to", "plugin:event|"));
  append(setup, words("new from_bytes from_path rgba size", "plugin:image|"));
  append(setup, words("new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
                      "set_as_window_menu text set_text is_enabled set_enabled set_accelerator "
                      "set_as_windows_menu_for_nsapp set_as_help_menu_for_nsapp is_checked set_checked set_icon",
                      "plugin:menu|"));
  append(setup, words("resolve_directory resolve normalize join dirname extname basename is_absolute", "plugin:path|"));
  append(setup, words("close", "plugin:resources|"));
  append(setup, words("new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
                      "set_temp_dir_path set_icon_as_template set_icon_with_as_template set_show_menu_on_left_click",
                      "plugin:tray|"));
  append(setup, words("get_all_webviews webview_position webview_size internal_toggle_devtools", "plugin:webview|"));
  append(setup, words("get_all_windows scale_factor inner_position outer_position inner_size outer_size "
                      "is_fullscreen is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable "
                      "is_minimizable is_closable is_visible is_enabled title current_monitor primary_monitor "
                      "monitor_from_point available_monitors cursor_position theme is_always_on_top activity_name "
                      "scene_identifier internal_toggle_maximize start_dragging toggle_maximize",
                      "plugin:window|"));
  EXPECT_EQ(setup.size(), 103u);

  std::vector<std::string> console = words(
      "host_access_token host_account_add host_account_remove host_account_switch host_accounts "
      "host_app_update_apply host_app_update_check host_app_update_status host_auth_required host_authenticate "
      "host_call_level host_call_state host_choose_download_dir host_clipboard_write_text host_computer_info "
      "host_computer_status host_computer_stop host_connection_check host_connection_restore host_console_ready "
      "host_console_update_check host_diagnostics_export host_gadget_get host_gadget_open_settings "
      "host_gadget_sample host_gadget_set host_info host_local_allow_revoke host_local_audit_open "
      "host_local_folder_add host_local_folder_remove host_local_restore host_local_status host_local_tool_add "
      "host_local_tool_remove host_local_versions host_logout host_logs_open host_mini_open host_notify "
      "host_notify_withdraw host_open_download_dir host_open_external host_open_keyboard_settings "
      "host_open_permission_settings host_outbox_list host_outbox_remove host_palette_open host_permissions "
      "host_preferences_get host_preferences_set host_quick_look_download host_read_dropped_file "
      "host_reveal_download host_saved_commands_get host_saved_commands_set host_search_index_update "
      "host_shortcut_check host_titlebar_double_click host_titlebar_inline host_tray_update "
      "plugin:event|listen plugin:event|unlisten plugin:window|start_dragging plugin:window|toggle_maximize");
  EXPECT_EQ(console.size(), 65u);

  return {
      {"setup", {"setup"}, setup},
      {"console", {"main", "mini", "mini-3", "mini-", "mini-18446744073709551615"}, console},
      {"palette",
       {"palette"},
       words("palette_agents palette_call_end palette_call_get palette_call_start palette_clip_clear "
             "palette_clip_delete palette_clip_use palette_clips palette_files palette_hide palette_input_ready "
             "palette_layout "
             "palette_preview palette_query palette_remote palette_run palette_send plugin:event|listen "
             "plugin:event|unlisten")},
      {"launcher",
       {"launcher"},
       words("launcher_hide launcher_run launcher_search launcher_snippet launcher_submit launcher_voice_support "
             "plugin:window|set_size plugin:event|listen plugin:event|unlisten")},
      {"gadget",
       {"gadget"},
       words("gadget_hide gadget_layout gadget_open gadget_sample plugin:event|listen plugin:event|unlisten")},
      {"call",
       {"call"},
       words("call_island_drag_end call_island_drag_start call_island_hangup call_island_open call_island_reset "
             "plugin:window|start_dragging")},
      {"work-island", {"work-island"}, words("work_island_open")},
      // Windows that are granted nothing, and labels that only look like granted ones.
      {"none", {"recording", "computer-border-1", "minis", "Mini", "mini3", "Main", "setup ", "", "palette-1"}, {}},
  };
}

// Declared by the manifests but granted to nobody.
std::vector<std::string> never_granted() {
  std::vector<std::string> out =
      words("host_runtime_start host_runtime_status host_runtime_stop runtime_start runtime_status");
  append(out, words("close create show hide set_focus set_title set_position", "plugin:window|"));
  append(out, words("message open save", "plugin:dialog|"));
  append(out, words("notify", "plugin:notification|"));
  append(out, words("set_webview_zoom create_webview_window", "plugin:webview|"));
  append(out, words("app_hide", "plugin:app|"));
  append(out, words("enable", "plugin:autostart|"));
  append(out, words("not_a_command HOST_INFO host-info plugin:window|Start_Dragging"));
  return out;
}

class CapabilityTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manifests_ = build_manifests();
    auto set = builtin_capability_set(manifests_);
    ASSERT_TRUE(set) << set.error().text();
    set_ = std::move(*set);
  }
  ManifestTable manifests_;
  CapabilitySet set_;
};

TEST_F(CapabilityTableTest, EachWindowReachesExactlyItsOwnCommandsFromLocalPages) {
  std::vector<Group> groups = expected_groups();

  std::set<std::string> granted;
  for (const Group& g : groups) granted.insert(g.commands.begin(), g.commands.end());
  std::set<std::string> table_keys;
  std::size_t grants = 0;
  for (const auto& [name, list] : set_.allowed()) {
    table_keys.insert(name);
    grants += list.size();
  }
  EXPECT_EQ(table_keys, granted) << "the compiled table grants other commands than the windows need";
  EXPECT_EQ(table_keys.size(), 198u);
  EXPECT_EQ(grants, 339u);
  EXPECT_TRUE(set_.denied().empty());

  std::vector<std::string> commands(granted.begin(), granted.end());
  append(commands, never_granted());
  const std::vector<std::string> local_pages = {"vantu://localhost/__vantu/palette", "vantu-app://localhost/index.html",
                                                "vantu://localhost/home?x=1#y"};
  for (const Group& caller : groups) {
    for (const std::string& label : caller.labels) {
      for (const std::string& command : commands) {
        bool expected = std::find(caller.commands.begin(), caller.commands.end(), command) != caller.commands.end();
        // A command shared between groups (listen, start_dragging) is expected wherever the label's group has it.
        for (const std::string& page : local_pages) {
          EXPECT_EQ(set_.allows(command, {label, label, page}, std::nullopt), expected)
              << command << " from window '" << label << "' at " << page;
        }
      }
    }
  }
}

TEST_F(CapabilityTableTest, DevelopmentOriginsOnlyWhileTheOverridePointsThere) {
  struct Case {
    std::optional<std::string> override_url;
    std::string page;
    std::string label;
    std::string command;
    bool allowed;
  };
  const std::string localhost = "http://localhost:3300/";
  const std::string loopback = "http://127.0.0.1:3300/";
  const std::vector<Case> cases = {
      {localhost, "http://localhost:3300/x?y#z", "main", "host_info", true},
      {localhost, "http://localhost:3300/deep/path/", "mini-2", "host_access_token", true},
      {localhost, "http://localhost:3300", "mini", "plugin:window|start_dragging", true},
      {"http://localhost:3300", "http://LOCALHOST:3300/#frag", "main", "host_info", true},
      {loopback, "http://127.0.0.1:3300/a?b", "main", "host_local_folder_add", true},
      // no override in force: a local process on the port gets nothing
      {std::nullopt, "http://localhost:3300/x", "main", "host_info", false},
      {std::nullopt, "http://127.0.0.1:3300/", "main", "host_access_token", false},
      // the override points elsewhere than the page
      {loopback, "http://localhost:3300/", "main", "host_info", false},
      {localhost, "http://127.0.0.1:3300/", "main", "host_info", false},
      // another scheme, port or name for the machine
      {"https://localhost:3300/", "https://localhost:3300/", "main", "host_info", false},
      {"http://localhost:3301/", "http://localhost:3301/", "main", "host_info", false},
      {"http://[::1]:3300/", "http://[::1]:3300/", "main", "host_info", false},
      {"http://localhost.localdomain:3300/", "http://localhost.localdomain:3300/", "main",
       "plugin:window|start_dragging", false},
      {"http://localhost/", "http://localhost/", "main", "host_info", false},
      {localhost, "http://user@localhost:3300/", "main", "host_info", false},
      {localhost, "http://localhost:3300\\@evil.example/", "main", "host_info", false},
      // only the console windows hold remote grants
      {localhost, "http://localhost:3300/", "palette", "palette_query", false},
      {localhost, "http://localhost:3300/", "setup", "app_state", false},
      {localhost, "http://localhost:3300/", "launcher", "plugin:event|listen", false},
      {localhost, "http://localhost:3300/", "minis", "host_info", false},
      {localhost, "http://localhost:3300/", "main", "settings_get", false},
      // other remote pages
      {std::nullopt, "https://example.com/", "main", "host_info", false},
      {"https://example.com/", "https://example.com/", "main", "host_info", false},
      {std::nullopt, "about:blank", "main", "host_info", false},
      {std::nullopt, "not a url", "main", "host_info", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_.allows(c.command, {c.label, c.label, c.page}, c.override_url), c.allowed)
        << c.command << " from " << c.label << " at " << c.page << " with override "
        << c.override_url.value_or("(none)");
  }
  for (std::string_view name : permission_only_names()) {
    for (const std::string& page : {localhost, std::string("vantu://localhost/"), loopback}) {
      for (const char* label : {"main", "setup", "palette", "mini-1"}) {
        EXPECT_FALSE(set_.allows(name, {label, label, page}, page)) << name;
      }
    }
  }
  EXPECT_EQ(not_allowed_text("host_runtime_start"), "Command host_runtime_start not allowed by ACL");

  // The bridge's form of the check follows the development address as it is set and cleared.
  auto dev = std::make_shared<DevOrigin>();
  auto check = capability_check(std::make_shared<CapabilitySet>(set_), dev);
  EXPECT_FALSE(check("main", "http://localhost:3300/", "host_info"));
  dev->set(localhost);
  EXPECT_TRUE(check("main", "http://localhost:3300/", "host_info"));
  dev->set(std::nullopt);
  EXPECT_FALSE(check("main", "http://localhost:3300/", "host_info"));
  dev->set(localhost);
  EXPECT_TRUE(check("palette", "vantu://localhost/__vantu/palette", "palette_query"));
  EXPECT_FALSE(check("palette", "vantu://localhost/__vantu/palette", "host_info"));
}

}  // namespace
}  // namespace vantu::config
