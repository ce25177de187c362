/*
 * Checks the permission tables and how identifiers expand into commands. build_manifests gives a
 * sorted table from namespace to manifest; the first test reads the application's own namespace
 * and the totals directly from it. The second passes identifiers to expand, which follows default
 * sets into nested ones and returns allowed and denied commands, and checks the keys that
 * command_key makes of them. The fixed totals change whenever a command or permission is added or
 * removed.
 */
#include "src/config/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantu::config {
namespace {

// Both lookups are dereferenced unchecked, so the namespace and the identifier must exist in the
// table. The reference points into t and lives only as long as it does.
const CommandPermission& permission(const ManifestTable& t, std::string_view ns, std::string_view id) {
  return t.find(ns)->second.permissions.find(id)->second;
}

TEST(PermissionManifestTest, OwnNamespacePairsEveryCommandByTheNamingRule) {
  ManifestTable t = build_manifests();
  ASSERT_EQ(t.begin()->first, kAppNamespace);  // sorts first
  const PermissionManifest& own = t.at(std::string(kAppNamespace));
  EXPECT_FALSE(own.default_set.has_value());
  EXPECT_EQ(own.permissions.size(), 216u);
  // The map is sorted by name, so the first and last keys show that nothing sorts before "allow-"
  // or after "deny-".
  EXPECT_TRUE(own.permissions.begin()->first.starts_with("allow-"));
  EXPECT_TRUE(own.permissions.rbegin()->first.starts_with("deny-"));

  const CommandPermission& allow = permission(t, kAppNamespace, "allow-host-open-permission-settings");
  EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"host_open_permission_settings"});
  EXPECT_TRUE(allow.commands_denied.empty());
  const CommandPermission& deny = permission(t, kAppNamespace, "deny-app-state");
  EXPECT_TRUE(deny.commands_allowed.empty());
  EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"app_state"});
  for (std::string_view name : permission_only_names()) {
    EXPECT_TRUE(own.permissions.contains("allow-" + permission_stem(name))) << name;
  }

  std::size_t total = 0;
  for (const auto& [ns, m] : t) total += m.permissions.size();
  EXPECT_EQ(t.size(), 18u);
  EXPECT_EQ(total, 622u);
}

TEST(PermissionManifestTest, DefaultSetsExpandThroughNestedSets) {
  ManifestTable t = build_manifests();

  auto core = expand(t, "core:default");
  ASSERT_TRUE(core) << core.error().text();
  std::set<std::string> distinct;
  for (const auto& c : core->allowed) distinct.insert(command_key(c.ns, c.command));
  // The list and the set of keys have the same size, so nested sets that overlap must not list a
  // command twice.
  EXPECT_EQ(core->allowed.size(), 92u);
  EXPECT_EQ(distinct.size(), 92u);
  EXPECT_TRUE(core->denied.empty());
  EXPECT_TRUE(distinct.contains("plugin:window|internal_toggle_maximize"));

  auto shortcuts = expand(t, "global-shortcut:default");
  ASSERT_TRUE(shortcuts);
  EXPECT_TRUE(shortcuts->allowed.empty());

  // Three separate permissions lead to one command: ask, confirm and message all allow "message"
  // of the dialog namespace.
  for (const char* id : {"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message"}) {
    auto e = expand(t, id);
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->allowed, (std::vector<NamespacedCommand>{{"dialog", "message"}})) << id;
  }
  EXPECT_EQ(command_key("dialog", "message"), "plugin:dialog|message");
  EXPECT_EQ(command_key(kAppNamespace, "host_info"), "host_info");

  // An unknown permission and an unknown namespace are both errors, not empty results.
  EXPECT_FALSE(expand(t, "core:window:allow-fly"));
  EXPECT_FALSE(expand(t, "nowhere:allow-x"));
  EXPECT_FALSE(expand(t, "default"));  // the own namespace has no default set
}

}  // namespace
}  // namespace vantu::config
