#include "framework/plugins/updater.hpp"

namespace vantu::framework::plugins {

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

// Only the switched-off form exists in this build: no public key is compiled in, so nothing could be
// verified and nothing may be fetched or installed.
// A key alone does not make it work yet: release fetching and package installation do not exist on this platform.
namespace {
Error refusal(bool enabled) {
  return Error(enabled ? "application self-update is not available on this platform" : std::string(Updater::kDisabled));
}
}  // namespace

Result<std::optional<Release>> Updater::check(std::string_view, std::string_view, const VersionRule&) const {
  return refusal(enabled());
}

Result<std::vector<std::uint8_t>> Updater::download(const Release&) const { return refusal(enabled()); }

Status Updater::install(const Release&, const std::vector<std::uint8_t>&) const { return refusal(enabled()); }

}  // namespace vantu::framework::plugins
