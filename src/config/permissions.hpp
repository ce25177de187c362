#pragma once
// Permission manifests: which commands each permission allows or denies, grouped by namespace.
// The application's own namespace pairs "allow-" and "deny-" with every host command name; the framework's
// namespaces pair them with the framework's commands and name a default set each.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantu::config {

inline constexpr std::string_view kAppNamespace = "__app-acl__";

struct CommandPermission {
  std::string identifier;  // without the namespace
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct CommandPermissionSet {
  std::string identifier;
  std::string description;
  // A bare reference names a permission or set of the same namespace; "ns:id" names one of another.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<CommandPermissionSet> default_set;
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::map<std::string, CommandPermissionSet, std::less<>> sets;  // besides the default set
};

using ManifestTable = std::map<std::string, PermissionManifest, std::less<>>;

// The 107 host command names, in byte order; five of them exist only as permissions.
std::span<const std::string_view> own_command_names();
// The names that are declared but never granted nor handled.
std::span<const std::string_view> permission_only_names();

// "host_open_permission_settings" -> "host-open-permission-settings".
std::string permission_stem(std::string_view command);

// How a page addresses a command: own commands bare, others "plugin:" + namespace less "core:" + "|" + name.
std::string command_key(std::string_view ns, std::string_view command);

ManifestTable build_manifests();

struct NamespacedCommand {
  std::string ns;
  std::string command;
  friend bool operator==(const NamespacedCommand&, const NamespacedCommand&) = default;
};

struct Expansion {
  std::vector<NamespacedCommand> allowed;
  std::vector<NamespacedCommand> denied;
};

// Expands a reference as a capability writes it: "allow-app-state" (own namespace), "core:window:allow-set-size",
// "core:path:default" or "core:default" (sets, recursively). An unknown reference is an error.
Result<Expansion> expand(const ManifestTable& table, std::string_view reference);

}  // namespace vantu::config
