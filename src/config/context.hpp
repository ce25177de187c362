#pragma once
// The context record: everything the framework needs to build the application, made once at start-up from
// compiled-in constants on a thread of its own, and read-only afterwards.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "src/config/app_config.hpp"
#include "src/config/capabilities.hpp"
#include "src/config/context_thread.hpp"
#include "src/config/permissions.hpp"

namespace vantu::assets {
class AssetTable;  // the embedded application shell (src/config/assets.hpp)
}  // namespace vantu::assets

namespace vantu::config {

// The framework's own scheme that serves the embedded shell to the `setup` window; with "vantu" the
// schemes whose pages count as local for the capability check.
inline constexpr std::string_view kShellScheme = "vantu-app";
inline constexpr std::string_view kOwnScheme = "vantu";

struct CommandAuthority {
  ManifestTable manifests;
  CapabilitySet capabilities;
  // Own commands go through the check too, from local pages as from remote ones.
  bool check_app_commands = true;
};

// The framework's scripts injected into every page (its page API and the plugins' namespaces).
struct GlobalScriptTable {
  std::vector<std::string_view> scripts;
};

struct AppContext {
  AppConfig config;
  PackageMetadata package;
  std::span<const std::uint8_t> default_window_icon;  // static data, not copied; no application or tray icon
  CommandAuthority authority;
  GlobalScriptTable page_scripts;
  std::shared_ptr<const assets::AssetTable> assets;
};

// The capability set as compiled in, with the two local schemes.
Result<CapabilitySet> builtin_capability_set(const ManifestTable& manifests);

}  // namespace vantu::config

namespace vantu::main {

inline constexpr std::string_view kContextThreadName = "build-context";

// Everything of the record but the shell's assets, which the caller has already moved to the heap.
Result<config::AppContext> build_context_with(std::shared_ptr<const assets::AssetTable> assets);

template <class Assets>
Result<config::AppContext> build_context(Assets assets) {
  return build_context_with(std::make_shared<const Assets>(std::move(assets)));
}

template <class Assets>
Result<config::AppContext> context_thread_body(Assets assets) {
  return build_context(std::move(assets));
}

// Writes one line to standard error and ends the process with status 101.
[[noreturn]] void exit_on_context_failure(const Error& error);

// Runs `body` on the context thread (8 MiB of stack) and returns its record. The thread that cannot be
// started, and a body that fails or throws, end the process: nothing can run without the record.
template <class T, class F>
T run_context_thread(F&& body) {
  auto guarded = [&body]() -> Result<T> {
    try {
      return body();
    } catch (const std::exception& e) {
      return Error(e.what());
    } catch (...) {
      return Error("unknown exception");
    }
  };
  auto outcome = config::run_on_thread<Result<T>>(kContextThreadName, config::kContextStackBytes, guarded);
  if (!outcome) exit_on_context_failure(outcome.error());
  if (!*outcome) exit_on_context_failure(outcome->error().context("failed to create the generated context"));
  return std::move(**outcome);
}

template <class Assets>
config::AppContext build_context_on_thread(Assets assets) {
  return run_context_thread<config::AppContext>([&assets]() { return context_thread_body(std::move(assets)); });
}

}  // namespace vantu::main
