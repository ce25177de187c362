#pragma once
// The application's self-update: ask an endpoint for a release, download its package (verified against the
// build's Ed25519 public key) and install it over the running application. A build without a public key has the
// updater switched off, and every call answers so, whatever endpoint it is given.
//
// On this platform the application is an installed prefix: the executable lies in <prefix>/bin and the prefix
// holds share/<identifier>/installed. A package is a gzip-compressed tar of the whole prefix.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantu::framework::plugins {

// What the endpoint offers: {"version", "notes"?, "url", "signature"?} (the signature of the package as base64).
struct Release {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;
};

// The body at a URL (the application's HTTP client); an empty body means nothing on offer.
using Fetch = std::function<Result<std::string>(const std::string& url)>;

class Updater {
 public:
  // Whether a release version counts as an update over the running one.
  using VersionRule = std::function<bool(std::string_view current, std::string_view release)>;

  virtual ~Updater() = default;

  virtual bool enabled() const = 0;
  // Asks `endpoint` (with "{{target}}", "{{arch}}" and "{{current_version}}" filled in) for a release; none when
  // nothing is on offer or the rule says the release is no update.
  virtual Result<std::optional<Release>> check(const Fetch& fetch, std::string_view endpoint,
                                               std::string_view current_version, const VersionRule& rule) const = 0;
  // The release's package, refused unless its signature verifies against the public key.
  virtual Result<std::vector<std::uint8_t>> download(const Fetch& fetch, const Release& release) const = 0;
  // The running application's prefix.
  virtual Result<std::filesystem::path> bundle() const = 0;
  // Where the running program lies inside the prefix ("bin/vantu").
  virtual std::filesystem::path program_in_bundle() const = 0;
  // Replaces the running application's prefix by the package's tree.
  virtual Status install(const Release& release, const std::vector<std::uint8_t>& package) const = 0;

  static constexpr std::string_view kDisabled = "the updater is disabled: this build carries no update public key";
};

struct UpdaterOptions {
  std::string public_key = {};  // Ed25519, the 32 raw bytes as base64; empty: switched off
  bool require_signed_version = true;
  std::string identifier = {};  // names the marker folder share/<identifier>
  std::filesystem::path executable = "/proc/self/exe";
};

class SignedUpdater final : public Updater {
 public:
  explicit SignedUpdater(UpdaterOptions options = {});

  bool enabled() const override { return !options_.public_key.empty(); }
  Result<std::optional<Release>> check(const Fetch& fetch, std::string_view endpoint, std::string_view current_version,
                                       const VersionRule& rule) const override;
  Result<std::vector<std::uint8_t>> download(const Fetch& fetch, const Release& release) const override;
  Result<std::filesystem::path> bundle() const override;
  std::filesystem::path program_in_bundle() const override;
  Status install(const Release& release, const std::vector<std::uint8_t>& package) const override;

 private:
  UpdaterOptions options_;
};

// The endpoint with its placeholders filled: "linux", "x86_64" and the running version.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

// Checks an Ed25519 signature (base64) of `bytes` against a public key (base64 of its 32 bytes).
Status verify_signature(std::string_view public_key, std::string_view signature, std::string_view bytes);

// The prefix of an executable installed as <prefix>/bin/<name> whose prefix holds share/<identifier>/installed.
Result<std::filesystem::path> application_bundle(const std::filesystem::path& executable, std::string_view identifier);

}  // namespace vantu::framework::plugins
