/*
 * Assembles the application's context record from compiled-in constants: configuration, package
 * data, command permissions, icon and shell assets. Each part is built in a local variable and
 * moved into the record at the end, so a failure returns an error and never a half-filled record.
 * A companion function reports such an error and ends the process.
 */
#include "src/config/context.hpp"

#include <iostream>

namespace vantu::config {

Result<CapabilitySet> builtin_capability_set(const ManifestTable& manifests) {
  return CapabilitySet::resolve(manifests, builtin_capabilities(),
                                {std::string(kShellScheme), std::string(kOwnScheme)});
}

}  // namespace vantu::config

namespace vantu::main {

using namespace vantu::config;

Result<AppContext> build_context_with(std::shared_ptr<const assets::AssetTable> assets) {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.identifier = std::string(kIdentifier);

  // The address is a constant, yet parsing returns a Result, so a bad edit here shows up as a
  // start-up error.
  auto dev_url = parse_url("http://127.0.0.1:1420/");
  if (!dev_url) return dev_url.error().context("invalid development server address");
  config.build.dev_url = std::move(*dev_url);
  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};

  Json deep_link = {{"desktop", {{"schemes", Json::array({"vantu"})}}}};
  config.plugins.emplace("deep-link", std::move(deep_link));
  // The endpoint is supplied in code; without a compiled-in key the updater installs nothing.
  Json updater = Json::object();
  updater["pubkey"] = std::string(kUpdatePublicKey);
  updater["requireSignedVersion"] = true;
  config.plugins.emplace("updater", std::move(updater));

  PackageMetadata package;
  package.name = std::string(kProductName);
  auto version = parse_semver(kVersionText);
  if (!version) return version.error().context("invalid package version");
  package.version = std::move(*version);
  package.authors = "the vantu team";
  package.description = "vantu desktop — web UI app shell and a remotely updated web console";
  package.package_name = "vantu-desktop";

  CommandAuthority authority;
  authority.manifests = build_manifests();
  // The manifests must be built first, because resolving the capabilities expands permission names
  // against them.
  auto capabilities = builtin_capability_set(authority.manifests);
  if (!capabilities) return capabilities.error().context("invalid window capabilities");
  authority.capabilities = std::move(*capabilities);

  AppContext context;
  context.config = std::move(config);
  context.package = std::move(package);
  // Only a view is stored; it stays valid when the record is moved because the pixels are static.
  context.default_window_icon = default_window_icon();
  context.authority = std::move(authority);
  context.assets = std::move(assets);
  return context;
}

void exit_on_context_failure(const Error& error) {
  std::cerr << error.text() << '\n' << std::flush;
  // std::exit runs static destructors but does not unwind the stack, so callers' local objects are
  // not destroyed.
  std::exit(101);
}

}  // namespace vantu::main
