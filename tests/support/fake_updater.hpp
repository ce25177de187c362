#pragma once
// A scripted updater: what the endpoint offers, how the download and the install end, where the running
// application lies, and a record of what was asked. The script is shared, so a test changes it after the
// application has taken the updater.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugins/plugins.hpp"

namespace vantu::testing {

class FakeUpdater final : public framework::plugins::Updater {
 public:
  struct Script {
    std::mutex mu;
    std::optional<framework::plugins::Release> offer;
    std::optional<Error> check_error;
    std::optional<Error> download_error;
    std::optional<Error> install_error;
    std::vector<std::uint8_t> package{1, 2, 3};
    Result<std::filesystem::path> bundle = Error("the application is not an installed one");
    std::filesystem::path program_in_bundle = "bin/vantu";
    // While set, a check waits until the test clears it.
    bool hold_check = false;
    std::condition_variable released;
    // What was asked.
    std::vector<std::string> endpoints;
    std::vector<std::string> downloads;
    std::vector<std::string> installs;

    void release_check() {
      {
        std::lock_guard lock(mu);
        hold_check = false;
      }
      released.notify_all();
    }
  };

  explicit FakeUpdater(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  // The plugin's factory for this script.
  static framework::plugins::UpdaterPlugin::Factory factory(std::shared_ptr<Script> script) {
    return [script](framework::plugins::UpdaterOptions) { return std::make_unique<FakeUpdater>(script); };
  }

  bool enabled() const override { return true; }

  Result<std::optional<framework::plugins::Release>> check(const framework::plugins::Fetch&, std::string_view endpoint,
                                                           std::string_view current_version,
                                                           const VersionRule& rule) const override {
    std::unique_lock lock(script_->mu);
    script_->endpoints.emplace_back(framework::plugins::fill_endpoint(endpoint, current_version));
    script_->released.wait(lock, [this] { return !script_->hold_check; });
    if (script_->check_error) return *script_->check_error;
    if (!script_->offer || !rule(current_version, script_->offer->version))
      return std::optional<framework::plugins::Release>();
    return script_->offer;
  }

  Result<std::vector<std::uint8_t>> download(const framework::plugins::Fetch&,
                                             const framework::plugins::Release& release) const override {
    std::lock_guard lock(script_->mu);
    script_->downloads.push_back(release.version);
    if (script_->download_error) return *script_->download_error;
    return script_->package;
  }

  Result<std::filesystem::path> bundle() const override {
    std::lock_guard lock(script_->mu);
    return script_->bundle;
  }

  std::filesystem::path program_in_bundle() const override {
    std::lock_guard lock(script_->mu);
    return script_->program_in_bundle;
  }

  Status install(const framework::plugins::Release& release, const std::vector<std::uint8_t>&) const override {
    std::lock_guard lock(script_->mu);
    script_->installs.push_back(release.version);
    if (script_->install_error) return *script_->install_error;
    return {};
  }

 private:
  std::shared_ptr<Script> script_;
};

}  // namespace vantu::testing
