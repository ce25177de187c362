#pragma once
// The application's self-update: check an endpoint for a release, download its package (verified against
// the build's public key) and install it. A build without a public key has the updater switched off, and
// every call answers so, whatever endpoint it is given.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantu::framework::plugins {

struct Release {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;
};

struct UpdaterOptions {
  std::string public_key;  // empty: switched off
  bool require_signed_version = true;
};

class Updater {
 public:
  // Whether a release version counts as an update over the running one.
  using VersionRule = std::function<bool(std::string_view current, std::string_view release)>;

  explicit Updater(UpdaterOptions options = {});

  bool enabled() const { return !options_.public_key.empty(); }

  // Asks `endpoint` (with "{{target}}", "{{arch}}" and "{{current_version}}" filled in) for a release.
  // No release on offer is an empty answer.
  Result<std::optional<Release>> check(std::string_view endpoint, std::string_view current_version,
                                       const VersionRule& rule) const;
  Result<std::vector<std::uint8_t>> download(const Release& release) const;
  Status install(const Release& release, const std::vector<std::uint8_t>& package) const;

  static constexpr std::string_view kDisabled = "the updater is disabled: this build carries no update public key";

 private:
  UpdaterOptions options_;
};

}  // namespace vantu::framework::plugins
